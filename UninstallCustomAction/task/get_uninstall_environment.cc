#include "UninstallCustomAction/task/get_uninstall_environment.h"

#include <windows.h>

#include <string>

#include "TarnelSetup/product_registry.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/uninstall_manifest.h"
#include "UninstallCustomAction/task/install_folder_check.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/reg_key.h"

REGISTER_TASK_CLASS(uninstall::GetUninstallEnvironment, "GetUninstallEnvironment");

namespace uninstall {

namespace {

const wchar_t kManifestName[] = L"Uninstall.xml";

const char kNewSetup[] = "NewSetup";

// The root's name as the log lines spell it.
const char kRootName[] = "HKEY_LOCAL_MACHIN\\";

void NoInstallation() {
  SetupContext::GetInstance()->SetString(SetupContextKeys::kNeedUninstall,
                                         SetupContextKeys::kFalse);
}

// The installation is there but cannot be removed: nothing is removed, and
// the run ends as failed, not as "nothing installed".
void CannotRemove(const char* why) {
  NoInstallation();
  SetupContext::GetInstance()->SetString(SetupContextKeys::kRemovalFailure, why);
}

// Whether the manifest's backup copy, kept under the uninstaller's temporary
// folder in a folder named after the installed version, exists. Nothing of
// this lookup is logged but its final miss.
bool BackupManifestExists() {
  std::wstring backup;
  if (!uninstall::GetBackupManifestPath(&backup)) return false;
  if (!base::PathExists(backup)) {
    LOG(INFO) << "Uninstall.xml backup path not exists";
    return false;
  }
  return true;
}

}  // namespace

void GetUninstallEnvironment::Run(task_object::RuntimeObject* /*object*/) {
  SetupContext* context = SetupContext::GetInstance();

  base::RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, ProductRegistry::kProductKey, KEY_QUERY_VALUE) !=
      ERROR_SUCCESS) {
    NoInstallation();
    LOG(INFO) << kRootName << ProductRegistry::kProductKey << " open fail";
    return;
  }
  std::wstring install_path;
  if (key.ReadValue(ProductRegistry::kInstallValue, &install_path) != ERROR_SUCCESS) {
    NoInstallation();
    LOG(INFO) << kRootName << ProductRegistry::kProductKey << " read fail";
    return;
  }
  if (install_path.empty()) {
    NoInstallation();
    LOG(INFO) << "install path empty";
    return;
  }
  // Everything the removal does stays inside this folder: a value that
  // would put a whole drive or a system folder in scope is no installation.
  if (!CanBeInstallFolder(install_path)) {
    CannotRemove("install path refused");
    SetupContext::GetInstance()->SetString(SetupContextKeys::kInstallPathRefused,
                                           SetupContextKeys::kTrue);
    LOG(ERROR) << "install path refused, not an installation folder : " << install_path;
    return;
  }
  // Any kind of object at the path will do.
  if (!base::PathExists(install_path)) {
    NoInstallation();
    LOG(INFO) << "install path not exists";
    return;
  }
  // From here on the installation is there: whatever stops its removal is
  // a failure.
  if (!base::PathExists(base::JoinPath(install_path, kManifestName))) {
    // Stays so unless the backup is found and the rest succeeds.
    NoInstallation();
    LOG(INFO) << "Uninstall.xml path not exists";
    if (!BackupManifestExists()) {
      CannotRemove("no uninstall manifest, neither beside the product nor its backup");
      return;
    }
  }

  std::wstring version;
  if (key.ReadValue(ProductRegistry::kVersionValue, &version) != ERROR_SUCCESS) {
    CannotRemove("the product's version cannot be read");
    LOG(INFO) << kRootName << ProductRegistry::kProductKey << " version read fail";
    return;
  }
  if (version.empty()) {
    CannotRemove("the product's version is empty");
    LOG(INFO) << "version empty";
    return;
  }

  // The report names "rversion" when there is one, even an empty one.
  std::wstring report_version;
  if (key.ReadValue(ProductRegistry::kReportVersionValue, &report_version) != ERROR_SUCCESS) {
    report_version = version;
  }
  context->SetWString(SetupContextKeys::kPreviousVersion, version);
  context->SetWString(SetupContextKeys::kUninstallReportVersion, report_version);
  context->SetString(SetupContextKeys::kPreviousInstallType, kNewSetup);
  // Exactly as read: readers that need a clean folder normalise it.
  context->SetWString(SetupContextKeys::kPreviousInstallPath, install_path);
  context->SetString(SetupContextKeys::kNeedUninstall, SetupContextKeys::kTrue);
}

}  // namespace uninstall
