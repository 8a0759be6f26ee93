#include "TarnelSetup/temp_copy_launcher.h"

#include <windows.h>

#include <string.h>

#include <vector>

#include "TarnelSetup/setup_util.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_launch.h"
#include "base/scoped_handle.h"

namespace setup {

namespace {

const int kLaunchedExitCode = 0;
const int kFailedExitCode = 1;
const DWORD kCompareChunkBytes = 1 << 20;

// Reads up to the buffer's size; false on a read error.
bool ReadChunk(HANDLE file, std::vector<char>* buffer, DWORD* read) {
  *read = 0;
  return ReadFile(file, buffer->data(), static_cast<DWORD>(buffer->size()), read, nullptr) != 0;
}

// Opens |copy_path| so that nobody can write, delete or rename it while the
// handle lives (readers, the starting of the program among them, may share
// it), and checks through that handle that it is a plain file holding exactly
// the bytes of |original_path|. Returns that handle, or null.
HANDLE OpenVerifiedCopy(const std::wstring& original_path, const std::wstring& copy_path) {
  base::ScopedHandle copy(CreateFileW(copy_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!copy.IsValid()) return nullptr;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(copy.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return nullptr;

  base::ScopedHandle original(CreateFileW(original_path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  if (!original.IsValid()) return nullptr;
  std::vector<char> want(kCompareChunkBytes);
  std::vector<char> have(kCompareChunkBytes);
  for (;;) {
    DWORD want_read = 0;
    DWORD have_read = 0;
    if (!ReadChunk(original.get(), &want, &want_read) || !ReadChunk(copy.get(), &have, &have_read))
      return nullptr;
    if (want_read != have_read || memcmp(want.data(), have.data(), want_read) != 0) return nullptr;
    if (want_read == 0) break;
  }
  return copy.Release();
}

}  // namespace

base::CommandLine GetTempCopyCommandLine(const std::wstring& copy_path) {
  base::CommandLine command_line(copy_path);
  command_line.AddSwitch("temp");
  return command_line;
}

int LaunchTempCopyOf(const std::wstring& exe_path) {
  const std::wstring file_name = base::GetFileName(exe_path);

  std::wstring temp_dir;
  if (!MakeUniqueTempDir(&temp_dir)) {
    LOG(ERROR) << "CreateDirectory( kivo_setup_N in the temporary folder ) failed with error : "
               << GetLastError();
    return kFailedExitCode;
  }

  const std::wstring copy_path = base::JoinPath(temp_dir, file_name);
  if (exe_path.size() >= MAX_PATH || copy_path.size() >= MAX_PATH) {
    LOG(ERROR) << "the copy's path " << copy_path << " is " << MAX_PATH << " units or longer";
    return kFailedExitCode;
  }

  // Never over an existing file: the folder is new, so anything at this
  // name was put there by someone else (a hard link to a file elsewhere
  // would have the elevated copy write through it).
  if (!CopyFileW(exe_path.c_str(), copy_path.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    LOG(ERROR) << "CopyFile( " << exe_path << ", " << copy_path
               << " ) failed with error : " << error;
    return kFailedExitCode;
  }

  // Held against writes and deletion until the copy runs, and compared with
  // the original through that handle: what was checked is what is started.
  base::ScopedHandle held(OpenVerifiedCopy(exe_path, copy_path));
  if (!held.IsValid()) {
    LOG(ERROR) << "the copy " << copy_path << " is not the program's own bytes; not started";
    return kFailedExitCode;
  }

  // Shown, not waited for, handle not kept.
  const base::CommandLine command_line = GetTempCopyCommandLine(copy_path);
  unsigned long error = 0;
  if (!base::StartProgram(command_line, base::StartOptions(), nullptr, &error)) {
    LOG(ERROR) << base::LaunchFailureText(command_line.CommandString(), error);
    return kFailedExitCode;
  }
  return kLaunchedExitCode;
}

int LaunchTempCopy() {
  wchar_t exe_path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, exe_path, MAX_PATH);
  // A full buffer means the path was cut short: it is 260 units or longer.
  if (length == 0 || length >= MAX_PATH) return kFailedExitCode;
  return LaunchTempCopyOf(std::wstring(exe_path, length));
}

}  // namespace setup
