#include "UninstallCustomAction/task/install_folder_check.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "TarnelSetup/user_path.h"
#include "base/file_path_util.h"
#include "base/reg_key.h"

namespace uninstall {

namespace {

const wchar_t kWindowsVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

std::wstring KnownFolder(int csidl) { return setup::UserPath::KnownFolder(csidl); }

// Program Files of the 64-bit view, which a 32-bit process is not told of.
std::wstring NativeProgramFiles() {
  base::RegKey key;
  std::wstring folder;
  if (key.Open(HKEY_LOCAL_MACHINE, kWindowsVersionKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY) !=
      ERROR_SUCCESS) {
    return folder;
  }
  if (key.ReadValue(L"ProgramW6432Dir", &folder) != ERROR_SUCCESS &&
      key.ReadValue(L"ProgramFilesDir", &folder) != ERROR_SUCCESS) {
    folder.clear();
  }
  return folder;
}

// The long form of a full path (8.3 components spelt out); the path itself
// when it cannot be had.
std::wstring LongForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return path;
  return base::NormalizePath(buffer);
}

}  // namespace

bool CanBeInstallFolder(const std::wstring& install_dir) {
  if (!base::IsDriveAbsolutePath(install_dir)) return false;
  const std::wstring full = base::FullPath(install_dir);
  if (full.empty()) return false;
  // "C:" after the trailing separator went: a drive root.
  if (base::GetParentPath(full) == full || full.size() <= 3) return false;
  const std::wstring long_form = LongForm(full);

  wchar_t windows[MAX_PATH] = {};
  const UINT windows_length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring profile = KnownFolder(CSIDL_PROFILE);
  const std::wstring users = profile.empty() ? std::wstring() : base::GetParentPath(profile);
  const std::vector<std::wstring> refused = {
      windows_length && windows_length < MAX_PATH ? std::wstring(windows, windows_length)
                                                  : std::wstring(),
      KnownFolder(CSIDL_PROGRAM_FILES),
      KnownFolder(CSIDL_PROGRAM_FILESX86),
      NativeProgramFiles(),
      KnownFolder(CSIDL_COMMON_APPDATA),
      users,
      profile,
  };
  for (const std::wstring& folder : refused) {
    if (folder.empty()) continue;
    const std::wstring refused_full = LongForm(base::FullPath(folder));
    if (base::SamePath(refused_full, full) || base::SamePath(refused_full, long_form)) {
      return false;
    }
  }
  // Any profile folder: a direct child of the Users folder.
  if (!users.empty()) {
    const std::wstring users_full = LongForm(base::FullPath(users));
    if (base::SamePath(base::GetParentPath(long_form), users_full)) return false;
  }
  return true;
}

}  // namespace uninstall
