/*
 * Provides helpers on UTF-16 path strings, accepting both separators, plus thin wrappers over
 * Win32 file calls. RootLength decides how much of a path's head survives trailing-separator
 * removal, and StripTrailingSeparators, JoinPath, NormalizePath and GetParentPath all build on it.
 * DeletePath hands the real work to DeleteWithoutFollowing and only turns its outcome into log
 * lines and a bool. FullPath, ScheduleDeleteOnReboot and GetPathRoot stay within MAX_PATH-sized
 * limits.
 */
#include "base/file_path_util.h"

#include <windows.h>

#include <shlwapi.h>

#include "base/delete_no_follow.h"
#include "base/logging.h"
#include "base/string_compare.h"

namespace base {

namespace {

// The platform's MAX_PATH: delete and schedule refuse paths this long.
const size_t kMaxPathLength = MAX_PATH;

bool IsBareDrive(const std::wstring& path) { return path.size() == 2 && HasDrivePrefix(path); }

// Length of the part of |path| that trailing-separator removal keeps.
size_t RootLength(const std::wstring& path) {
  if (HasDrivePrefix(path)) return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrivePrefix(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' && IsAsciiLetter(path[0]);
}

bool IsDriveAbsolutePath(const std::wstring& path) {
  return path.size() >= 3 && HasDrivePrefix(path) && IsPathSeparator(path[2]);
}

// For example, "C:\\" keeps "C:\", "\\\\" keeps "\", and "a\b\\" becomes "a\b".
std::wstring StripTrailingSeparators(const std::wstring& path) {
  const size_t keep = RootLength(path);
  size_t end = path.size();
  while (end > keep && IsPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::wstring JoinPath(const std::wstring& base, const std::wstring& relative) {
  if (base.empty()) return relative;
  std::wstring joined = StripTrailingSeparators(base);
  if (relative.empty()) return joined;
  // |joined| is never empty, because a non-empty |base| keeps at least its first unit. It ends in
  // a separator only when it is a root such as "C:\" or "\". A bare drive gets none, so "C:" and
  // "x" give the drive-relative "C:x".
  if (!IsPathSeparator(joined.back()) && !IsBareDrive(joined)) joined += L'\\';
  return joined + relative;
}

std::wstring NormalizePath(const std::wstring& path) {
  std::wstring normalized = path;
  for (wchar_t& c : normalized) {
    if (c == L'/') c = L'\\';
  }
  return StripTrailingSeparators(normalized);
}

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  wchar_t buffer[kMaxPathLength];
  // When the buffer is too small, GetFullPathNameW returns the size it needs, so a result of 260
  // or more means the full path did not fit.
  const DWORD length = GetFullPathNameW(path.c_str(), kMaxPathLength, buffer, nullptr);
  if (length == 0 || length >= kMaxPathLength) return std::wstring();
  return NormalizePath(std::wstring(buffer, length));
}

// Traces: "C:\a\b" cuts at the last separator and gives "C:\a". "C:\a" and "C:\" have their last
// separator inside the root and give "C:\". "\a" gives "\". "name" gives ".". An empty path stays
// empty.
std::wstring GetParentPath(const std::wstring& path) {
  const std::wstring stripped = StripTrailingSeparators(path);
  const size_t root = RootLength(stripped);
  const size_t last = stripped.find_last_of(L"\\/");
  if (last == std::wstring::npos) {
    if (root) return stripped.substr(0, root);  // "C:name" lives in "C:"
    return stripped.empty() ? stripped : std::wstring(L".");
  }
  if (last < root) return stripped.substr(0, root);
  return StripTrailingSeparators(stripped.substr(0, last));
}

std::wstring GetFileName(const std::wstring& path) {
  const size_t last = path.find_last_of(L"\\/");
  return last == std::wstring::npos ? path : path.substr(last + 1);
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return EqualsIgnoringCase(NormalizePath(a), NormalizePath(b));
}

bool CreateDirectoryPath(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  const std::wstring parent = GetParentPath(path);
  // The recursion ends at a root, for which GetParentPath returns the path itself, or at a parent
  // that exists, such as ".".
  if (parent == path) return false;  // a root that is not there
  if (!CreateDirectoryPath(parent)) return false;

  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // Someone else made it meanwhile, or a file has this name.
  attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeletePath(const std::wstring& path, bool recursive) {
  return DeletePath(path, recursive, LeftEntryVisitor());
}

bool DeletePath(const std::wstring& path, bool recursive, const LeftEntryVisitor& on_left) {
  // The returned bool is only |gone|; the error fields serve only the two log lines.
  const DeleteOutcome outcome = DeleteWithoutFollowing(path, recursive, on_left);
  if (outcome.first_attempt_error)
    LOG(ERROR) << "DeleteFile failed with " << outcome.first_attempt_error;
  // The text by which the log has always named a failed tree delete.
  if (outcome.error) LOG(ERROR) << "SHFileOperation failed with " << outcome.error;
  return outcome.gone;
}

bool ScheduleDeleteOnReboot(const std::wstring& path) {
  if (path.size() >= kMaxPathLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // Not every system deletes a link as a link at restart: it is left alone.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && IsReparsePoint(attributes)) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
    return false;
  }
  // A null destination with MOVEFILE_DELAY_UNTIL_REBOOT registers the path for deletion instead of
  // a move.
  return MoveFileExW(path.c_str(), nullptr,
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
}

bool GetPathRoot(const std::wstring& path, std::wstring* root) {
  if (path.size() >= kMaxPathLength) return false;
  // "X:\..." has "X:\" as its root, as PathStripToRootW says, without the
  // call: the removal asks once per listed file.
  if (path.size() >= 3 && HasDrivePrefix(path) && path[2] == L'\\') {
    root->assign(path, 0, 3);
    return true;
  }
  // The buffer is zeroed first and |path| is shorter than 260 units, so the copy, which adds no
  // terminator of its own, still ends with a null.
  wchar_t buffer[kMaxPathLength] = {};
  path.copy(buffer, path.size());
  if (!PathStripToRootW(buffer)) return false;
  root->assign(buffer);
  return true;
}

}  // namespace base
