/*
 * Starts and ends a child program through its process handle, and makes paths for the test's
 * temporary files and for rerunning this test program. Start builds and keeps a quoted command
 * line for messages and holds only the process handle. Wait and Terminate act on that handle, and
 * the destructor ends the child and closes the handle.
 */
#include "tests/support/child_process.h"

#include <windows.h>

#include <atomic>

#include "base/command_line.h"
#include "tests/support/test_files.h"

ChildProcess::~ChildProcess() {
  Terminate();
  if (process_) CloseHandle(process_);
}

bool ChildProcess::Start(const std::wstring& program, const std::vector<std::wstring>& args) {
  // Every piece is quoted so arguments with spaces stay whole. Because program is also passed as
  // the module name, CreateProcessW does not search PATH for it.
  command_line_ = base::CommandLine::QuoteArgument(program);
  for (const std::wstring& arg : args) {
    command_line_ += L" " + base::CommandLine::QuoteArgument(arg);
  }
  // CreateProcessW may write into its command-line buffer, so it gets a copy and command_line_
  // stays as built.
  std::wstring buffer = command_line_;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    last_error_ = GetLastError();
    return false;
  }
  // The thread handle is not needed; only the process handle is kept.
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  return true;
}

bool ChildProcess::Wait(DWORD timeout_ms, DWORD* exit_code) {
  // False when nothing was started or the wait timed out or failed; exit_code is left untouched
  // then.
  if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (exit_code) *exit_code = code;
  return true;
}

void ChildProcess::Terminate() {
  // Only a child still running is ended, with exit code 1. The wait of up to 5 s lets it finish
  // dying before the handle is closed.
  if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
}

std::wstring TempFilePath(const std::wstring& stem) {
  // Shared by all calls in the process, so each call gives a distinct name.
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns the length without the terminator, 0 on failure, or a larger size when
  // the buffer is too small. Both failure cases fall back to the current folder.
  std::wstring dir = (length > 0 && length <= MAX_PATH) ? std::wstring(temp, length) : L".\\";
  std::wstring path = dir + stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                      std::to_wstring(counter++);
  // Process ids come again: whatever an ended program of the same id left
  // under this name goes first.
  test_files::RemoveTree(path);
  return path;
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path cut at MAX_PATH gives an empty string rather than a truncated one.
  return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring ChildTestCommandLine(const std::wstring& test, const std::wstring& program) {
  // Disabled tests are run explicitly, so a child can run a test that the normal run skips.
  return base::CommandLine::QuoteArgument(program.empty() ? SelfPath() : program) +
         L" --gtest_also_run_disabled_tests --gtest_filter=" + test;
}
