#include "TarnelSetup/temp_copy_launcher.h"

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/temp_folders.h"
#include "TarnelSetup/uninstall/run_outcome.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_launch.h"
#include "base/scoped_handle.h"

namespace setup {

namespace {

const int kLaunchedExitCode = uninstall::RunOutcome::kRemoved;
const int kFailedExitCode = uninstall::RunOutcome::kFailed;

// The launcher's own result line, for the outcomes it decides itself: its
// copy never ran, or ended without one of the run's codes.
int Fail(const std::string& why) {
  const uninstall::RunOutcome outcome = uninstall::RunOutcome::Failure(why);
  outcome.Log(uninstall::RemovalCounts());
  return outcome.code();
}

// Waits for the copy and returns its exit code. Without a time limit, on
// purpose: the deployment tool that started the launcher waits for the
// removal, not for a guess at its length; the copy shows no box in a silent
// run, each of its own waits is bounded, and its shutdown has a watchdog,
// so it ends.
int WaitForCopy(HANDLE copy) {
  DWORD exit_code = 0;
  if (WaitForSingleObject(copy, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(copy, &exit_code)) {
    return Fail("the working copy cannot be waited for, error " + std::to_string(GetLastError()));
  }
  // The copy wrote its result line; the log stays as it left it.
  if (uninstall::RunOutcome::IsKnownCode(exit_code)) return static_cast<int>(exit_code);
  return Fail("the working copy ended with " + std::to_string(exit_code));
}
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

base::CommandLine GetTempCopyCommandLine(const std::wstring& copy_path, bool silent) {
  base::CommandLine command_line(copy_path);
  command_line.AddSwitch("temp");
  if (silent) command_line.AddSwitch(kSilentSwitch);
  return command_line;
}

int LaunchTempCopyOf(const std::wstring& exe_path, bool silent) {
  const std::wstring file_name = base::GetFileName(exe_path);

  std::wstring temp_dir;
  if (!MakeUniqueTempDir(&temp_dir)) {
    LOG(ERROR) << "CreateDirectory( kivo_setup_N in the temporary folder ) failed with error : "
               << GetLastError();
    return Fail("no working folder for the copy");
  }

  const std::wstring copy_path = base::JoinPath(temp_dir, file_name);
  if (exe_path.size() >= MAX_PATH || copy_path.size() >= MAX_PATH) {
    LOG(ERROR) << "the copy's path " << copy_path << " is " << MAX_PATH << " units or longer";
    return Fail("the copy's path is too long");
  }

  // Never over an existing file: the folder is new, so anything at this
  // name was put there by someone else (a hard link to a file elsewhere
  // would have the elevated copy write through it).
  if (!CopyFileW(exe_path.c_str(), copy_path.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    LOG(ERROR) << "CopyFile( " << exe_path << ", " << copy_path
               << " ) failed with error : " << error;
    return Fail("the program cannot be copied");
  }

  // Held against writes and deletion until the copy runs, and compared with
  // the original through that handle: what was checked is what is started.
  base::ScopedHandle held(OpenVerifiedCopy(exe_path, copy_path));
  if (!held.IsValid()) {
    LOG(ERROR) << "the copy " << copy_path << " is not the program's own bytes; not started";
    return Fail("the copy is not the program's own bytes");
  }

  // Shown. An interactive launch ends at once (its copy asks the user); a
  // silent one waits and passes the copy's code on to whoever started it.
  const base::CommandLine command_line = GetTempCopyCommandLine(copy_path, silent);
  base::ScopedHandle copy;
  unsigned long error = 0;
  if (!base::StartProgram(command_line, base::StartOptions(), silent ? &copy : nullptr, &error)) {
    LOG(ERROR) << base::LaunchFailureText(command_line.CommandString(), error);
    return Fail("the working copy cannot be started");
  }
  held.Close();
  return silent ? WaitForCopy(copy.get()) : kLaunchedExitCode;
}

int LaunchTempCopy(bool silent) {
  wchar_t exe_path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, exe_path, MAX_PATH);
  // A full buffer means the path was cut short: it is 260 units or longer.
  if (length == 0 || length >= MAX_PATH) return Fail("the program's path is too long");
  return LaunchTempCopyOf(std::wstring(exe_path, length), silent);
}

}  // namespace setup
