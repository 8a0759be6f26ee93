#include "base/admin_only_folder.h"

#include <windows.h>

#include <sddl.h>

#include "base/file_path_util.h"

namespace base {

// O:BA owner Administrators; D:P a protected DACL; OICI: files and folders
// made inside get the same two entries; FA full access.
const wchar_t kAdminOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring GetWindowsTempFolder() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return JoinPath(std::wstring(windows, length), L"Temp");
}

unsigned long CreateAdminOnlyFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlySddl, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return GetLastError();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  const DWORD error = CreateDirectoryW(path.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
  LocalFree(descriptor);
  return error;
}

}  // namespace base
