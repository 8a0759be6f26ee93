// Starts a program and waits for it, keeping its full exit code (Wine passes
// only the low byte of a code to the Linux side).
//
//   run_wait.exe --status FILE [--cwd DIR] [--escapes] --cmdline TEXT
//   run_wait.exe --status FILE [--cwd DIR] -- PROGRAM [ARGS...]
//
// FILE is rewritten whole at each step: {"pid":N} once the program runs,
// then {"pid":N,"exit":CODE}; {"error":N} when it could not be started.
// --cmdline is used as the command line unchanged; after "--" the words are
// quoted as the product quotes them (CommandLineToArgvW reads them back).
#include <windows.h>

#include <string>

#include "base/command_line.h"
#include "tests/tools/tool_common.h"

int wmain(int argc, wchar_t** argv) {
  std::wstring status, cwd, cmdline;
  bool escapes = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--") {
      for (++i; i < argc; ++i)
        cmdline += (cmdline.empty() ? L"" : L" ") + base::CommandLine::QuoteArgument(argv[i]);
      break;
    } else if (arg == L"--escapes") {
      escapes = true;
    } else if (i + 1 < argc && arg == L"--status") {
      status = argv[++i];
    } else if (i + 1 < argc && arg == L"--cwd") {
      cwd = argv[++i];
    } else if (i + 1 < argc && arg == L"--cmdline") {
      cmdline = argv[++i];
    } else {
      cmdline.clear();
      break;
    }
  }
  if (status.empty() || cmdline.empty()) {
    tool::Complain(
        L"usage: run_wait.exe --status FILE [--cwd DIR] [--escapes] "
        L"(--cmdline TEXT | -- PROGRAM [ARGS...])");
    return 64;
  }
  if (escapes) cmdline = tool::Unescape(cmdline);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, &cmdline[0], nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
    DWORD error = GetLastError();
    tool::WriteFileAtomically(status, "{\"error\":" + tool::ToUtf8(tool::Decimal(error)) + "}");
    return 1;
  }
  std::string pid = tool::ToUtf8(tool::Decimal(info.dwProcessId));
  tool::WriteFileAtomically(status, "{\"pid\":" + pid + "}");
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  tool::WriteFileAtomically(
      status, "{\"pid\":" + pid + ",\"exit\":" + tool::ToUtf8(tool::Decimal(code)) + "}");
  return static_cast<int>(code);
}
