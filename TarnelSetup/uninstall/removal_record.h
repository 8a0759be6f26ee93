#ifndef TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_
#define TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_

#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "base/lock.h"

namespace uninstall {

// What one uninstall run did to files and folders, shared by the removal
// steps that follow each other (DeleteFiles, ClearInstallDir,
// ClearUninstallTempDir): which paths it registered for deletion at the
// next restart, which folders its manifest listed, which objects it moved
// aside into the removal temp folder and under which numbers. Each step gets
// the record explicitly; the task classes take the run's own (ForRun).
//
// Paths are compared as the file system compares names: made full, "/" and
// "\" alike, trailing separators ignored, without regard to case. The lock
// only keeps a graph that runs two steps at once from tearing the sets.
class RemovalRecord {
 public:
  RemovalRecord();
  ~RemovalRecord();

  // The record of this process's run.
  static RemovalRecord* ForRun();

  // Forgets everything: a new run.
  void Reset();

  void NoteScheduled(const std::wstring& path);
  bool IsScheduled(const std::wstring& path) const;

  void NoteListedDir(const std::wstring& path);
  bool WasListedDir(const std::wstring& path) const;

  // An object this run moved aside, at its new path.
  void NoteMovedAside(const std::wstring& moved_to);
  bool WasMovedAside(const std::wstring& path) const;

  // Aside numbers: per name pattern (see setup::AsideName), the numbers of
  // objects this run moved aside that are still there. The next object of
  // the same pattern takes the smallest other number without listing the
  // folder.
  unsigned long GuessAsideNumber(const std::wstring& pattern) const;
  void TakeAsideNumber(const std::wstring& pattern, unsigned long number);
  void ReleaseAsideNumber(const std::wstring& pattern, unsigned long number);

  // Folders found to exist as aside targets (the removal temp folder, the
  // folders holding listed objects): looked up once per run.
  bool KnowsAsideFolder(const std::wstring& folder) const;
  void NoteAsideFolder(const std::wstring& folder);

  // The key under which a path is kept: full, "\" only, no trailing
  // separator, upper case.
  static std::wstring Key(const std::wstring& path);
  // Upper case as the file system folds names.
  static std::wstring FoldCase(const std::wstring& text);

 private:
  // |path| under its Key, into or looked up in one of the sets below.
  void Add(std::unordered_set<std::wstring>* paths, const std::wstring& path);
  bool Has(const std::unordered_set<std::wstring>& paths, const std::wstring& path) const;

  mutable base::Lock lock_;
  // Sets: a folder's check of its entries asks once per entry, which a list
  // would make quadratic in the files waiting for the restart.
  std::unordered_set<std::wstring> scheduled_;
  std::unordered_set<std::wstring> listed_dirs_;
  std::unordered_set<std::wstring> moved_aside_;
  std::unordered_set<std::wstring> aside_folders_;
  std::map<std::wstring, std::set<unsigned long>> aside_numbers_;

  RemovalRecord(const RemovalRecord&) = delete;
  RemovalRecord& operator=(const RemovalRecord&) = delete;
};

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_
