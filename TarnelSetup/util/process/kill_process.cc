#include "TarnelSetup/util/process/kill_process.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>

#include "base/file_path_util.h"
#include "base/path_containment.h"
#include "base/process_list.h"
#include "base/scoped_handle.h"
#include "base/string_compare.h"

namespace setup {

namespace {

const DWORD kKillAccess =
    SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE;
const DWORD kMaxModules = 1024;

// The executable of |process|: the file of its first module.
bool GetExecutablePath(HANDLE process, std::wstring* path) {
  HMODULE modules[kMaxModules];
  DWORD needed = 0;
  if (!K32EnumProcessModules(process, modules, sizeof(modules), &needed) || needed == 0) {
    return false;
  }
  wchar_t file[MAX_PATH] = {};
  if (!K32GetModuleFileNameExW(process, modules[0], file, MAX_PATH)) return false;
  path->assign(file);
  return true;
}

}  // namespace

bool KillProcessesByName(const std::wstring& exe_name) {
  std::vector<PROCESSENTRY32W> processes;
  base::ListProcesses(&processes);
  return KillProcessesByName(exe_name, processes);
}

bool KillProcessesUnderDir(const std::wstring& exe_name, const std::wstring& directory) {
  std::vector<PROCESSENTRY32W> processes;
  base::ListProcesses(&processes);
  return KillProcessesUnderDir(exe_name, directory, processes);
}

bool KillProcessesByName(const std::wstring& exe_name,
                         const std::vector<PROCESSENTRY32W>& processes) {
  bool terminated = false;
  for (const PROCESSENTRY32W& entry : processes) {
    // The listed name is how the program was started, which may be a short
    // name: the executable's own long name decides. Only a short name can
    // differ from its long form, and the names the system makes short hold
    // a "~"; any other listed name is the long name already, and a process
    // listed under another one is not looked at (opening every process on
    // the machine, twice per run, is most of this step's time).
    if (!base::EqualsIgnoringCase(entry.szExeFile, exe_name) &&
        std::wcschr(entry.szExeFile, L'~') == nullptr) {
      continue;
    }
    base::ScopedHandle process(OpenProcess(kKillAccess, FALSE, entry.th32ProcessID));
    if (!process.IsValid()) continue;
    std::wstring executable;
    if (!GetExecutablePath(process.get(), &executable)) continue;
    wchar_t long_path[MAX_PATH] = {};
    const DWORD length = GetLongPathNameW(executable.c_str(), long_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) long_path[0] = L'\0';
    if (!base::EqualsIgnoringCase(base::GetFileName(long_path), exe_name)) continue;
    if (TerminateProcess(process.get(), 0)) terminated = true;
  }
  return terminated;
}

bool KillProcessesUnderDir(const std::wstring& exe_name, const std::wstring& directory,
                           const std::vector<PROCESSENTRY32W>& processes) {
  bool terminated = false;
  for (const PROCESSENTRY32W& entry : processes) {
    if (!base::EqualsIgnoringCase(entry.szExeFile, exe_name)) continue;
    base::ScopedHandle process(OpenProcess(kKillAccess, FALSE, entry.th32ProcessID));
    if (!process.IsValid()) continue;
    std::wstring executable;
    if (!GetExecutablePath(process.get(), &executable)) continue;
    if (!base::IsUnderDirectory(directory, executable)) continue;
    if (TerminateProcess(process.get(), 0)) terminated = true;
  }
  return terminated;
}

}  // namespace setup
