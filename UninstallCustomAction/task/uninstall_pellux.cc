/*
 * Removes Pellux if it is present. The task reads the PelluxPath value from Pellux.exe's App Paths
 * key under HKEY_LOCAL_MACHINE and joins uninst.exe to that folder. If the file exists, it starts
 * the file with /S. Nothing is logged when the key or value is absent, and a warning is logged
 * when the uninstaller file is missing. If the start fails, the run's removal record notes a
 * program failure.
 */
#include "UninstallCustomAction/task/uninstall_pellux.h"

#include <windows.h>

#include <string>

#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_launch.h"
#include "base/reg_key.h"

// The string is the name under which the task class is registered.
REGISTER_TASK_CLASS(uninstall::UninstallPellux, "UninstallPellux");

namespace uninstall {

const wchar_t UninstallPellux::kAppPathsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pellux.exe";
const wchar_t UninstallPellux::kPathValueName[] = L"PelluxPath";
const wchar_t UninstallPellux::kUninstallerName[] = L"uninst.exe";
const wchar_t UninstallPellux::kSilentArgument[] = L"/S";

void UninstallPellux::Run(task_object::RuntimeObject* /*object*/) {
  // No key or no value: Pellux is not installed, which is not worth a line.
  base::RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_READ) != ERROR_SUCCESS) return;
  std::wstring pellux_path;
  if (key.ReadValue(kPathValueName, &pellux_path) != ERROR_SUCCESS) return;

  // The registry value is taken as the folder, and the uninstaller name is appended to it.
  const std::wstring uninstaller = base::JoinPath(pellux_path, kUninstallerName);
  if (!base::PathExists(uninstaller)) {
    LOG(WARNING) << "uninst.exe not exist.";
    return;
  }
  base::CommandLine command_line(uninstaller);
  command_line.AddArgument(kSilentArgument);
  // Not waited for: the uninstaller goes on by itself.
  if (!base::StartProgramLogged(FROM_HERE, command_line, base::StartOptions()))
    uninstall::RemovalRecord::ForRun()->NoteProgramFailed();
}

}  // namespace uninstall
