#include "TarnelSetup/uninstall/delete_files.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/temp_folders.h"
#include "TarnelSetup/uninstall/manifest_scope.h"
#include "TarnelSetup/uninstall/remove_files.h"
#include "TarnelSetup/uninstall/uninstall_manifest.h"
#include "TarnelSetup/uninstall/waiting_launcher.h"
#include "TarnelSetup/user_path.h"
#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/os_version.h"
#include "base/process_launch.h"
#include "base/reg_key.h"
#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"

REGISTER_TASK_CLASS(uninstall::DeleteFiles, "DeleteFiles");

namespace uninstall {

namespace {

const char kNewSetup[] = "NewSetup";

const wchar_t kRegistrationTool[] = L"regsvr32.exe";

// How long one unregistration may take. The module's file is deleted right
// after, so the registration tool must be done with it first; a tool that
// hangs must not hold up the rest of the uninstall.
const DWORD kUnregisterTimeoutMs = 10000;

// The packaged shell extension of Windows 11. Classes are read from the
// machine's own (HKEY_CLASSES_ROOT merges in the user's, which the user
// writes).
const wchar_t kMachineClassesKey[] = L"Software\\Classes\\";
const wchar_t kPackagedClassIndexKey[] =
    L"PackagedCom\\ClassIndex\\{CC19E147-7757-483C-B27F-3D81BCEB38F1}";
// Below the system folder; started without the user's profile script and
// without asking anything.
const wchar_t kPowerShell[] = L"WindowsPowerShell\\v1.0\\powershell.exe";
const wchar_t kRemovePackageCommand[] =
    L"Get-AppxPackage -Name 'KivoExtension*' | Remove-AppxPackage";
const DWORD kFirstPackagedExtensionBuild = 22000;

// The classic context-menu extension.
const wchar_t kContextMenuHandlerKey[] =
    L"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\NTKivoShellExt";
const wchar_t kShellExtensionClassId[] = L"{BB4CB47C-6258-4502-AC4C-AFA73AFB4319}";
const DWORD kHandlerValueBytes = 511;
const wchar_t kShellExtension32[] = L"kivo_shell_extension_32.dll";
const wchar_t kShellExtension64[] = L"kivo_shell_extension_64.dll";

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValue[] = L"KivoNT";
const wchar_t kUserClassesKey[] = L"SOFTWARE\\Classes";
const wchar_t kUserClassesSubkey[] = L"Norvane";
const wchar_t kProductKey[] = L"SOFTWARE\\Norvane\\Kivo";
const wchar_t kInstallValue[] = L"Install";

const wchar_t kShortcutName[] = L"Kivo.lnk";
const wchar_t kQuickLaunchFolder[] = L"Microsoft\\Internet Explorer\\Quick Launch";

// Starts |command_line| hidden, not waited for. A failed start is logged and
// counted.
void LaunchHidden(const base::CommandLine& command_line, RemovalRecord* record) {
  base::StartOptions options;
  options.start_hidden = true;
  if (!base::StartProgramLogged(FROM_HERE, command_line, options)) record->NoteProgramFailed();
}

// Runs the registration tool hidden with "/s /u |module|" and waits for it,
// up to kUnregisterTimeoutMs. A failed launch, a tool still running after
// the wait and a tool that reports a failure are logged and counted; none
// stops the removal.
void Unregister(const std::wstring& registration_tool, const std::wstring& module,
                RemovalRecord* record) {
  base::CommandLine command_line(registration_tool);
  command_line.AddArgument(L"/s");
  command_line.AddArgument(L"/u");
  command_line.AddArgument(module);
  base::StartOptions options;
  options.start_hidden = true;
  base::ScopedHandle process;
  if (!base::StartProgramLogged(FROM_HERE, command_line, options, &process)) {
    record->NoteProgramFailed();
    return;
  }
  if (WaitForSingleObject(process.get(), kUnregisterTimeoutMs) != WAIT_OBJECT_0) {
    LOG(WARNING) << "unregistration did not end within " << kUnregisterTimeoutMs
                 << " ms : " << module;
    record->NoteProgramFailed();
    return;
  }
  DWORD exit_code = 0;
  if (GetExitCodeProcess(process.get(), &exit_code) && exit_code != 0) {
    LOG(WARNING) << "unregistration ended with " << exit_code << " : " << module;
    record->NoteProgramFailed();
  }
}

// The "Regsvr" entries: COM servers are unregistered (each waited for, as
// its file goes later in this task) and uninstallers started with their
// argument, not waited for.
void RunModuleEntries(const UninstallManifest& manifest, ManifestScope* scope,
                      const std::wstring& registration_tool,
                      const std::string& previous_install_path, const std::string& common_files,
                      RemovalRecord* record) {
  manifest.ForEachModule([&](const ManifestModule& module) {
    if (!scope->AllowsModuleMacros(module, previous_install_path, common_files)) return;
    const std::wstring path =
        base::UTF8ToWide(ExpandPathMacros(module.path, previous_install_path, common_files));
    if (module.type == ManifestModule::kDll) {
      if (scope->AllowsModulePath(module, path)) Unregister(registration_tool, path, record);
      return;
    }
    base::CommandLine command_line(path);
    if (!scope->AllowsModulePath(module, command_line.GetProgram())) return;
    if (!scope->AllowsProgramRun(command_line.GetProgram())) return;
    command_line.AddArgument(base::UTF8ToWide(module.uninstall_arg));
    LaunchHidden(command_line, record);
  });
}

// The version the system really runs: GetVersionExW stops at the version
// the executable's manifest names.
bool RunsPackagedExtensionWindows() {
  const base::OSVersionNumbers& version = base::GetRealOSVersionNumbers();
  if (!version.known) return false;
  if (version.major > 10) return true;
  return version.major == 10 && version.minor == 0 && version.build >= kFirstPackagedExtensionBuild;
}

bool MachineClassKeyExists(const wchar_t* class_key, base::RegKey* key) {
  const std::wstring path = std::wstring(kMachineClassesKey) + class_key;
  return key->Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

void RemovePackagedShellExtension(const std::wstring& system_dir, RemovalRecord* record) {
  if (!RunsPackagedExtensionWindows()) return;
  base::RegKey key;
  if (!MachineClassKeyExists(kPackagedClassIndexKey, &key)) return;
  if (system_dir.empty()) return;
  base::CommandLine command_line(base::JoinPath(system_dir, kPowerShell));
  command_line.AddArgument(L"-NoProfile");
  command_line.AddArgument(L"-NonInteractive");
  command_line.AddArgument(L"-Command");
  command_line.AddArgument(kRemovePackageCommand);
  LaunchHidden(command_line, record);
}

bool ContextMenuHandlerRegistered() {
  base::RegKey key;
  if (!MachineClassKeyExists(kContextMenuHandlerKey, &key)) return false;
  // At most 511 bytes: an odd count leaves the last unit out.
  std::wstring value;
  DWORD type = REG_NONE;
  return key.ReadRawString(nullptr, kHandlerValueBytes, &value, &type) == ERROR_SUCCESS &&
         type == REG_SZ && value == kShellExtensionClassId;
}

void RemoveContextMenuShellExtension(const std::wstring& install_dir,
                                     const std::wstring& registration_tool, RemovalRecord* record) {
  if (!ContextMenuHandlerRegistered()) return;
  const std::wstring dll_32 = base::JoinPath(install_dir, kShellExtension32);
  const std::wstring dll_64 = base::JoinPath(install_dir, kShellExtension64);
  if (!base::PathExists(dll_32) || !base::PathExists(dll_64)) {
    LOG(ERROR) << "kivo shell path not exist.";
    return;
  }
  Unregister(registration_tool, dll_32, record);
  Unregister(registration_tool, dll_64, record);
}

void RemoveRegistryEntries(const UninstallManifest& manifest, const ManifestScope& scope,
                           RemovalRecord* record) {
  manifest.ForEachKey([&](const ManifestKey& entry) {
    if (!scope.AllowsKey(entry)) return;
    base::RegKey key;
    if (key.Open(entry.root, entry.sub_key_wide.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) {
      LOG(ERROR) << "open key:" << entry.root_key_name << "\\" << entry.sub_key << "failed";
      return;
    }
    manifest.ForEachValueName(entry, [&](const std::wstring& name) {
      if (RegDeleteValueW(key.Handle(), name.c_str()) == ERROR_SUCCESS)
        record->NoteRegistryRemoved();
    });
    record->NoteRegistryRemoved(base::RegKey::DeleteEmptyKeys(entry.root, entry.sub_key_wide));
  });
}

void DeleteValue(HKEY root, const wchar_t* subkey, const wchar_t* name, RemovalRecord* record) {
  base::RegKey key;
  if (key.Open(root, subkey, KEY_SET_VALUE) != ERROR_SUCCESS) return;
  if (RegDeleteValueW(key.Handle(), name) == ERROR_SUCCESS) record->NoteRegistryRemoved();
}

void RemoveFixedRegistryValues(RemovalRecord* record) {
  DeleteValue(HKEY_CURRENT_USER, kRunKey, kRunValue, record);
  base::RegKey classes;
  if (classes.Open(HKEY_CURRENT_USER, kUserClassesKey, KEY_WRITE) == ERROR_SUCCESS) {
    if (SHDeleteKeyW(classes.Handle(), kUserClassesSubkey) == ERROR_SUCCESS)
      record->NoteRegistryRemoved();
  }
  DeleteValue(HKEY_LOCAL_MACHINE, kProductKey, kInstallValue, record);
}

void RemoveShortcut(int folder_id, const wchar_t* relative_folder, RemovalRecord* record) {
  const std::wstring relative =
      relative_folder ? base::JoinPath(relative_folder, kShortcutName) : kShortcutName;
  setup::UserPath shortcut(folder_id, relative);
  if (!shortcut.HoldParents()) {
    if (!shortcut.refusal().empty()) record->NoteSkipped();
    return;
  }
  if (base::PathExists(shortcut.path())) DeletePathLogged(shortcut.path(), false);
}

void RemoveShortcuts(RemovalRecord* record) {
  RemoveShortcut(CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, record);
  RemoveShortcut(CSIDL_APPDATA, kQuickLaunchFolder, record);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}

// Chooses and creates the folder that files in use are moved into. Returns
// the chosen name even when it could not be created (possibly empty): the
// removal then falls back to renaming or deleting in place.
std::wstring MakeRemovalTempFolder(const std::wstring& install_dir) {
  std::wstring folder;
  // Made new, in one step, for administrators only: nobody can put anything
  // in it that the restart would then delete.
  if (!setup::MakeRemovalTempDir(install_dir, &folder)) {
    LOG(WARNING) << "Create remove file temp directory " << folder << " failed.";
    NOTREACHED();
    return folder;
  }
  SetupContext::GetInstance()->SetWString(SetupContextKeys::kDeleteFileTempPath, folder);
  return folder;
}

// Longest first, so that a folder's subfolders go before it; entries of
// equal length keep their order.
void RemoveListedDirs(const UninstallManifest& manifest, const ManifestScope& scope,
                      const std::wstring& aside_folder, RemovalRecord* record) {
  std::vector<std::wstring> dirs;
  manifest.ForEachDir([&](const std::wstring& path) { dirs.push_back(path); });
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::wstring& a, const std::wstring& b) {
    return a.size() > b.size();
  });
  for (const std::wstring& dir : dirs) {
    if (scope.AllowsDir(dir)) RemoveListedDir(dir, aside_folder, record);
  }
}

}  // namespace

void DeleteFiles::Run(task_object::RuntimeObject* /*object*/) {
  SetupContext* context = SetupContext::GetInstance();

  // As read for the manifest's macros, normalised for everything else.
  const std::wstring previous_install_path = setup::PreviousInstallPath();
  const std::wstring install_dir = setup::InstallDir();

  std::string install_type;
  const bool result = context->GetString(SetupContextKeys::kPreviousInstallType, &install_type);
  DCHECK(result);
  if (install_type != kNewSetup) return;

  wchar_t common_files[MAX_PATH] = {};
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common_files);
  DCHECK(hr == S_OK);

  wchar_t system_buffer[MAX_PATH] = {};
  const UINT system_dir_length = GetSystemDirectoryW(system_buffer, MAX_PATH);
  const std::wstring system_dir = system_dir_length < MAX_PATH
                                      ? std::wstring(system_buffer, system_dir_length)
                                      : std::wstring();
  const std::wstring registration_tool = base::JoinPath(system_dir, kRegistrationTool);

  std::wstring manifest_path;
  bool is_backup = false;
  LocateUninstallManifest(&manifest_path, &is_backup);
  UninstallManifest manifest;
  if (!manifest.Open(manifest_path)) {
    // The installation is there, but what it consists of is unknown:
    // nothing is removed, and the run has failed.
    context->SetString(SetupContextKeys::kRemovalFailure,
                       is_backup ? "the backup uninstall manifest cannot be used"
                                 : "the uninstall manifest cannot be used");
    return;
  }

  ManifestScope scope(install_dir, common_files, is_backup);
  RemovalRecord* record = RemovalRecord::ForRun();
  RunModuleEntries(manifest, &scope, registration_tool, base::WideToUTF8(previous_install_path),
                   base::WideToUTF8(common_files), record);
  RemovePackagedShellExtension(system_dir, record);
  RemoveContextMenuShellExtension(install_dir, registration_tool, record);
  RemoveRegistryEntries(manifest, scope, record);
  RemoveFixedRegistryValues(record);
  RemoveShortcuts(record);
  const std::wstring aside_folder = MakeRemovalTempFolder(install_dir);

  if (!manifest.HasFiles()) {
    record->NoteSkipped(scope.refused());
    return;
  }
  // A silent run's launcher waits for this process: its file cannot be
  // deleted, but it can leave the installation now.
  if (setup::IsSilentRun()) MoveWaitingLauncherAside(install_dir, record);
  manifest.ForEachFile([&](const std::wstring& path) {
    if (scope.AllowsFile(path)) RemoveListedFile(path, aside_folder, record);
  });

  RemoveMiniAppFolder(record);
  RemoveAppDataVersions(record);
  RemoveInstallVersions(L"resources\\app\\versions");
  RemoveInstallVersions(L"versions");

  if (!is_backup) DeletePathLogged(manifest_path, false);

  RemoveListedDirs(manifest, scope, aside_folder, record);
  record->NoteSkipped(scope.refused());
}

}  // namespace uninstall
