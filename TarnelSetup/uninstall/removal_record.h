#ifndef TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_
#define TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/lock.h"

namespace uninstall {

// What a run did, counted for its result line.
struct RemovalCounts {
  // Listed files and folders deleted (a folder counts when it is found gone
  // at the end of the removal, whichever step took it).
  int removed = 0;
  // Objects moved into the removal temp folder.
  int moved_aside = 0;
  // Paths registered for deletion at the next restart.
  int waiting_for_restart = 0;
  // Registry values and keys deleted.
  int registry_removed = 0;
  // Entries and steps left out by a rule: the manifest's scope, links, the
  // backup's limits, per-user paths through a link, listed folders that
  // hold what the manifest did not list.
  int skipped = 0;
  // Programs of the removal that could not start, did not end in time or
  // ended with an error (module uninstallers, the registration tool,
  // PowerShell, the remote-assistance installer, sibling uninstallers).
  int programs_failed = 0;
  // Listed files and folders that stay, neither removed nor registered for
  // the restart.
  int failed = 0;
};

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

  // A folder named by a Dir entry. It stays open until SettleListedDir says
  // what became of it; the end of the removal looks at the open ones.
  void NoteListedDir(const std::wstring& path);
  bool WasListedDir(const std::wstring& path) const;
  void SettleListedDir(const std::wstring& path);
  // The listed folders not settled yet, as the manifest spelled them, in
  // the order they were noted.
  std::vector<std::wstring> OpenListedDirs() const;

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

  // Counts of the result line. Moves aside and restart registrations are
  // counted by the notes above.
  void NoteRemoved(int count = 1);
  void NoteRegistryRemoved(int count = 1);
  void NoteSkipped(int count = 1);
  void NoteProgramFailed();
  void NoteFailed();
  RemovalCounts Counts() const;

  // Folders found to exist as aside targets (the removal temp folder, the
  // folders holding listed objects): looked up once per run.
  bool KnowsAsideFolder(const std::wstring& folder) const;
  void NoteAsideFolder(const std::wstring& folder);

  // The key under which a path is kept: full, "\" only, no trailing
  // separator, upper case.
  static std::wstring Key(const std::wstring& path);

 private:
  // |path| under its Key, into or looked up in one of the sets below.
  void Add(std::unordered_set<std::wstring>* paths, const std::wstring& path);
  bool Has(const std::unordered_set<std::wstring>& paths, const std::wstring& path) const;

  mutable base::Lock lock_;
  // Sets: a folder's check of its entries asks once per entry, which a list
  // would make quadratic in the files waiting for the restart.
  std::unordered_set<std::wstring> scheduled_;
  // The listed folders in the order noted, as spelled, and whether settled;
  // found by key through |listed_index_|.
  struct ListedDir {
    std::wstring path;
    bool settled;
  };
  std::vector<ListedDir> listed_dirs_;
  std::unordered_map<std::wstring, size_t> listed_index_;
  std::unordered_set<std::wstring> moved_aside_;
  std::unordered_set<std::wstring> aside_folders_;
  // The same, as spelled: asked once per listed file, mostly with the one
  // removal temp folder, which need not be folded each time.
  std::unordered_set<std::wstring> aside_folders_as_spelled_;
  std::map<std::wstring, std::set<unsigned long>> aside_numbers_;
  RemovalCounts counts_;

  RemovalRecord(const RemovalRecord&) = delete;
  RemovalRecord& operator=(const RemovalRecord&) = delete;
};

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_REMOVAL_RECORD_H_
