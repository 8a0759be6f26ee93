#include "base/held_folder_chain.h"

#include <windows.h>

#include "base/delete_no_follow.h"
#include "base/file_path_util.h"
#include "base/string_compare.h"

namespace base {

namespace {

// Listing access takes part in share-mode checks (attribute access alone
// does not), so a later open that asks for DELETE, as a rename or a delete
// must, is refused while the chain holds the folder.
const DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether |path| is |top| or below it; |rest| gets the part below.
bool SplitBelow(const std::wstring& top, const std::wstring& path, std::wstring* rest) {
  const std::wstring a = NormalizePath(top);
  const std::wstring b = NormalizePath(path);
  if (a.empty() || b.size() < a.size()) return false;
  if (!EqualsIgnoringCase(a.data(), a.size(), b.data(), a.size())) return false;
  if (b.size() == a.size()) {
    rest->clear();
    return true;
  }
  const bool root = a.back() == L'\\';
  if (!root && b[a.size()] != L'\\') return false;
  *rest = b.substr(root ? a.size() : a.size() + 1);
  return true;
}

}  // namespace

HeldFolderChain::HeldFolderChain() = default;

HeldFolderChain::~HeldFolderChain() { Release(); }

void HeldFolderChain::Release() { held_.clear(); }

HeldFolderChain::Status HeldFolderChain::Hold(const std::wstring& top, const std::wstring& folder,
                                              bool include_top) {
  return Walk(top, folder, include_top, false);
}

HeldFolderChain::Status HeldFolderChain::HoldCreating(const std::wstring& top,
                                                      const std::wstring& folder,
                                                      bool include_top) {
  return Walk(top, folder, include_top, true);
}

HeldFolderChain::Status HeldFolderChain::Walk(const std::wstring& top, const std::wstring& folder,
                                              bool include_top, bool create) {
  Release();
  stopped_at_.clear();
  error_ = 0;
  std::wstring rest;
  if (!IsDriveAbsolutePath(top) || !SplitBelow(top, folder, &rest)) {
    stopped_at_ = folder;
    error_ = ERROR_BAD_PATHNAME;
    return FAILED;
  }
  std::wstring path = NormalizePath(top);
  if (include_top) {
    const Status status = HoldOne(path, false);
    if (status != HELD) return status;
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    if (end > start) {
      path = JoinPath(path, rest.substr(start, end - start));
      const Status status = HoldOne(path, create);
      if (status != HELD) return status;
    }
    start = end + 1;
  }
  return HELD;
}

HeldFolderChain::Status HeldFolderChain::HoldOne(const std::wstring& path, bool create) {
  stopped_at_ = path;
  // The name first: a system that opens what a link points to even when
  // asked for the link itself still shows the link in the name's attributes.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_ = GetLastError();
    if (!IsNotFound(error_)) return FAILED;
    if (!create) return MISSING;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      error_ = GetLastError();
      // Someone made it first: looked at like any other below.
      if (error_ != ERROR_ALREADY_EXISTS) return FAILED;
    }
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error_ = GetLastError();
      return FAILED;
    }
  }
  if (IsReparsePoint(attributes)) return LINK;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return NOT_A_FOLDER;

  std::unique_ptr<ScopedHandle> handle(new ScopedHandle(CreateFileW(
      path.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING, kOpenItself, nullptr)));
  if (!handle->IsValid()) {
    error_ = GetLastError();
    return IsNotFound(error_) ? MISSING : FAILED;
  }
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(handle->get(), FileAttributeTagInfo, &info, sizeof(info))) {
    error_ = GetLastError();
    return FAILED;
  }
  if (IsReparsePoint(info.FileAttributes)) return LINK;
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return NOT_A_FOLDER;
  // Made a link between the look at the name and the open: what is held may
  // be what the link points to.
  attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || IsReparsePoint(attributes)) return LINK;
  held_.push_back(std::move(handle));
  stopped_at_.clear();
  return HELD;
}

}  // namespace base
