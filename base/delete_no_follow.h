#ifndef BASE_DELETE_NO_FOLLOW_H_
#define BASE_DELETE_NO_FOLLOW_H_

#include <functional>
#include <string>

namespace base {

// What a delete did. The callers write their own log lines from it.
struct DeleteOutcome {
  // Nothing is left at the path (also when nothing was there).
  bool gone = false;
  // Non-recursive delete of a non-folder: why the plain first attempt
  // (DeleteFileW) failed; 0 when it worked or was not made.
  unsigned long first_attempt_error = 0;
  // Why something was left, for the callers to report: the first failure
  // of the delete. 0 when |gone|, and for the failures that are not
  // reported: a path of 260 or more units, and a folder named without
  // |recursive| that is not empty.
  unsigned long error = 0;
};

// The one delete of the program. It never follows a reparse point
// (junction, symbolic link, mount point): a link is removed as the link
// itself, its target is not touched, and a link whose own entry the system
// does not open (Wine opens what a link points to) is left in place with
// ERROR_NOT_A_REPARSE_POINT.
//
// Not recursive: a folder goes only when empty; anything else is deleted
// with DeleteFileW, and when that fails, once more through a handle opened
// on the object itself (FILE_FLAG_OPEN_REPARSE_POINT) that is checked to be
// no folder before it is marked for deletion.
//
// Recursive: a folder tree is walked (FindFirstFileExW, large fetch); the
// walk descends only into real folders, each held open without delete
// sharing while its entries go, so that it cannot be swapped for a link
// meanwhile; links inside are removed as links; read-only files inside are
// made writable and deleted. The walk goes on past failures and reports the
// first. A path that is itself a file or a link is deleted as one object.
//
// A path of 260 or more units is refused without any effect; a missing
// path counts as gone. Logs nothing.
DeleteOutcome DeleteWithoutFollowing(const std::wstring& path, bool recursive);

// Told, by a recursive delete of a folder, of each entry below it that is
// left: its path (in the form |path| was given), its attributes as listed
// and the error that kept it. An entry comes after everything inside it;
// the folder named by |path| itself is not told of.
typedef std::function<void(const std::wstring& path, unsigned long attributes, unsigned long error)>
    LeftEntryVisitor;
DeleteOutcome DeleteWithoutFollowing(const std::wstring& path, bool recursive,
                                     const LeftEntryVisitor& on_left);

// The quick way for an object nobody else uses: opens |path| (a file, or
// with |is_folder| a folder) exclusively, without following a link, and
// marks it for deletion, which takes effect when the handle closes here.
// False, with nothing changed, when it is open elsewhere, a program or
// module in use, read-only, a folder that is not empty, or anything else
// fails: the caller then goes the careful way. Logs nothing.
// The caller looks first that |path| is no link: where the system opens
// only what a link points to (Wine), a link would take its target along.
bool DeleteIfNotOpenElsewhere(const std::wstring& path, bool is_folder);

// Removes |path| only when it is an empty real folder, or a link to a folder
// (as the link). Returns 0 or the system error (ERROR_DIRECTORY for
// anything else). Logs nothing.
unsigned long RemoveEmptyFolder(const std::wstring& path);

// Whether |attributes| (as GetFileAttributesW or a folder listing gives
// them) describe a reparse point.
bool IsReparsePoint(unsigned long attributes);

}  // namespace base

#endif  // BASE_DELETE_NO_FOLLOW_H_
