#ifndef BASE_HELD_FOLDER_CHAIN_H_
#define BASE_HELD_FOLDER_CHAIN_H_

#include <memory>
#include <string>
#include <vector>

#include "base/scoped_handle.h"

namespace base {

// The folders on the way to a path, each opened as itself (never through a
// link) and checked to be a real folder, then held open without delete
// sharing for as long as the chain lives: none of them can be renamed,
// deleted or swapped for a link meanwhile, so a path below them leads where
// it led when it was checked.
//
// For paths in places that someone with fewer rights can write (a user's
// profile, seen by an elevated process): a link planted at any level would
// otherwise carry an action elsewhere.
class HeldFolderChain {
 public:
  enum Status {
    HELD,          // every folder from |top| down to |folder| is held
    MISSING,       // a folder on the way does not exist (nothing is below it)
    LINK,          // a folder on the way is a link (junction, symbolic link, ...)
    NOT_A_FOLDER,  // something on the way is not a folder
    FAILED,        // a folder on the way could not be opened or created
  };

  HeldFolderChain();
  ~HeldFolderChain();

  // Holds every folder from |top| down to |folder| (|folder| included; |top|
  // too when |include_top|). |folder| must lie at or below |top| (compared as
  // the file system compares names); else FAILED. Paths are full paths.
  Status Hold(const std::wstring& top, const std::wstring& folder, bool include_top);

  // The same, but a missing folder on the way is created (one level at a
  // time, each created folder checked and held like the others).
  Status HoldCreating(const std::wstring& top, const std::wstring& folder, bool include_top);

  // The folder where Hold stopped when it did not return HELD.
  const std::wstring& stopped_at() const { return stopped_at_; }
  unsigned long error() const { return error_; }

  // Lets go of every folder.
  void Release();

 private:
  Status Walk(const std::wstring& top, const std::wstring& folder, bool include_top, bool create);
  Status HoldOne(const std::wstring& path, bool create);

  std::vector<std::unique_ptr<ScopedHandle>> held_;
  std::wstring stopped_at_;
  unsigned long error_ = 0;

  HeldFolderChain(const HeldFolderChain&) = delete;
  HeldFolderChain& operator=(const HeldFolderChain&) = delete;
};

}  // namespace base

#endif  // BASE_HELD_FOLDER_CHAIN_H_
