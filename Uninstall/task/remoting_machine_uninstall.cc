#include "Uninstall/task/remoting_machine_uninstall.h"

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_launch.h"
#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"

REGISTER_TASK_CLASS(uninstall::RemotingMachineUninstall, "RemotingMachineUninstall");

namespace uninstall {

namespace {

const wchar_t kVersionsFolder[] = L"versions";
const wchar_t kVersionsConfig[] = L"config.json";
const char kCurrentVersionMember[] = "curVersion";
// Below the version folder.
const wchar_t kInstallerRelativePath[] = L"resources\\app\\kremoting_installer.exe";

// Begins with the quote that closes the installer's path.
const wchar_t kUninstallSwitches[] = L"\" --mode=uninstall --machine-uninstall";
const wchar_t kRequestorPidSwitch[] = L" --requestor-pid=";
const wchar_t kInstallRootSwitch[] = L" --kivo-install-root=";

const DWORD kReadBlockBytes = 64 * 1024;
// A real config is a few bytes; a larger one is not a usable version file.
const size_t kMaxConfigBytes = 1024 * 1024;

// The whole file as bytes. False, with the system's error in |error|, when
// it cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string* contents, DWORD* error) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    *error = GetLastError();
    return false;
  }
  contents->clear();
  std::vector<char> block(kReadBlockBytes);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), block.data(), kReadBlockBytes, &read, nullptr)) {
      *error = GetLastError();
      return false;
    }
    if (read == 0) return true;
    contents->append(block.data(), read);
    if (contents->size() > kMaxConfigBytes) return true;  // enough to refuse it
  }
}

// The version folder named by the config text, or false when the text does
// not name a usable one. The name becomes one component of a path and part
// of a command line, so anything that could leave the versions folder (or cut
// the path short) is refused.
bool ParseCurrentVersion(const std::string& text, std::string* version) {
  if (text.size() > kMaxConfigBytes) return false;
  const nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
  if (config.is_discarded() || !config.is_object()) return false;
  const auto member = config.find(kCurrentVersionMember);
  if (member == config.end()) return false;
  const std::string* value = member->get_ptr<const nlohmann::json::string_t*>();
  if (!value || value->empty()) return false;
  if (value->find_first_of(std::string("\\/:\0", 4)) != std::string::npos) return false;
  if (*value == "." || *value == "..") return false;
  *version = *value;
  return true;
}

}  // namespace

const wchar_t RemotingMachineUninstall::kServiceName[] = L"KRemotingSvc";

void RemotingMachineUninstall::Run(task_object::RuntimeObject* /*object*/) {
  SetupContext* context = SetupContext::GetInstance();
  // As the lookup stored it: the installer is handed this spelling.
  const std::wstring root = setup::PreviousInstallPath();
  if (root.empty()) {
    LOG(ERROR) << "RemotingMachineUninstall: previous install path unavailable";
    context->SetString(SetupContextKeys::kRemotingMachineUninstallResult,
                       SetupContextKeys::kResultSuccess);
    return;
  }

  const ServicePresence presence = QueryRemotingServicePresence();
  LOG(INFO) << "RemotingMachineUninstall: begin, root=" << root
            << ", service_presence=" << static_cast<int>(presence);
  switch (presence) {
    case kServiceUnknown:
      LOG(ERROR) << "RemotingMachineUninstall: service status unknown; skip optional cleanup";
      break;
    case kServiceAbsent:
      LOG(INFO) << "RemotingMachineUninstall: service absent; no cleanup required";
      break;
    case kServicePresent: {
      std::wstring installer;
      if (!ResolveHostInstaller(root, &installer)) {
        LOG(ERROR) << "RemotingMachineUninstall: installer unavailable; continue Kivo uninstall";
        uninstall::RemovalRecord::ForRun()->NoteProgramFailed();
      } else if (!LaunchHostInstaller(installer, root)) {
        LOG(ERROR) << "RemotingMachineUninstall: machine cleanup failed; continue Kivo uninstall";
        uninstall::RemovalRecord::ForRun()->NoteProgramFailed();
      }
      break;
    }
  }
  // Optional cleanup: the uninstall goes on whatever happened above.
  context->SetString(SetupContextKeys::kRemotingMachineUninstallResult,
                     SetupContextKeys::kResultSuccess);
}

// static
RemotingMachineUninstall::ServicePresence RemotingMachineUninstall::QueryRemotingServicePresence() {
  base::ScopedServiceHandle manager(
      OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT));
  if (!manager.get()) {
    LOG(ERROR) << "RemotingMachineUninstall: OpenSCManager failed, error=" << GetLastError();
    return kServiceUnknown;
  }
  // Only whether it exists matters, not its state.
  base::ScopedServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  if (service.get()) return kServicePresent;
  const DWORD error = GetLastError();
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) return kServiceAbsent;
  LOG(ERROR) << "RemotingMachineUninstall: query service failed, error=" << error;
  return kServiceUnknown;
}

// static
bool RemotingMachineUninstall::ResolveHostInstaller(const std::wstring& root,
                                                    std::wstring* installer_path) {
  const std::wstring versions = base::JoinPath(root, kVersionsFolder);
  const std::wstring config_path = base::JoinPath(versions, kVersionsConfig);
  std::string text;
  DWORD error = 0;
  if (!ReadWholeFile(config_path, &text, &error)) {
    LOG(ERROR) << "RemotingMachineUninstall: read versions config failed, path=" << config_path
               << ", error=" << error;
    return false;
  }
  std::string version;
  if (!ParseCurrentVersion(text, &version)) {
    LOG(ERROR) << "RemotingMachineUninstall: invalid curVersion, path=" << config_path;
    return false;
  }
  *installer_path =
      base::JoinPath(base::JoinPath(versions, base::UTF8ToWide(version)), kInstallerRelativePath);
  if (base::PathExists(*installer_path)) {
    LOG(INFO) << "RemotingMachineUninstall: current HostInstaller resolved, "
              << "version=" << version << ", path=" << *installer_path;
    return true;
  }
  error = GetLastError();
  LOG(ERROR) << "RemotingMachineUninstall: current HostInstaller missing, version=" << version
             << ", path=" << *installer_path << ", error=" << error;
  return false;
}

// static
bool RemotingMachineUninstall::LaunchHostInstaller(const std::wstring& installer_path,
                                                   const std::wstring& root) {
  const DWORD pid = GetCurrentProcessId();
  std::wstring command_line = L"\"" + installer_path + kUninstallSwitches;
  command_line += kRequestorPidSwitch + std::to_wstring(pid);
  // Quoted so that the receiver's CommandLineToArgvW reads the root back as
  // it is: a drive root's backslash is doubled before the closing quote
  // ("C:\\"), which it would otherwise escape.
  std::wstring quoted_root = base::CommandLine::QuoteArgument(base::NormalizePath(root));
  if (quoted_root[0] != L'"') quoted_root = L"\"" + quoted_root + L"\"";
  command_line += kInstallRootSwitch + quoted_root;

  LOG(INFO) << "RemotingMachineUninstall: launch HostInstaller, executable=" << installer_path
            << ", root=" << root << ", requestor_pid=" << pid;

  // Not waited for by the launch: the wait below is bounded and looked at.
  base::StartOptions options;
  options.set_show_state = false;
  base::ScopedHandle process;
  unsigned long launch_error = 0;
  if (!base::StartProgram(command_line, options, &process, &launch_error)) {
    LOG(ERROR) << "RemotingMachineUninstall: launch HostInstaller failed, error=" << launch_error;
    return false;
  }

  const DWORD wait = WaitForSingleObject(process.get(), kInstallerWaitMs);
  DWORD wait_error = 0;
  DWORD exit_code = kNoExitCode;
  DWORD exit_error = 0;
  if (wait == WAIT_FAILED) {
    wait_error = GetLastError();
  } else if (wait == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) {
      exit_code = code;
    } else {
      exit_error = GetLastError();
    }
  }
  // On a time-out the installer is left to finish on its own.

  if (wait == WAIT_OBJECT_0 && exit_error == 0 && exit_code == 0) {
    LOG(INFO) << "RemotingMachineUninstall: HostInstaller completed successfully";
    return true;
  }
  LOG(ERROR) << "RemotingMachineUninstall: HostInstaller failed, wait=" << wait
             << ", wait_error=" << wait_error << ", exit=" << exit_code
             << ", exit_error=" << exit_error;
  return false;
}

}  // namespace uninstall
