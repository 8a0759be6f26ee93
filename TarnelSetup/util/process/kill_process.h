#ifndef TARNELSETUP_UTIL_PROCESS_KILL_PROCESS_H_
#define TARNELSETUP_UTIL_PROCESS_KILL_PROCESS_H_

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace setup {

// Terminates (exit code 0) every process whose executable file, in its long
// form, is called |exe_name| (ignoring case), wherever it lies. Does not wait
// for them to end. True when at least one was terminated.
bool KillProcessesByName(const std::wstring& exe_name);

// Terminates (exit code 0) every process listed as |exe_name| (ignoring case)
// whose executable lies under |directory| (base::IsUnderDirectory). Does not
// wait for them to end. True when at least one was terminated.
bool KillProcessesUnderDir(const std::wstring& exe_name, const std::wstring& directory);

// The same over |processes| (base::ListProcesses) instead of a snapshot of
// their own: a caller that ends several programs lists the processes once.
bool KillProcessesByName(const std::wstring& exe_name,
                         const std::vector<PROCESSENTRY32W>& processes);
bool KillProcessesUnderDir(const std::wstring& exe_name, const std::wstring& directory,
                           const std::vector<PROCESSENTRY32W>& processes);

}  // namespace setup

#endif  // TARNELSETUP_UTIL_PROCESS_KILL_PROCESS_H_
