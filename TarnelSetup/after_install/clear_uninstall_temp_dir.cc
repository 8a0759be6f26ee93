#include "TarnelSetup/after_install/clear_uninstall_temp_dir.h"

#include <windows.h>

#include <string>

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

// One entry the recursive delete left, registered for the next restart; the
// delete tells of each entry before the folder holding it. A link is never
// registered (a restart might delete what it points to).
void ScheduleLeftover(const std::wstring& path, unsigned long attributes, unsigned long error) {
  if (base::IsReparsePoint(attributes)) {
    LOG(WARNING) << "link left in place : " << path;
    return;
  }
  // Files in use that DeleteFiles moved here were registered already.
  if (uninstall::IsScheduledAtRestart(path)) return;
  if (uninstall::ScheduleDeleteAtRestart(path)) {
    LOG(WARNING) << "delete " << path << " failed with error : " << error
                 << ", delete after reboot";
  }
}

// The install directory, once the removal is over, when the manifest lists
// it as a Dir entry. That entry came while the directory still held things
// removed only later: the leftovers outside the manifest and, on another
// volume than the temporary folder, the removal temp folder itself. So it
// goes here when nothing else is left in it: now when it is empty, else at
// the next restart, after everything still in it. Anything of someone
// else's keeps it.
void RemoveEmptyInstallDir(const std::wstring& temp_folder) {
  std::wstring install_dir;
  SetupContext::GetInstance()->GetWString(SetupContextKeys::kPreviousInstallPath, &install_dir);
  install_dir = base::NormalizePath(install_dir);
  if (install_dir.empty() || base::GetParentPath(install_dir) == install_dir) return;
  if (!uninstall::WasListedAsDir(install_dir)) return;
  if (base::RemoveEmptyFolder(install_dir) == ERROR_SUCCESS) {
    LOG(INFO) << "delete empty install dir : " << install_dir;
    return;
  }
  if (!base::PathExists(install_dir)) return;
  if (uninstall::IsScheduledAtRestart(install_dir)) return;  // its Dir entry did it already
  // A folder that cannot be listed is taken to hold nothing else.
  bool only_waiting = true;
  base::ForEachFolderEntry(install_dir, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring path = base::JoinPath(install_dir, entry.cFileName);
    only_waiting = base::SamePath(path, temp_folder) || uninstall::IsScheduledAtRestart(path);
    return only_waiting;
  });
  if (!only_waiting) return;  // something else is left in it: it stays
  if (uninstall::ScheduleDeleteAtRestart(install_dir)) {
    LOG(WARNING) << "dir holds only files deleted after reboot, delete after reboot : "
                 << install_dir;
  }
}

}  // namespace

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*object*/) {
  std::wstring folder;
  // Absent when DeleteFiles did not get as far as making the folder.
  if (!SetupContext::GetInstance()->GetWString(SetupContextKeys::kDeleteFileTempPath, &folder) ||
      folder.empty()) {
    return;
  }
  if (!base::DeletePath(folder, true, &ScheduleLeftover) &&
      base::RemoveEmptyFolder(folder) != ERROR_SUCCESS) {
    uninstall::ScheduleDeleteAtRestart(folder);
  }
  RemoveEmptyInstallDir(folder);
}

}  // namespace after_install
