/*
 * Win32 file-system helpers for tests: checks, listing, recursive removal, writing, reading,
 * symbolic links and a file held open without sharing. Link handling depends on whether Wine's
 * Unix-name export exists. Without it, the native link calls are used. With it, paths are
 * converted, the Unix ln or rm is run, and the code polls until the result shows. RemoveTree hands
 * reparse points to RemoveLink, and the write helpers share WriteBytes, which first makes missing
 * folders through MakeFolders.
 */
#include "tests/support/test_files.h"

#include <windows.h>

#include <algorithm>
#include <functional>

namespace test_files {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> List(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Checked before the directory bit, because a link to a folder has both and recursing into it
  // would delete the target's contents.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    RemoveLink(path);  // never what it points to
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Clears read-only so that DeleteFileW can remove the file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  // Children go first because RemoveDirectoryW removes only an empty folder; failures are ignored.
  for (const std::wstring& name : List(path)) RemoveTree(path + L"\\" + name);
  RemoveDirectoryW(path.c_str());
}

namespace {

typedef char*(CDECL* UnixFileNameFunction)(const wchar_t*);

// Wine's own export that names the Unix file behind a Windows path; null
// elsewhere.
UnixFileNameFunction WineUnixFileName() {
  // Looked up on each call; a null result marks a system without this export.
  return reinterpret_cast<UnixFileNameFunction>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
}

std::wstring UnixPath(const std::wstring& path) {
  char* name = WineUnixFileName()(path.c_str());
  // With no Unix name the result is empty, and callers treat an empty result as failure.
  if (!name) return std::wstring();
  const std::string unix_name(name);
  HeapFree(GetProcessHeap(), 0, name);
  return std::wstring(unix_name.begin(), unix_name.end());  // the tests' paths are ASCII
}

// Starts a Linux program (Wine starts one like a Windows program) and waits,
// up to 10 s, until |done| holds: its process handle tells nothing of when
// the program ends.
bool RunUnixTool(const std::wstring& command_line, const std::function<bool()>& done) {
  std::wstring line = command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Polls up to 1000 times 10 ms, about 10 s. Only the final check decides, so success right at
  // the end still counts.
  for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
  return done();
}

void AppendTree(const std::wstring& folder, const std::wstring& prefix,
                std::vector<std::wstring>* found) {
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Folder links get no trailing "\" and are not descended into, so a link back to the root
    // cannot loop. Example: folder a holding file b gives "a\" and "a\b".
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      found->push_back(prefix + name + L"\\");
      AppendTree(folder + L"\\" + name, prefix + name + L"\\", found);
    } else {
      found->push_back(prefix + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void MakeFolders(const std::wstring& folder) {
  if (folder.empty() || IsDirectory(folder)) return;
  const size_t slash = folder.find_last_of(L"\\/");
  // Stops at a slash at index 2 or earlier, so "C:\a\b" makes "C:\a" and then "C:\a\b" but never
  // tries "C:".
  if (slash != std::wstring::npos && slash > 2) MakeFolders(folder.substr(0, slash));
  CreateDirectoryW(folder.c_str(), nullptr);
}

}  // namespace

std::vector<std::wstring> Tree(const std::wstring& folder) {
  std::vector<std::wstring> found;
  AppendTree(folder, L"", &found);
  std::sort(found.begin(), found.end());
  return found;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) MakeFolders(path.substr(0, slash));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // True only when the whole buffer was written; an empty string writes nothing and still
  // succeeds.
  return ok && written == bytes.size();
}

bool MakeFile(const std::wstring& path, const std::string& bytes) {
  return WriteBytes(path, bytes);
}

bool MakeEmptyFile(const std::wstring& path) { return WriteBytes(path, std::string()); }

bool MakeFileInExistingFolder(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The write's result is ignored, so true means only that the file was created.
  WriteFile(file, "x", 1, &written, nullptr);
  CloseHandle(file);
  return true;
}

std::string ReadAll(const std::wstring& path) {
  std::string content;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return content;
  char buffer[4096];
  DWORD read = 0;
  // Ends at end of file (zero bytes read) or on a read error, keeping what was read so far.
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    content.append(buffer, read);
  }
  CloseHandle(file);
  return content;
}

bool MakeLink(const std::wstring& link, const std::wstring& target) {
  if (!WineUnixFileName()) {
    // The directory flag depends on what target is right now, so a folder must exist before a link
    // to it is made.
    const DWORD flags = (IsDirectory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && Exists(link);
  }
  const std::wstring unix_link = UnixPath(link);
  const std::wstring unix_target = UnixPath(target);
  if (unix_link.empty() || unix_target.empty()) return false;
  // Runs the Unix ln through its Z: path with both Unix paths quoted; the check passes once the
  // link shows up.
  return RunUnixTool(L"Z:\\bin\\ln -s \"" + unix_target + L"\" \"" + unix_link + L"\"",
                     [&] { return Exists(link); });
}

void RemoveLink(const std::wstring& link) {
  if (!WineUnixFileName()) {
    // A folder link is removed by RemoveDirectoryW, and when that fails the link is treated as a
    // file link.
    if (!RemoveDirectoryW(link.c_str())) DeleteFileW(link.c_str());
    return;
  }
  const std::wstring unix_link = UnixPath(link);
  if (unix_link.empty()) return;
  // A link whose target is gone cannot be seen: only the time tells.
  const DWORD start = GetTickCount();
  RunUnixTool(L"Z:\\bin\\rm -f \"" + unix_link + L"\"",
              [&] { return !Exists(link) && GetTickCount() - start > 200; });
}

HeldFile::HeldFile(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldFile::~HeldFile() {
  if (ok()) CloseHandle(handle_);
}

}  // namespace test_files
