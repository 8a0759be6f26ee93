/*
 * Keeps one uninstall run's record behind a single lock that guards every set, the listed-folder
 * list and the counters. Path keys are worked out by Key before the lock is taken, so the path and
 * case work runs outside it. Listed folders are kept in a vector in the order they were noted,
 * with an index from key to position, so the open ones come back in order while a lookup by path
 * needs no search. Aside numbers are kept per pattern in ordered sets, so the smallest free number
 * is found by walking up from 1.
 */
#include "TarnelSetup/uninstall/removal_record.h"

#include <windows.h>

#include <vector>

#include "base/auto_lock.h"
#include "base/file_path_util.h"
#include "base/singleton.h"
#include "base/string_compare.h"

namespace uninstall {

RemovalRecord::RemovalRecord() = default;
RemovalRecord::~RemovalRecord() = default;

// The same instance serves the whole process, and what it holds stays until Reset is called.
RemovalRecord* RemovalRecord::ForRun() { return base::Singleton<RemovalRecord>::Get(); }

void RemovalRecord::Reset() {
  base::AutoLock hold(lock_);
  scheduled_.clear();
  listed_dirs_.clear();
  listed_index_.clear();
  counts_ = RemovalCounts();
  moved_aside_.clear();
  aside_folders_.clear();
  aside_folders_as_spelled_.clear();
  aside_numbers_.clear();
}

// When FullPath yields nothing, the path is only normalised, so a key always exists. Folding the
// case then lets two spellings of one path meet under one key.
std::wstring RemovalRecord::Key(const std::wstring& path) {
  const std::wstring full = base::FullPath(path);
  return base::FoldCase(full.empty() ? base::NormalizePath(path) : full);
}

void RemovalRecord::Add(std::unordered_set<std::wstring>* paths, const std::wstring& path) {
  const std::wstring key = Key(path);
  base::AutoLock hold(lock_);
  paths->insert(key);
}

bool RemovalRecord::Has(const std::unordered_set<std::wstring>& paths,
                        const std::wstring& path) const {
  const std::wstring key = Key(path);
  base::AutoLock hold(lock_);
  return paths.count(key) != 0;
}

void RemovalRecord::NoteScheduled(const std::wstring& path) { Add(&scheduled_, path); }
bool RemovalRecord::IsScheduled(const std::wstring& path) const { return Has(scheduled_, path); }

void RemovalRecord::NoteListedDir(const std::wstring& path) {
  const std::wstring key = Key(path);
  base::AutoLock hold(lock_);
  // emplace inserts only a new key; its index, the current size, becomes the position of the entry
  // pushed next. A duplicate keeps the first spelling and position.
  if (listed_index_.emplace(key, listed_dirs_.size()).second)
    listed_dirs_.push_back(ListedDir{path, false});
}

bool RemovalRecord::WasListedDir(const std::wstring& path) const {
  const std::wstring key = Key(path);
  base::AutoLock hold(lock_);
  return listed_index_.count(key) != 0;
}

void RemovalRecord::SettleListedDir(const std::wstring& path) {
  {
    // Mostly the folder noted last, as spelled then: keys are unique in
    // the list, so that entry is this path's.
    base::AutoLock hold(lock_);
    if (!listed_dirs_.empty() && listed_dirs_.back().path == path) {
      listed_dirs_.back().settled = true;
      return;
    }
  }
  // The slower way, by key. A path that was never noted is ignored.
  const std::wstring key = Key(path);
  base::AutoLock hold(lock_);
  const auto found = listed_index_.find(key);
  if (found != listed_index_.end()) listed_dirs_[found->second].settled = true;
}

std::vector<std::wstring> RemovalRecord::OpenListedDirs() const {
  base::AutoLock hold(lock_);
  std::vector<std::wstring> open;
  for (const ListedDir& dir : listed_dirs_) {
    if (!dir.settled) open.push_back(dir.path);
  }
  return open;
}

void RemovalRecord::NoteMovedAside(const std::wstring& moved_to) {
  Add(&moved_aside_, moved_to);
  base::AutoLock hold(lock_);
  ++counts_.moved_aside;
}

void RemovalRecord::NoteRemoved(int count) {
  base::AutoLock hold(lock_);
  counts_.removed += count;
}

void RemovalRecord::NoteRegistryRemoved(int count) {
  base::AutoLock hold(lock_);
  counts_.registry_removed += count;
}

void RemovalRecord::NoteSkipped(int count) {
  base::AutoLock hold(lock_);
  counts_.skipped += count;
}

void RemovalRecord::NoteProgramFailed() {
  base::AutoLock hold(lock_);
  ++counts_.programs_failed;
}

void RemovalRecord::NoteFailed() {
  base::AutoLock hold(lock_);
  ++counts_.failed;
}

RemovalCounts RemovalRecord::Counts() const {
  base::AutoLock hold(lock_);
  RemovalCounts counts = counts_;
  // The restart count is not kept as a counter but taken from the set, so a path scheduled twice
  // counts once.
  counts.waiting_for_restart = static_cast<int>(scheduled_.size());
  return counts;
}
bool RemovalRecord::WasMovedAside(const std::wstring& path) const {
  return Has(moved_aside_, path);
}

// Walks the ascending set from 1 and stops at the first gap: used {1,2,4} gives 3, {2,3} gives 1,
// and an unknown pattern gives 1.
unsigned long RemovalRecord::GuessAsideNumber(const std::wstring& pattern) const {
  base::AutoLock hold(lock_);
  unsigned long number = 1;
  const auto found = aside_numbers_.find(pattern);
  if (found == aside_numbers_.end()) return number;
  for (unsigned long used : found->second) {
    if (used != number) break;
    ++number;
  }
  return number;
}

void RemovalRecord::TakeAsideNumber(const std::wstring& pattern, unsigned long number) {
  base::AutoLock hold(lock_);
  aside_numbers_[pattern].insert(number);
}

// An unknown pattern or number is ignored; a pattern whose set becomes empty stays in the map.
void RemovalRecord::ReleaseAsideNumber(const std::wstring& pattern, unsigned long number) {
  base::AutoLock hold(lock_);
  const auto found = aside_numbers_.find(pattern);
  if (found != aside_numbers_.end()) found->second.erase(number);
}

bool RemovalRecord::KnowsAsideFolder(const std::wstring& folder) const {
  {
    base::AutoLock hold(lock_);
    // An exact spelling match answers without folding the case. The folded lookup below only
    // removes differences of case, not of separators.
    if (aside_folders_as_spelled_.count(folder) != 0) return true;
  }
  const std::wstring key = base::FoldCase(folder);
  base::AutoLock hold(lock_);
  return aside_folders_.count(key) != 0;
}

void RemovalRecord::NoteAsideFolder(const std::wstring& folder) {
  const std::wstring key = base::FoldCase(folder);
  base::AutoLock hold(lock_);
  aside_folders_.insert(key);
  aside_folders_as_spelled_.insert(folder);
}

}  // namespace uninstall
