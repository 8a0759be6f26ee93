#ifndef BASE_FOLDER_LISTING_H_
#define BASE_FOLDER_LISTING_H_

#include <windows.h>

#include <functional>
#include <string>

namespace base {

// Told of each entry of a listing; returns false to end the listing early.
typedef std::function<bool(const WIN32_FIND_DATAW& entry)> FolderEntryVisitor;

// Whether a listing fills in the short (8.3) names of its entries, which
// costs the file system more.
enum class ShortNames { kLeaveOut, kFillIn };

// Lists the entries of |folder| whose names match |pattern| ("*" for all),
// "." and ".." left out, in the order the file system gives them, fetched
// in large batches. Returns 0 when the listing ran to its end or |visit|
// ended it, otherwise the error that cut it: that of FindFirstFileExW
// (ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the
// folder is missing) or of FindNextFileW. Logs nothing.
unsigned long ForEachFolderEntry(const std::wstring& folder, const std::wstring& pattern,
                                 ShortNames short_names, const FolderEntryVisitor& visit);

// The same for every entry, without short names.
unsigned long ForEachFolderEntry(const std::wstring& folder, const FolderEntryVisitor& visit);

}  // namespace base

#endif  // BASE_FOLDER_LISTING_H_
