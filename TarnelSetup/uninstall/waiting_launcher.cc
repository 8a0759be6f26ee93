#include "TarnelSetup/uninstall/waiting_launcher.h"

#include <windows.h>

#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/path_containment.h"
#include "base/process_list.h"
#include "base/scoped_handle.h"
#include "base/string_compare.h"

namespace uninstall {

namespace {

// Prefixed so that it cannot take the copy's own name in the folder.
const wchar_t kMovedLauncherPrefix[] = L"launcher_";

DWORD ParentProcessId() {
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  base::ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  });
  return parent;
}

bool CreationTime(HANDLE process, ULARGE_INTEGER* time) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  time->LowPart = created.dwLowDateTime;
  time->HighPart = created.dwHighDateTime;
  return true;
}

// The image path of the process that started this one while it still runs.
// A process id is reused once its process is gone: the one found must have
// been created before this process to be its parent.
std::wstring RunningParentImage() {
  const DWORD parent_id = ParentProcessId();
  if (!parent_id) return std::wstring();
  base::ScopedHandle parent(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, parent_id));
  if (!parent.IsValid() || WaitForSingleObject(parent.get(), 0) != WAIT_TIMEOUT)
    return std::wstring();
  ULARGE_INTEGER parent_created = {};
  ULARGE_INTEGER self_created = {};
  if (!CreationTime(parent.get(), &parent_created) ||
      !CreationTime(GetCurrentProcess(), &self_created) ||
      parent_created.QuadPart > self_created.QuadPart) {
    return std::wstring();
  }
  wchar_t image[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (!QueryFullProcessImageNameW(parent.get(), 0, image, &length) || length >= MAX_PATH)
    return std::wstring();
  // Started through a short (8.3) path, a process reports that form.
  wchar_t long_image[MAX_PATH] = {};
  const DWORD long_length = GetLongPathNameW(image, long_image, MAX_PATH);
  if (long_length && long_length < MAX_PATH) return std::wstring(long_image, long_length);
  return std::wstring(image, length);
}

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

}  // namespace

bool MoveWaitingLauncherAside(const std::wstring& install_dir, RemovalRecord* record) {
  const std::wstring own = OwnPath();
  const std::wstring launcher = RunningParentImage();
  if (own.empty() || launcher.empty()) return false;
  const std::wstring name = base::GetFileName(own);
  if (!base::EqualsIgnoringCase(base::GetFileName(launcher), name)) return false;
  const std::wstring folder = base::NormalizePath(install_dir);
  if (folder.empty() || !base::IsUnderDirectory(folder, launcher)) return false;

  const std::wstring target = base::JoinPath(base::GetParentPath(own), kMovedLauncherPrefix + name);
  // Never over anything: the working folder holds only what this run put
  // there.
  if (!MoveFileExW(launcher.c_str(), target.c_str(), 0)) {
    LOG(WARNING) << "launcher not moved into the working folder, error " << GetLastError() << " : "
                 << launcher;
    return false;
  }
  LOG(INFO) << "launcher moved into the working folder : " << launcher << " -> " << target;
  record->NoteRemoved();
  return true;
}

}  // namespace uninstall
