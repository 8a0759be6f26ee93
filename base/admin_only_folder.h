#ifndef BASE_ADMIN_ONLY_FOLDER_H_
#define BASE_ADMIN_ONLY_FOLDER_H_

#include <string>

namespace base {

// The folder of the system's own temporary files: <Windows folder>\Temp, the
// Windows folder as GetSystemWindowsDirectoryW names it (never found through
// the environment, which the user sets). Without a trailing separator; empty
// when the Windows folder cannot be had.
std::wstring GetWindowsTempFolder();

// Creates |path| (this one level only) with an access list of its own that
// nobody but the system and the administrators can use: owner
// Administrators, a protected DACL (nothing inherited) with full control for
// SYSTEM and for Administrators, passed on to everything made inside. An
// existing name, whatever it is, is never adopted: the call then fails with
// ERROR_ALREADY_EXISTS. Returns 0 or the system error.
unsigned long CreateAdminOnlyFolder(const std::wstring& path);

// The descriptor CreateAdminOnlyFolder gives, in SDDL.
extern const wchar_t kAdminOnlySddl[];

}  // namespace base

#endif  // BASE_ADMIN_ONLY_FOLDER_H_
