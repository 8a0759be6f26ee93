#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <windows.h>

#include <string>

#include "base/bound_task.h"
#include "base/scoped_handle.h"

namespace base {

class CommandLine;

struct StartOptions {
  // Return only after the started program has ended, or after |wait_ms|,
  // whichever comes first: a program that never ends must not hold us.
  bool wait = false;
  DWORD wait_ms = 10 * 60 * 1000;
  // Start with SW_HIDE instead of SW_SHOW.
  bool start_hidden = false;
  // False: no show state is passed at all (a STARTUPINFOW with only its
  // size set), and |start_hidden| is not looked at.
  bool set_show_state = true;
};

// Starts |command_line| (its CommandString) with the caller's environment,
// the system folder as its current folder, handles not inherited. The
// program (the first element) must be a full path ("X:\..."), and is started
// as named, never searched for; anything else fails with ERROR_BAD_PATHNAME.
// When |process| is given it receives the process handle. Returns false when
// the process could not be created, with the error in |error| when that is
// given; nothing is logged (LaunchFailureText is the line for it).
bool StartProgram(const CommandLine& command_line, const StartOptions& options,
                  ScopedHandle* process = nullptr, unsigned long* error = nullptr);

// The same for a command-line string written by the caller.
bool StartProgram(const std::wstring& command_line, const StartOptions& options,
                  ScopedHandle* process = nullptr, unsigned long* error = nullptr);

// StartProgram, and when the program cannot be started the line that says
// so (LaunchFailureText) at WARNING, written as from |from| (FROM_HERE): the
// log names the step that wanted the program. Returns whether it started.
bool StartProgramLogged(const PostSite& from, const CommandLine& command_line,
                        const StartOptions& options, ScopedHandle* process = nullptr);

// The line that says a program could not be started:
// "CreateProcess( <command line> ) failed with error : <error>", as UTF-8.
std::string LaunchFailureText(const std::wstring& command_line, unsigned long error);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
