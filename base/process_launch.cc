#include "base/process_launch.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"

namespace base {

static_assert(sizeof(STARTUPINFOW) == 68, "STARTUPINFOW of the 32-bit program");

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

  // CreateProcessW may write into the command line.
  std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
  buffer.push_back(L'\0');

  PROCESS_INFORMATION process_info = {};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup_info, &process_info)) {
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

}  // namespace base
