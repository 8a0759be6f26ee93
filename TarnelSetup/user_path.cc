/*
 * Resolves a path below a shell known folder and holds the chain of folders leading to it through
 * base::HeldFolderChain. Each Hold variant releases any earlier chain, picks the folder the check
 * starts from, and turns a refusal into a warning text kept in refusal_.
 */
#include "TarnelSetup/user_path.h"

#include <windows.h>

#include <shlobj.h>

#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/path_containment.h"
#include "base/string_compare.h"
#include "base/utf_string_conversions.h"

namespace setup {

// Returns empty when the shell call fails or when the normalized answer is not drive-absolute.
std::wstring UserPath::KnownFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
    return std::wstring();
  }
  const std::wstring folder = base::NormalizePath(buffer);
  // A relative answer would resolve against the current folder.
  return base::IsDriveAbsolutePath(folder) ? folder : std::wstring();
}

namespace {

// |path| is |folder| or below it.
bool AtOrBelow(const std::wstring& folder, const std::wstring& path) {
  return base::SamePath(folder, path) || base::IsUnderDirectory(folder, path);
}

}  // namespace

std::wstring UserPath::ProfileFolder() { return KnownFolder(CSIDL_PROFILE); }

// If the known folder cannot be found, path_ stays empty and every Hold returns false.
UserPath::UserPath(int csidl, const std::wstring& relative) : known_folder_(KnownFolder(csidl)) {
  if (!known_folder_.empty()) path_ = base::JoinPath(known_folder_, relative);
}

bool UserPath::HoldParents() { return Hold(base::GetParentPath(path_), false); }

bool UserPath::HoldFolder() { return Hold(path_, false); }

bool UserPath::CreateFolder() { return Hold(path_, true); }

bool UserPath::Hold(const std::wstring& folder, bool create) {
  refusal_.clear();
  chain_.Release();
  if (path_.empty()) return false;

  // From the profile down when the known folder lies in it; a known folder
  // kept elsewhere (redirected) is checked from itself down.
  std::wstring top = ProfileFolder();
  bool include_top = false;
  // The top stays the profile only when the known folder lies strictly inside it, for example the
  // profile's AppData\Roaming, and then the profile itself is not checked. A known folder
  // elsewhere, such as D:\Docs, becomes the top and is checked itself. The profile folder as the
  // known folder becomes the top but is not checked.
  if (top.empty() || !AtOrBelow(top, known_folder_) || base::SamePath(top, known_folder_)) {
    top = known_folder_;
    include_top = !base::SamePath(top, ProfileFolder());
  }
  const base::HeldFolderChain::Status status = create
                                                   ? chain_.HoldCreating(top, folder, include_top)
                                                   : chain_.Hold(top, folder, include_top);
  switch (status) {
    case base::HeldFolderChain::HELD:
      return true;
    case base::HeldFolderChain::MISSING:
      // A missing folder is refused quietly: refusal_ stays empty and nothing is logged.
      return false;
    case base::HeldFolderChain::LINK:
      refusal_ = "per-user path passes through a link, skipped : " + base::WideToUTF8(path_);
      break;
    case base::HeldFolderChain::NOT_A_FOLDER:
      refusal_ =
          "per-user path is not a folder, left in place : " + base::WideToUTF8(chain_.stopped_at());
      break;
    case base::HeldFolderChain::FAILED:
      refusal_ = "per-user path cannot be checked, skipped : " + base::WideToUTF8(path_);
      break;
  }
  // A refused chain is never left held.
  chain_.Release();
  if (log_) LOG(WARNING) << refusal_;
  return false;
}

}  // namespace setup
