#include "TarnelSetup/uninstall/clear_install_dir.h"

#include <windows.h>

#include <shlobj.h>

#include <string>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/product_registry.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/remove_files.h"
#include "TarnelSetup/user_path.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/reg_key.h"

REGISTER_TASK_CLASS(uninstall::ClearInstallDir, "ClearInstallDir");

namespace uninstall {

namespace {

// One browser plug-in: deleted when present, else registered for deletion at
// the next restart. True when it is gone now (or was never there).
bool RemovePlugin(const std::wstring& path, const char* name, RemovalRecord* record) {
  if (!base::PathExists(path)) return true;
  LOG(INFO) << name << " file Exists";
  if (base::DeletePath(path, false)) return true;
  // Said only when the restart will take it (else the failed call is logged).
  if (ScheduleDeleteAtRestart(path, record))
    LOG(INFO) << "delete " << name << " file failed, delete after reboot";
  return false;
}

// A stray msimg32.dll in a fresh install directory: deleted, or renamed out
// of the way (msimg32<ticks>.dll) so it can no longer be loaded in its place.
void RemoveStrayMsimg32(const std::wstring& new_dir) {
  const std::wstring path = base::JoinPath(new_dir, L"Bin\\msimg32.dll");
  if (!base::PathExists(path)) return;
  LOG(INFO) << "msimg32.dll Exists";
  if (base::DeletePath(path, false)) return;
  LOG(INFO) << "delete msimg32.dll failed";
  const std::wstring aside = base::JoinPath(
      new_dir,
      L"Bin\\msimg32" + std::to_wstring(static_cast<unsigned long>(GetTickCount())) + L".dll");
  if (MoveFileW(path.c_str(), aside.c_str())) return;
  LOG(INFO) << "move msimg32.dll to " << aside << " failed";
  MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

// The stale "oversion" value of the product key. The key is only opened: by
// now the manifest may have removed it, and it must not come back empty.
// When that value was all the manifest left of the key, the key goes too,
// as the manifest's own removal would have pruned it.
void RemoveStaleVersionValue(RemovalRecord* record) {
  {
    base::RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, ProductRegistry::kProductKey,
                 KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) {
      return;
    }
    if (!key.HasValue(ProductRegistry::kStaleVersionValue)) return;
    if (RegDeleteValueW(key.Handle(), ProductRegistry::kStaleVersionValue) != ERROR_SUCCESS) {
      LOG(INFO) << "delete value oversion failed";
      return;
    }
    record->NoteRegistryRemoved();
  }
  // The product key, then the maker's, while each is empty.
  record->NoteRegistryRemoved(
      base::RegKey::DeleteEmptyKeys(HKEY_LOCAL_MACHINE, ProductRegistry::kProductKey));
}

// A folder under the user's application data, deleted with all it holds
// when it is there; |must_be_folder| skips anything else at its name.
void RemoveUserFolder(const wchar_t* relative, bool must_be_folder, RemovalRecord* record) {
  setup::UserPath folder(CSIDL_APPDATA, relative);
  if (!folder.HoldParents()) {
    if (!folder.refusal().empty()) record->NoteSkipped();
    return;
  }
  const bool there =
      must_be_folder ? base::DirectoryExists(folder.path()) : base::PathExists(folder.path());
  if (there) base::DeletePath(folder.path(), true);
}

// A plug-in in the user's Chrome folder (see RemovePlugin).
void RemoveUserPlugin(const wchar_t* file_name, const char* name, RemovalRecord* record) {
  setup::UserPath plugin(CSIDL_LOCAL_APPDATA,
                         std::wstring(L"Google\\Chrome\\Application\\plugins\\") + file_name);
  if (!plugin.HoldParents()) {
    if (!plugin.refusal().empty()) record->NoteSkipped();
    return;
  }
  RemovePlugin(plugin.path(), name, record);
}

}  // namespace

void ClearInstallDir::Run(task_object::RuntimeObject* /*object*/) {
  // Every base folder may be unknown; a step is then skipped rather than run
  // on a bare relative name, which would resolve against the current folder.
  // The user's folders come through setup::UserPath, which skips a step
  // whose path passes through a link.
  const std::wstring common_files = setup::UserPath::KnownFolder(CSIDL_PROGRAM_FILES_COMMON);
  RemovalRecord* record = RemovalRecord::ForRun();

  RemoveUserFolder(L"Norvane\\Kivo\\AUTemp", true, record);
  RemoveUserFolder(L"Norvane\\Kivo\\PluginCommon", true, record);

  const std::wstring previous_dir = setup::InstallDir();
  // Nothing of this system writes "InstallPath": normally empty.
  const std::wstring new_dir = setup::InstallDir(SetupContextKeys::kInstallPath);

  RemoveUserFolder(L"Norvane\\Kivo\\KivoCloud", false, record);
  if (!previous_dir.empty()) {
    const std::wstring cloud_dll = base::JoinPath(previous_dir, L"Bin\\KivoCloud.dll");
    if (base::PathExists(cloud_dll)) base::DeletePath(cloud_dll, false);
  }

  if (!new_dir.empty()) {
    const std::wstring pubno = base::JoinPath(new_dir, L"pubno");
    if (base::PathExists(pubno)) base::DeletePath(pubno, false);
    RemoveStrayMsimg32(new_dir);
  }

  if (!previous_dir.empty()) {
    base::DeletePath(base::JoinPath(previous_dir, L"Plugin\\Com.Norvane.RovIrad"), true);
  }

  RemoveUserPlugin(L"npactivex.dll", "npactivex.dll", record);
  RemoveUserPlugin(L"npchrome.dll", "npchrome.dll", record);

  if (!common_files.empty()) {
    // Its folder may hold other things of the maker's; it stays.
    RemovePlugin(base::JoinPath(common_files, L"Norvane\\Npchrome\\npchrome.dll"), "npchrome.dll",
                 record);

    const std::wstring npkscall_dir = base::JoinPath(common_files, L"Norvane\\npkscall");
    const std::wstring npkscall = base::JoinPath(npkscall_dir, L"npkscall.dll");
    const bool had_npkscall = base::PathExists(npkscall);
    if (RemovePlugin(npkscall, "npkscall.dll", record)) {
      if (had_npkscall) base::DeletePath(npkscall_dir, false);  // only when empty
    } else {
      // Registered after the file, so at restart the folder is empty when its
      // turn comes (a folder still holding other files simply stays).
      ScheduleDeleteAtRestart(npkscall_dir, record);
    }
  }

  RemoveStaleVersionValue(record);

  if (!previous_dir.empty()) {
    base::DeletePath(base::JoinPath(previous_dir, L"Bin\\ZIRUZ"), true);
    base::RemoveEmptyFolder(base::JoinPath(previous_dir, L"Bin"));  // only when empty

    base::DeletePath(base::JoinPath(previous_dir, L"Plugin\\Com.Norvane.Krel"), true);
    base::DeletePath(base::JoinPath(previous_dir, L"Plugin\\Com.Norvane.AudioVideo"), true);
    base::RemoveEmptyFolder(base::JoinPath(previous_dir, L"Plugin"));  // only when empty
  }
}

}  // namespace uninstall
