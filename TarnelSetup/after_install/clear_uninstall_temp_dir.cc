#include "TarnelSetup/after_install/clear_uninstall_temp_dir.h"

#include <windows.h>

#include <functional>
#include <string>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/remove_files.h"
#include "base/file_path_util.h"
#include "base/folder_listing.h"
#include "base/logging.h"

REGISTER_TASK_CLASS(after_install::ClearUninstallTempDir, "ClearUninstallTempDir");

namespace after_install {

namespace {

// Told of each entry the recursive delete of the removal temp folder left
// (an entry comes before the folder holding it). Only what this run moved
// there itself is registered for the next restart: the folder's name is
// known while the run goes, and anything else in it was put there by
// someone else, so a restart must not delete it, nor what a link there
// points to. Notes in |all_scheduled| whether everything left waits for the
// restart.
class LeftoverScheduler {
 public:
  explicit LeftoverScheduler(uninstall::RemovalRecord* record) : record_(record) {}

  void operator()(const std::wstring& path, unsigned long attributes, unsigned long error) {
    if (base::IsReparsePoint(attributes)) {
      LOG(WARNING) << "link left in place : " << path;
      record_->NoteSkipped();
      all_scheduled_ = false;
      return;
    }
    // Files in use that DeleteFiles moved here were registered already.
    if (record_->IsScheduled(path)) return;
    if (!record_->WasMovedAside(path)) {
      LOG(WARNING) << "not moved there by this run, left in place : " << path;
      record_->NoteSkipped();
      all_scheduled_ = false;
      return;
    }
    if (uninstall::ScheduleDeleteAtRestart(path, record_)) {
      LOG(WARNING) << "delete " << path << " failed with error : " << error
                   << ", delete after reboot";
    } else {
      all_scheduled_ = false;
    }
  }

  bool all_scheduled() const { return all_scheduled_; }

 private:
  uninstall::RemovalRecord* record_;
  bool all_scheduled_ = true;
};

// The install directory, once the removal is over, when the manifest lists
// it as a Dir entry. That entry came while the directory still held things
// removed only later: the leftovers outside the manifest and, on another
// volume than the temporary folder, the removal temp folder itself. So it
// goes here when nothing else is left in it: now when it is empty, else at
// the next restart, after everything still in it. Anything of someone
// else's keeps it.
void RemoveEmptyInstallDir(const std::wstring& temp_folder, uninstall::RemovalRecord* record) {
  const std::wstring install_dir = setup::InstallDir();
  if (install_dir.empty() || base::GetParentPath(install_dir) == install_dir) return;
  if (!record->WasListedDir(install_dir)) return;
  if (base::RemoveEmptyFolder(install_dir) == ERROR_SUCCESS) {
    LOG(INFO) << "delete empty install dir : " << install_dir;
    return;
  }
  if (!base::PathExists(install_dir)) return;
  if (record->IsScheduled(install_dir)) return;  // its Dir entry did it already
  // Something else in it, or a folder that cannot be listed (it may hold
  // anything): it stays.
  const uninstall::FolderContent content = uninstall::LookInto(install_dir, *record, temp_folder);
  if (content != uninstall::FolderContent::kEmpty &&
      content != uninstall::FolderContent::kOnlyWaitingForRestart) {
    return;
  }
  if (uninstall::ScheduleDeleteAtRestart(install_dir, record)) {
    LOG(WARNING) << "dir holds only files deleted after reboot, delete after reboot : "
                 << install_dir;
  }
}

}  // namespace

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*object*/) {
  uninstall::RemovalRecord* record = uninstall::RemovalRecord::ForRun();
  std::wstring folder;
  // Absent when DeleteFiles did not get as far as making the folder.
  if (SetupContext::GetInstance()->GetWString(SetupContextKeys::kDeleteFileTempPath, &folder) &&
      !folder.empty()) {
    LeftoverScheduler scheduler(record);
    if (!base::DeletePath(folder, true, std::ref(scheduler)) &&
        base::RemoveEmptyFolder(folder) != ERROR_SUCCESS) {
      // After everything in it, so that it is empty when its turn comes; not
      // at all when something stays in it for good.
      if (scheduler.all_scheduled()) uninstall::ScheduleDeleteAtRestart(folder, record);
    }
    RemoveEmptyInstallDir(folder, record);
  }
  // The last removal step: what became of every listed folder.
  uninstall::SettleListedDirs(record);
}

}  // namespace after_install
