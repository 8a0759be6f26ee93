#include "base/delete_no_follow.h"

#include <windows.h>

#include <winternl.h>

#include <memory>
#include <vector>

#include "base/folder_listing.h"
#include "base/scoped_handle.h"

namespace base {

namespace {

const size_t kMaxPathLength = MAX_PATH;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder being emptied: others may still read it, and make and delete
// entries in it, but not open it for writing (to make it a link) nor for
// deletion (to rename it or delete it and put a link in its place).
const DWORD kShareReadOnly = FILE_SHARE_READ;
// The object itself: a link, not what it points to; folders too.
const DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Attributes that FileBasicInfo may set.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A name that cannot name any object (a wildcard, a character no file name
// may hold): nothing is there to delete, and nothing is reported.
bool NamesNoObject(DWORD error) {
  return error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME;
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

HANDLE OpenItself(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, kOpenItself, nullptr);
}

bool HandleAttributes(HANDLE handle, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) {
    return false;
  }
  *attributes = info.FileAttributes;
  return true;
}

DWORD MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition))
             ? ERROR_SUCCESS
             : GetLastError();
}

DWORD ClearReadOnly(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
  if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) ? ERROR_SUCCESS
                                                                                  : GetLastError();
}

// Deletes the object at |path| through one handle opened on the object
// itself, so that what is looked at is what goes. |listed| are the
// attributes by which the caller found it (INVALID_FILE_ATTRIBUTES when it
// has none). A real folder goes only when empty. |real_folder| (optional)
// tells whether the handle showed one. With |folders_only| nothing but a
// folder or a link to one goes (ERROR_DIRECTORY).
DWORD DeleteThroughHandle(const std::wstring& path, DWORD listed, bool clear_read_only,
                          bool* real_folder, bool folders_only = false) {
  const DWORD access =
      DELETE | FILE_READ_ATTRIBUTES | (clear_read_only ? FILE_WRITE_ATTRIBUTES : 0);
  ScopedHandle object(OpenItself(path, access, kShareAll));
  if (!object.IsValid()) return GetLastError();
  DWORD attributes = 0;
  if (!HandleAttributes(object.get(), &attributes)) return GetLastError();
  if (folders_only && !IsFolder(attributes)) return ERROR_DIRECTORY;
  if (!IsReparsePoint(attributes)) {
    // Found as a link, opened as something else: the system followed the
    // link, and a deletion would reach its target.
    if (listed != INVALID_FILE_ATTRIBUTES && IsReparsePoint(listed)) {
      return ERROR_NOT_A_REPARSE_POINT;
    }
    if (IsFolder(attributes)) {
      if (real_folder) *real_folder = true;
      // The same, when the link was put there after the caller looked.
      const DWORD now = GetFileAttributesW(path.c_str());
      if (now != INVALID_FILE_ATTRIBUTES && IsReparsePoint(now)) return ERROR_NOT_A_REPARSE_POINT;
    } else if (clear_read_only && (attributes & FILE_ATTRIBUTE_READONLY)) {
      const DWORD error = ClearReadOnly(object.get(), attributes);
      if (error != ERROR_SUCCESS) return error;
    }
  }
  return MarkForDeletion(object.get());
}

// |path| in its \\?\ form, so that a tree deeper than MAX_PATH can be
// walked. Empty for a volume root, which is never deleted whole.
std::wstring ExtendedPath(const std::wstring& path) {
  wchar_t buffer[kMaxPathLength];
  const DWORD length = GetFullPathNameW(path.c_str(), kMaxPathLength, buffer, nullptr);
  if (length == 0 || length >= kMaxPathLength) return std::wstring();
  std::wstring full(buffer, length);
  while (!full.empty() && full.back() == L'\\') full.pop_back();
  // "C:", "\\server\share" and the like: no folder of their own above.
  const size_t last = full.rfind(L'\\');
  if (last == std::wstring::npos ||
      (full.compare(0, 2, L"\\\\") == 0 && full.find(L'\\', 2) == last)) {
    return std::wstring();
  }
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Deletes a folder tree from the bottom up without recursion (a tree may be
// far deeper than the stack would allow).
class TreeWalk {
 public:
  // |given| names the folder as the caller wrote it, |on_left| may be
  // empty.
  TreeWalk(const std::wstring& given, const LeftEntryVisitor& on_left)
      : given_(given), on_left_(on_left) {
    while (!given_.empty() && (given_.back() == L'\\' || given_.back() == L'/')) given_.pop_back();
  }

  // |root| is the \\?\ form of a real folder. Returns whether it is gone.
  bool Run(const std::wstring& root);
  DWORD first_error() const { return first_error_; }

 private:
  struct Entry {
    std::wstring name;
    DWORD attributes;
  };
  struct Folder {
    std::wstring path;
    DWORD listed = 0;
    std::unique_ptr<ScopedHandle> held;
    std::vector<Entry> entries;
    size_t next = 0;
  };

  void Note(DWORD error) {
    if (error != ERROR_SUCCESS && !IsNotFound(error) && first_error_ == ERROR_SUCCESS) {
      first_error_ = error;
    }
  }
  // Notes why an entry below the root is left and tells the caller.
  void Left(const std::wstring& path, DWORD attributes, DWORD error) {
    Note(error);
    if (error == ERROR_SUCCESS || IsNotFound(error) || !on_left_) return;
    if (path.size() <= root_.size()) return;  // the root is the caller's own
    on_left_(given_ + path.substr(root_.size()), attributes, error);
  }
  void Enter(const std::wstring& path, DWORD listed);
  void List(Folder* folder);
  DWORD Leave();
  void DeleteFileEntry(const std::wstring& path, DWORD attributes);

  std::wstring given_;
  const LeftEntryVisitor& on_left_;
  std::wstring root_;
  std::vector<Folder> stack_;
  DWORD first_error_ = ERROR_SUCCESS;
};

bool TreeWalk::Run(const std::wstring& root) {
  root_ = root;
  Enter(root, FILE_ATTRIBUTE_DIRECTORY);
  // Not pushed: gone already, or it went (or failed to go) as one object.
  if (stack_.empty()) return first_error_ == ERROR_SUCCESS;
  DWORD root_error = ERROR_SUCCESS;
  while (!stack_.empty()) {
    Folder& top = stack_.back();
    if (top.next == top.entries.size()) {
      const bool is_root = stack_.size() == 1;
      const DWORD error = Leave();
      if (is_root) root_error = error;
      continue;
    }
    const Entry entry = top.entries[top.next++];
    const std::wstring path = top.path + L"\\" + entry.name;
    if (IsReparsePoint(entry.attributes)) {
      Left(path, entry.attributes, DeleteThroughHandle(path, entry.attributes, false, nullptr));
    } else if (IsFolder(entry.attributes)) {
      Enter(path, entry.attributes);  // |top| may move
    } else {
      DeleteFileEntry(path, entry.attributes);
    }
  }
  return root_error == ERROR_SUCCESS;
}

void TreeWalk::Enter(const std::wstring& path, DWORD listed) {
  Folder folder;
  folder.path = path;
  folder.listed = listed;
  // Held, with an access that takes part in sharing, while its entries go.
  // Without delete access: the folder listing could not open it then.
  folder.held.reset(new ScopedHandle(
      OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareReadOnly)));
  if (!folder.held->IsValid()) {
    Left(path, listed, GetLastError());  // left whole: nothing below is looked at
    return;
  }
  DWORD attributes = 0;
  if (!HandleAttributes(folder.held->get(), &attributes)) {
    Left(path, listed, GetLastError());
    return;
  }
  if (IsReparsePoint(attributes) || !IsFolder(attributes)) {
    // Turned into a link or a file since it was listed: it goes as one
    // object, nothing below it is looked at.
    folder.held->Close();
    Left(path, attributes, DeleteThroughHandle(path, attributes, false, nullptr));
    return;
  }
  List(&folder);
  stack_.push_back(std::move(folder));
}

void TreeWalk::List(Folder* folder) {
  // A listing that finds nothing at all (not found) counts as an empty one.
  Note(ForEachFolderEntry(folder->path, [folder](const WIN32_FIND_DATAW& entry) {
    folder->entries.push_back({entry.cFileName, entry.dwFileAttributes});
    return true;
  }));
}

DWORD TreeWalk::Leave() {
  Folder& folder = stack_.back();
  folder.held->Close();
  // Looked at once more through the handle that deletes it: a link put in
  // its place meanwhile goes as the link.
  const DWORD error = DeleteThroughHandle(folder.path, folder.listed, false, nullptr);
  if (stack_.size() > 1) {
    Left(folder.path, folder.listed, error);
  } else {
    Note(error);
  }
  stack_.pop_back();
  return error;
}

void TreeWalk::DeleteFileEntry(const std::wstring& path, DWORD attributes) {
  // DeleteFileW deletes no folder and no link's target: it is enough for an
  // entry listed as a plain file.
  if (DeleteFileW(path.c_str())) return;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
    error = DeleteThroughHandle(path, attributes, true, nullptr);
  }
  Left(path, attributes, error);
}

}  // namespace

bool IsReparsePoint(unsigned long attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DeleteOutcome DeleteWithoutFollowing(const std::wstring& path, bool recursive) {
  return DeleteWithoutFollowing(path, recursive, LeftEntryVisitor());
}

DeleteOutcome DeleteWithoutFollowing(const std::wstring& path, bool recursive,
                                     const LeftEntryVisitor& on_left) {
  DeleteOutcome outcome;
  if (path.size() >= kMaxPathLength) return outcome;

  if (!recursive) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        IsFolder(data.dwFileAttributes)) {
      // Only an empty folder goes, or a link to a folder as the link;
      // neither failure is reported.
      const DWORD error = DeleteThroughHandle(path, data.dwFileAttributes, false, nullptr);
      outcome.gone = error == ERROR_SUCCESS || IsNotFound(error);
      return outcome;
    }
    if (DeleteFileW(path.c_str())) {
      outcome.gone = true;
      return outcome;
    }
    outcome.first_attempt_error = GetLastError();
    bool real_folder = false;
    const DWORD error = DeleteThroughHandle(path, INVALID_FILE_ATTRIBUTES, false, &real_folder);
    outcome.gone = error == ERROR_SUCCESS || IsNotFound(error);
    // A folder that took the name meanwhile stays unreported, as above.
    if (!outcome.gone && !real_folder && !NamesNoObject(error)) outcome.error = error;
    return outcome;
  }

  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    outcome.gone = IsNotFound(error);
    if (!outcome.gone) outcome.error = error;
    return outcome;
  }
  if (IsReparsePoint(attributes) || !IsFolder(attributes)) {
    const DWORD error = DeleteThroughHandle(path, attributes, false, nullptr);
    outcome.gone = error == ERROR_SUCCESS || IsNotFound(error);
    if (!outcome.gone) outcome.error = error;
    return outcome;
  }
  const std::wstring root = ExtendedPath(path);
  if (root.empty()) {
    outcome.error = ERROR_ACCESS_DENIED;  // a volume root, or no full path
    return outcome;
  }
  TreeWalk walk(path, on_left);
  outcome.gone = walk.Run(root);
  if (!outcome.gone) {
    outcome.error = walk.first_error() != ERROR_SUCCESS ? walk.first_error() : ERROR_DIR_NOT_EMPTY;
  }
  return outcome;
}

bool DeleteIfNotOpenElsewhere(const std::wstring& path, bool is_folder) {
  if (path.size() >= kMaxPathLength) return false;
  // No sharing at all: the open fails when anyone else has the object open
  // (or has it as a current folder), so the deletion takes effect at the
  // close, and nothing is left pending under the name. The object itself,
  // never what a link points to.
  if (!is_folder) {
    // Marked for deletion by the open itself: one open and its close, as
    // DeleteFileW does. The system refuses such an open, with nothing
    // changed, for a program or a module in use, a read-only file and a
    // folder (without backup semantics no folder opens at all).
    const HANDLE file =
        CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }
  // A folder is marked after the open: a folder that is not empty opens
  // with delete-on-close all the same and then silently stays at the close,
  // while the marking is refused for it, with nothing changed. Opened as a
  // folder only (CreateFileW would open a file in its place as well), by
  // the name CreateFileW would give the system.
  UNICODE_STRING nt_path = {};
  if (!RtlDosPathNameToNtPathName_U(path.c_str(), &nt_path, nullptr, nullptr)) return false;
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &nt_path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE folder = nullptr;
  const NTSTATUS status =
      NtOpenFile(&folder, DELETE | SYNCHRONIZE, &object, &io, 0,
                 FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                     FILE_SYNCHRONOUS_IO_NONALERT);
  RtlFreeUnicodeString(&nt_path);
  if (!NT_SUCCESS(status)) return false;
  ScopedHandle handle(folder);
  return MarkForDeletion(handle.get()) == ERROR_SUCCESS;
}

unsigned long RemoveEmptyFolder(const std::wstring& path) {
  return DeleteThroughHandle(path, GetFileAttributesW(path.c_str()), false, nullptr, true);
}

}  // namespace base
