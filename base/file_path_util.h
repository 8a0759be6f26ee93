#ifndef BASE_FILE_PATH_UTIL_H_
#define BASE_FILE_PATH_UTIL_H_

#include <string>

#include "base/delete_no_follow.h"

namespace base {

// Paths are UTF-16. Both "\" and "/" separate path components; joined paths
// use "\".
bool IsPathSeparator(wchar_t c);

// Whether |path| begins with a drive letter and a colon ("C:").
bool HasDrivePrefix(const std::wstring& path);

// Whether |path| is a full path on a drive: a drive letter, a colon and a
// separator ("C:\..."). Relative, drive-relative ("C:name"), root-relative
// ("\name") and UNC paths are not.
bool IsDriveAbsolutePath(const std::wstring& path);

// |path| without its trailing separators, except the one of a root ("C:\",
// or a lone leading "\").
std::wstring StripTrailingSeparators(const std::wstring& path);

// |base| and |relative| with one "\" between them. No separator is added
// when |base| is empty (the result is |relative|), is a root such as "C:\",
// or is a bare drive such as "C:". An empty |relative| gives |base| without
// its trailing separators.
std::wstring JoinPath(const std::wstring& base, const std::wstring& relative);

// Every "/" turned into "\", then the trailing separators removed as above.
std::wstring NormalizePath(const std::wstring& path);

// |path| made full (against the current folder and drive) with "." and ".."
// resolved, then normalised as above; empty when that fails or the result
// would be 260 units or longer.
std::wstring FullPath(const std::wstring& path);

// The folder that holds |path|: "C:\a" for "C:\a\b", "C:\" for "C:\a", the
// path itself for a root, "." for a bare relative name.
std::wstring GetParentPath(const std::wstring& path);

// |path| stripped to its root ("C:\\", "\\\\server\\share") in a MAX_PATH
// buffer; false for a path of 260 or more units or one that has no root.
bool GetPathRoot(const std::wstring& path, std::wstring* root);

// The part after the last separator.
std::wstring GetFileName(const std::wstring& path);

// Whether anything (a file, a folder, a link) answers to |path|.
bool PathExists(const std::wstring& path);

// Whether |path| is a folder, or a link that shows as one.
bool DirectoryExists(const std::wstring& path);

// Whether |a| and |b| name the same path as the file system compares names:
// "/" and "\" alike, trailing separators ignored, case ignored. The paths
// are not made full first.
bool SamePath(const std::wstring& a, const std::wstring& b);

// Creates |path| with every missing parent. True when |path| is a folder
// afterwards.
bool CreateDirectoryPath(const std::wstring& path);

// Deletes a file, or a folder: with |recursive| the folder and everything in
// it, without it only an empty folder. Never follows a link: a link goes as
// the link (see DeleteWithoutFollowing). A path of 260 or more units is
// refused (false, nothing touched); a missing path counts as deleted.
// Failures are logged at ERROR ("DeleteFile failed with <n>" when the first
// attempt at a file failed, "SHFileOperation failed with <n>" when something
// is left).
bool DeletePath(const std::wstring& path, bool recursive);

// The same; |on_left| is told of each entry below a folder that the
// recursive delete left (see LeftEntryVisitor).
bool DeletePath(const std::wstring& path, bool recursive, const LeftEntryVisitor& on_left);

// Registers |path| for deletion at the next restart. A path of 260 or more
// units, and a link, are refused.
bool ScheduleDeleteOnReboot(const std::wstring& path);

}  // namespace base

#endif  // BASE_FILE_PATH_UTIL_H_
