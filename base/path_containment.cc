/*
 * Tells whether a path lies strictly inside a directory. Both are made absolute with _wfullpath,
 * which fails on empty input or on results over MAX_PATH. The directory's characters are then
 * compared, ignoring case, and a backslash must follow them.
 */
#include "base/path_containment.h"

#include <windows.h>

#include <stdlib.h>

#include "base/string_compare.h"

namespace base {

namespace {

bool MakeAbsolute(const std::wstring& path, std::wstring* out) {
  if (path.empty()) return false;
  wchar_t buffer[MAX_PATH];
  if (!_wfullpath(buffer, path.c_str(), MAX_PATH)) return false;
  out->assign(buffer);
  return true;
}

}  // namespace

bool IsUnderDirectory(const std::wstring& directory, const std::wstring& path) {
  std::wstring absolute_directory, absolute_path;
  if (!MakeAbsolute(directory, &absolute_directory) || !MakeAbsolute(path, &absolute_path)) {
    return false;
  }
  const size_t length = absolute_directory.size();
  if (absolute_path.size() <= length) return false;
  if (!EqualsIgnoringCase(absolute_path.data(), length, absolute_directory.data(), length))
    return false;
  // For example, "C:\a" against "C:\ab\x" matches the prefix, but "b" follows it, so the result is
  // false.
  return absolute_path[length] == L'\\';
}

}  // namespace base
