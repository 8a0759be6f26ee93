#include "TarnelSetup/setup_environment.h"

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/temp_folders.h"
#include "TarnelSetup/user_path.h"
#include "base/file_path_util.h"
#include "base/logging.h"

namespace setup {

namespace {

const wchar_t kLogFolder[] = L"Norvane\\Logs";
const wchar_t kSetupTempFolder[] = L"Norvane\\Kivo\\STemp";
const wchar_t kLogFileName[] = L"kivo_uninstall.log";

// Held from the check of the log's folder until the log is open, so that
// the file opened is the one in the folder that was checked.
UserPath* g_log_folder = nullptr;

// Refusals found before the log is open; written once it is.
std::vector<std::string>* g_early_warnings = nullptr;

void NoteEarlyWarning(const std::string& text) {
  if (text.empty()) return;
  if (!g_early_warnings) g_early_warnings = new std::vector<std::string>();
  g_early_warnings->push_back(text);
}

// Makes (AppData)\|relative| a folder, every level checked on the way.
// Nothing found there is ever deleted: a file at the name, or a link on the
// way, makes it unusable. Keeps |folder| holding the chain when it worked.
bool MakeUserFolder(UserPath* folder) {
  folder->set_log(false);
  if (folder->CreateFolder()) return true;
  NoteEarlyWarning(folder->refusal());
  return false;
}

}  // namespace

void InitEnvironmentPaths() {
  SetupContext* context = SetupContext::GetInstance();

  wchar_t buffer[MAX_PATH] = {};
  std::wstring appdata;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    appdata = buffer;
  context->SetWString(SetupContextKeys::kAppdataPath, appdata);

  // Published even when unusable (empty then): readers see where it would be.
  delete g_log_folder;
  g_log_folder = new UserPath(CSIDL_APPDATA, kLogFolder);
  if (MakeUserFolder(g_log_folder)) {
    context->SetWString(SetupContextKeys::kLogPath, g_log_folder->path());
  } else {
    context->SetWString(SetupContextKeys::kLogPath, std::wstring());
    delete g_log_folder;
    g_log_folder = nullptr;
  }

  UserPath setup_temp(CSIDL_APPDATA, kSetupTempFolder);
  std::wstring temp_path = setup_temp.path();
  if (!MakeUserFolder(&setup_temp)) {
    // Made by this process for itself alone, under the system's Temp.
    if (!MakeTempDirWithPrefix(L"kivo_setup_temp", &temp_path)) {
      // "创建windows的临时目录失败" (creating the Windows temporary folder failed)
      LOG(ERROR)
          << "\xb4\xb4\xbd\xa8windows\xb5\xc4\xc1\xd9\xca\xb1\xc4\xbf\xc2\xbc\xca\xa7\xb0\xdc";
      return;
    }
    context->SetInt(SetupContextKeys::kHasCreateWindowsTemp, 1);
  }
  context->SetWString(SetupContextKeys::kSetupTempPath, temp_path);

  wchar_t system_dir[MAX_PATH] = {};
  UINT len = GetSystemDirectoryW(system_dir, MAX_PATH);
  context->SetWString(SetupContextKeys::kSystemPath,
                      std::wstring(system_dir, len < MAX_PATH ? len : 0));
}

void InitLogFile(LogFallback fallback) {
  std::wstring log_path;
  SetupContext::GetInstance()->GetWString(SetupContextKeys::kLogPath, &log_path);
  bool open = false;
  if (!log_path.empty()) {
    open = logging::OpenLogDestination(base::JoinPath(log_path, kLogFileName),
                                       logging::LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG,
                                       logging::LOCK_LOG_FILE, logging::APPEND_TO_OLD_LOG_FILE);
  }
  // Open now: the folder may go its way.
  delete g_log_folder;
  g_log_folder = nullptr;

  if (!open) {
    wchar_t exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring working_folder = length && length < MAX_PATH
                                            ? base::GetParentPath(std::wstring(exe, length))
                                            : std::wstring();
    if (fallback == LogFallback::kBesideTheProgram && base::IsDriveAbsolutePath(working_folder)) {
      open = logging::OpenLogDestination(base::JoinPath(working_folder, kLogFileName),
                                         logging::LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG,
                                         logging::LOCK_LOG_FILE, logging::APPEND_TO_OLD_LOG_FILE);
    }
    if (!open) {
      logging::OpenLogDestination(std::wstring(), logging::LOG_ONLY_TO_SYSTEM_DEBUG_LOG,
                                  logging::LOCK_LOG_FILE, logging::APPEND_TO_OLD_LOG_FILE);
    }
  }
  logging::SetLogItems(true, true, true, true);

  if (g_early_warnings) {
    for (const std::string& text : *g_early_warnings) LOG(WARNING) << text;
    delete g_early_warnings;
    g_early_warnings = nullptr;
  }
}

}  // namespace setup
