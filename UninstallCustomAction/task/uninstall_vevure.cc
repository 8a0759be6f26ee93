#include "UninstallCustomAction/task/uninstall_vevure.h"

#include <windows.h>

#include <shlwapi.h>

#include <string>

#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_launch.h"
#include "base/reg_key.h"

REGISTER_TASK_CLASS(uninstall::UninstallVevuRe, "UninstallVevuRe");

namespace uninstall {

namespace {

// Bytes read of the LocalServer32 value: 129 characters and the terminator.
const DWORD kServerValueBytes = 260;
// Bytes read of a class id value: 39 characters.
const DWORD kClassIdValueBytes = 78;

std::wstring TrimQuotes(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L'"');
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L'"');
  return text.substr(first, last - first + 1);
}

// Class registrations of the machine. The merged HKEY_CLASSES_ROOT view
// prefers the user's own HKCU\Software\Classes, which a standard user can
// write: it must not choose the program that this elevated process starts.
const wchar_t kMachineClasses[] = L"Software\\Classes\\";

// Opens HKEY_LOCAL_MACHINE\Software\Classes\|key_path| for reading values.
bool OpenMachineClassKey(const std::wstring& key_path, base::RegKey* key) {
  return key->Open(HKEY_LOCAL_MACHINE, (kMachineClasses + key_path).c_str(), KEY_QUERY_VALUE) ==
         ERROR_SUCCESS;
}

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and nothing else.
bool IsClassIdText(const wchar_t* text) {
  static const wchar_t kPattern[] = L"{........-....-....-....-............}";
  for (size_t i = 0; i < ARRAYSIZE(kPattern) - 1; ++i) {
    const wchar_t c = text[i];
    if (kPattern[i] == L'.' ? !IsHexDigit(c) : c != kPattern[i]) return false;
  }
  return text[ARRAYSIZE(kPattern) - 1] == L'\0';
}

// The class id text that the machine registers for the ProgID: the default
// value of its "CLSID" key. Only a class id in braces is accepted (a
// conversion function would take anything else for another ProgID).
bool GetMachineClassId(std::wstring* class_id) {
  base::RegKey key;
  if (!OpenMachineClassKey(std::wstring(UninstallVevuRe::kProgId) + L"\\CLSID", &key)) {
    return false;
  }
  // A class id is 38 characters: more is no class id.
  std::wstring value;
  DWORD type = REG_NONE;
  if (key.ReadRawString(nullptr, kClassIdValueBytes, &value, &type) != ERROR_SUCCESS ||
      type != REG_SZ || !IsClassIdText(value.c_str())) {
    return false;
  }
  class_id->assign(value);
  return true;
}

}  // namespace

const wchar_t UninstallVevuRe::kProgId[] = L"KivoVevuRE.Downloader.1";
const wchar_t UninstallVevuRe::kPrepareUninstallArgument[] = L"/PrepareUninstall";

std::wstring GetVevuReServerPath() {
  // An unregistered ProgID has no class, so there is no server to find.
  std::wstring class_id;
  if (!GetMachineClassId(&class_id)) return std::wstring();
  wchar_t key_path[MAX_PATH] = {};
  wnsprintfW(key_path, MAX_PATH, L"CLSID\\%s\\LocalServer32", class_id.c_str());

  base::RegKey key;
  if (!OpenMachineClassKey(key_path, &key)) return std::wstring();
  // As stored, of whatever type: the server's own registration.
  std::wstring value;
  if (key.ReadRawString(nullptr, kServerValueBytes, &value) != ERROR_SUCCESS) return std::wstring();
  return TrimQuotes(value.c_str());
}

void UninstallVevuRe::Run(task_object::RuntimeObject* /*object*/) {
  const std::wstring path = GetVevuReServerPath();
  if (!base::PathExists(path)) {
    LOG(WARNING) << "vevure.exe not exist.";
    return;
  }
  base::CommandLine command_line(path);
  command_line.AddArgument(kPrepareUninstallArgument);
  // Not waited for: the downloader goes on by itself.
  if (!base::StartProgramLogged(FROM_HERE, command_line, base::StartOptions()))
    uninstall::RemovalRecord::ForRun()->NoteProgramFailed();
}

}  // namespace uninstall
