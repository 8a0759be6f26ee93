#include "base/process_launch.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"

namespace base {

static_assert(sizeof(STARTUPINFOW) == 68, "STARTUPINFOW of the 32-bit program");

namespace {

// The program a command line names: its first element as the system splits
// it; empty when there is none.
std::wstring ProgramOf(const std::wstring& command_line) {
  if (command_line.empty()) return std::wstring();
  int count = 0;
  wchar_t** elements = CommandLineToArgvW(command_line.c_str(), &count);
  if (!elements) return std::wstring();
  const std::wstring program = count > 0 ? elements[0] : L"";
  LocalFree(elements);
  return program;
}

}  // namespace

bool StartProgram(const CommandLine& command_line, const StartOptions& options,
                  ScopedHandle* process, unsigned long* error) {
  return StartProgram(command_line.CommandString(), options, process, error);
}

bool StartProgram(const std::wstring& command_line, const StartOptions& options,
                  ScopedHandle* process, unsigned long* error) {
  if (process) process->Close();
  if (error) *error = 0;

  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  if (options.set_show_state) {
    startup_info.dwFlags = STARTF_USESHOWWINDOW;
    startup_info.wShowWindow = options.start_hidden ? SW_HIDE : SW_SHOW;
  }

  // The program is named by its full path and started as named: never
  // looked for in the current folder, on PATH or in App Paths, and never
  // one of the names an unquoted path with spaces would also try.
  const std::wstring program = ProgramOf(command_line);
  if (!IsDriveAbsolutePath(program)) {
    if (error) *error = ERROR_BAD_PATHNAME;
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  // The system folder as the current folder: the caller's may be anywhere,
  // and the program may look there first.
  wchar_t system_dir[MAX_PATH] = {};
  const UINT system_dir_length = GetSystemDirectoryW(system_dir, MAX_PATH);
  const wchar_t* current_dir =
      system_dir_length && system_dir_length < MAX_PATH ? system_dir : nullptr;

  // CreateProcessW may write into the command line.
  std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
  buffer.push_back(L'\0');

  PROCESS_INFORMATION process_info = {};
  if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      current_dir, &startup_info, &process_info)) {
    const DWORD failure = GetLastError();
    if (error) *error = failure;
    SetLastError(failure);
    return false;
  }
  CloseHandle(process_info.hThread);
  ScopedHandle started(process_info.hProcess);

  if (options.wait) WaitForSingleObject(started.get(), options.wait_ms);

  if (process) process->Reset(started.Release());
  return true;
}

std::string LaunchFailureText(const std::wstring& command_line, unsigned long error) {
  return "CreateProcess( " + WideToUTF8(command_line) +
         " ) failed with error : " + std::to_string(error);
}

bool StartProgramLogged(const PostSite& from, const CommandLine& command_line,
                        const StartOptions& options, ScopedHandle* process) {
  unsigned long error = 0;
  if (StartProgram(command_line, options, process, &error)) return true;
  if (LOG_IS_ON(WARNING)) {
    logging::LogMessage(from.file_name, from.line_number, logging::LOG_WARNING).stream()
        << LaunchFailureText(command_line.CommandString(), error);
  }
  return false;
}

}  // namespace base
