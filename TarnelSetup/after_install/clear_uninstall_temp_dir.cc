#include "TarnelSetup/after_install/clear_uninstall_temp_dir.h"

#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/remove_files.h"
#include "base/file_path_util.h"
#include "base/logging.h"

REGISTER_TASK_CLASS(after_install::ClearUninstallTempDir, "ClearUninstallTempDir");

namespace after_install {

namespace {

struct Entry {
  std::wstring path;
  DWORD attributes;
};

// The direct entries of |folder|; none when it cannot be listed.
std::vector<Entry> ListEntries(const std::wstring& folder) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW(base::JoinPath(folder, L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({base::JoinPath(folder, name), data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(base::NormalizePath(a).c_str(), -1, base::NormalizePath(b).c_str(),
                              -1, TRUE) == CSTR_EQUAL;
}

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
  SetupContext::GetInstance()->GetWString("PreviousInstallPath", &install_dir);
  install_dir = base::NormalizePath(install_dir);
  if (install_dir.empty() || base::GetParentPath(install_dir) == install_dir) return;
  if (!uninstall::WasListedAsDir(install_dir)) return;
  if (base::RemoveEmptyFolder(install_dir) == ERROR_SUCCESS) {
    LOG(INFO) << "delete empty install dir : " << install_dir;
    return;
  }
  if (GetFileAttributesW(install_dir.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (uninstall::IsScheduledAtRestart(install_dir)) return;  // its Dir entry did it already
  for (const Entry& entry : ListEntries(install_dir)) {
    if (!SamePath(entry.path, temp_folder) && !uninstall::IsScheduledAtRestart(entry.path)) {
      return;  // something else is left in it: it stays
    }
  }
  if (uninstall::ScheduleDeleteAtRestart(install_dir)) {
    LOG(WARNING) << "dir holds only files deleted after reboot, delete after reboot : "
                 << install_dir;
  }
}

}  // namespace

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*object*/) {
  std::wstring folder;
  // Absent when DeleteFiles did not get as far as making the folder.
  if (!SetupContext::GetInstance()->GetWString("DeleteFileTempPath", &folder) || folder.empty()) {
    return;
  }
  if (!base::DeletePath(folder, true, &ScheduleLeftover) &&
      base::RemoveEmptyFolder(folder) != ERROR_SUCCESS) {
    uninstall::ScheduleDeleteAtRestart(folder);
  }
  RemoveEmptyInstallDir(folder);
}

}  // namespace after_install
