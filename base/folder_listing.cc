/*
 * Wraps FindFirstFileExW and FindNextFileW into a listing driven by a callback. It skips . and ..,
 * and it uses the cheaper information level when short names are not wanted. The return value is a
 * system error code, with 0 for a normal end or a stop by the visitor.
 */
#include "base/folder_listing.h"

#include "base/file_path_util.h"
#include "base/scoped_handle.h"

namespace base {

namespace {

bool IsDotEntry(const wchar_t* name) {
  // True only for exactly . or ..; names such as .git pass through.
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

unsigned long ForEachFolderEntry(const std::wstring& folder, const std::wstring& pattern,
                                 ShortNames short_names, const FolderEntryVisitor& visit) {
  WIN32_FIND_DATAW data;
  const FINDEX_INFO_LEVELS level =
      short_names == ShortNames::kFillIn ? FindExInfoStandard : FindExInfoBasic;
  const std::wstring search = JoinPath(folder, pattern);
  ScopedFindHandle find(FindFirstFileExW(search.c_str(), level, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
  // Retried with the standard level and no flags only when the first call rejects its parameters.
  if (!find.IsValid() && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Vista knows neither the basic level nor the large fetch.
    find.Reset(FindFirstFileExW(search.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                                nullptr, 0));
  }
  if (!find.IsValid()) return GetLastError();
  do {
    if (!IsDotEntry(data.cFileName) && !visit(data)) return 0;
  } while (FindNextFileW(find.get(), &data));
  const DWORD error = GetLastError();
  // FindNextFileW ends the loop by failing; ERROR_NO_MORE_FILES is the normal end and maps to 0.
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

unsigned long ForEachFolderEntry(const std::wstring& folder, const FolderEntryVisitor& visit) {
  return ForEachFolderEntry(folder, L"*", ShortNames::kLeaveOut, visit);
}

}  // namespace base
