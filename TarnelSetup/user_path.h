#ifndef TARNELSETUP_USER_PATH_H_
#define TARNELSETUP_USER_PATH_H_

#include <string>

#include "base/held_folder_chain.h"

namespace setup {

// The one way the elevated run reaches a path under the user's profile (or
// under one of the user's known folders): the user can write there without
// elevation, and a link planted at any level would carry a delete, a write
// or a creation somewhere else. A step uses its path only while a UserPath
// holds the folders on the way to it (see base::HeldFolderChain): from the
// user's profile folder down, the known folder included; a known folder
// that lies outside the profile is checked from itself down. The last
// component, what the step acts on, is left to the step (the program's
// deletes never follow a link there).
//
// When a folder on the way is a link the step is skipped with one line:
//   WARNING "per-user path passes through a link, skipped : <path>"
// When something on the way is not a folder, or cannot be opened:
//   WARNING "per-user path is not a folder, left in place : <where>"
//   WARNING "per-user path cannot be checked, skipped : <path>"
// A folder on the way that does not exist is silent: nothing is there.
class UserPath {
 public:
  // (known folder |csidl|)\|relative|. A known folder the system cannot
  // name leaves the path empty (and every Hold false, silently).
  UserPath(int csidl, const std::wstring& relative);

  const std::wstring& path() const { return path_; }

  // Holds the folders above path(). True when the step may act on path().
  bool HoldParents();
  // Holds the folders down to path() itself (a folder the step lists).
  bool HoldFolder();
  // Creates what is missing down to path() itself, one level at a time,
  // and holds it all. True when path() is a folder held so.
  bool CreateFolder();

  // With |log| false the Hold calls write no line; refusal() then gives the
  // line they would have written (empty when there is none).
  void set_log(bool log) { log_ = log; }
  const std::string& refusal() const { return refusal_; }

  void Release() { chain_.Release(); }

  // The folder the user's per-user paths are checked from: the profile.
  static std::wstring ProfileFolder();

  // Known folder |csidl| as the shell names it now (no trailing separator);
  // empty when it cannot, or when the answer is no full drive path.
  static std::wstring KnownFolder(int csidl);

 private:
  bool Hold(const std::wstring& folder, bool create);

  std::wstring known_folder_;
  std::wstring path_;
  bool log_ = true;
  std::string refusal_;
  base::HeldFolderChain chain_;

  UserPath(const UserPath&) = delete;
  UserPath& operator=(const UserPath&) = delete;
};

}  // namespace setup

#endif  // TARNELSETUP_USER_PATH_H_
