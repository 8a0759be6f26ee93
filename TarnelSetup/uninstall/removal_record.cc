#include "TarnelSetup/uninstall/removal_record.h"

#include <windows.h>

#include <vector>

#include "base/auto_lock.h"
#include "base/file_path_util.h"
#include "base/singleton.h"

namespace uninstall {

RemovalRecord::RemovalRecord() = default;
RemovalRecord::~RemovalRecord() = default;

RemovalRecord* RemovalRecord::ForRun() { return base::Singleton<RemovalRecord>::Get(); }

void RemovalRecord::Reset() {
  base::AutoLock hold(lock_);
  scheduled_.clear();
  listed_dirs_.clear();
  moved_aside_.clear();
  aside_folders_.clear();
  aside_numbers_.clear();
}

std::wstring RemovalRecord::FoldCase(const std::wstring& text) {
  if (text.empty()) return text;
  std::vector<wchar_t> upper(text.size());
  const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                                   static_cast<int>(text.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return mapped == static_cast<int>(text.size()) ? std::wstring(upper.data(), upper.size()) : text;
}

std::wstring RemovalRecord::Key(const std::wstring& path) {
  const std::wstring full = base::FullPath(path);
  return FoldCase(full.empty() ? base::NormalizePath(path) : full);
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

void RemovalRecord::NoteListedDir(const std::wstring& path) { Add(&listed_dirs_, path); }
bool RemovalRecord::WasListedDir(const std::wstring& path) const { return Has(listed_dirs_, path); }

void RemovalRecord::NoteMovedAside(const std::wstring& moved_to) { Add(&moved_aside_, moved_to); }
bool RemovalRecord::WasMovedAside(const std::wstring& path) const {
  return Has(moved_aside_, path);
}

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

void RemovalRecord::ReleaseAsideNumber(const std::wstring& pattern, unsigned long number) {
  base::AutoLock hold(lock_);
  const auto found = aside_numbers_.find(pattern);
  if (found != aside_numbers_.end()) found->second.erase(number);
}

bool RemovalRecord::KnowsAsideFolder(const std::wstring& folder) const {
  const std::wstring key = FoldCase(folder);
  base::AutoLock hold(lock_);
  return aside_folders_.count(key) != 0;
}

void RemovalRecord::NoteAsideFolder(const std::wstring& folder) {
  const std::wstring key = FoldCase(folder);
  base::AutoLock hold(lock_);
  aside_folders_.insert(key);
}

}  // namespace uninstall
