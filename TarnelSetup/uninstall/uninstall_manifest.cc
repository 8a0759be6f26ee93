/*
 * Finds, loads and walks the uninstall manifest, an XML file whose Uninstall root holds a Version
 * element and Regsvr, Registry and Files sections. The free functions pick the manifest's path and
 * read the file under size and parse-cost limits. They also expand the path macros in its values.
 * UninstallManifest owns the parsed tree. Section yields null until Open has set root_, so the
 * ForEach readers visit nothing before a successful Open. Each reader hands entries with their
 * required attributes to a callback and logs and skips the others.
 */
#include "TarnelSetup/uninstall/uninstall_manifest.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <string.h>

#include <climits>
#include <vector>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/message_text.h"
#include "TarnelSetup/product_registry.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/xml_text_check.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/reg_key.h"
#include "base/scoped_generic.h"
#include "base/utf_string_conversions.h"
#include "tinyxml2.h"

namespace uninstall {

namespace {

const wchar_t kManifestName[] = L"Uninstall.xml";
const wchar_t kBackupFolder[] = L"Uninstall";

// Both ExpandPathMacros and HasEmptyMacro search for this exact, case-sensitive text.
const char kInstallPathMacro[] = "$intallpath$";  // spelled so in the manifests
const char kCommonFilesMacro[] = "$common$";

// Real manifests are a few hundred kilobytes.
const long long kMaxManifestBytes = 64ll * 1024 * 1024;

// Module uninstallers that are never run.
const char kSkippedUninstaller[] = "diverurudav.exe";

// The accepted "rootkey" names: every short name is tried before the long
// names.
struct RootKeyName {
  const char* short_name;
  const char* long_name;
  HKEY key;
};
const RootKeyName kRootKeys[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKDD", "HKEY_DYN_DATA", HKEY_DYN_DATA},
    {"HKPD", "HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
};

// Exact, case-sensitive match: "hklm" or " HKLM" returns null, which ForEachKey treats as an
// unknown root.
HKEY FindRootKey(const char* name) {
  for (const RootKeyName& root : kRootKeys) {
    if (strcmp(name, root.short_name) == 0) return root.key;
  }
  for (const RootKeyName& root : kRootKeys) {
    if (strcmp(name, root.long_name) == 0) return root.key;
  }
  return nullptr;
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trims both ends; an all-blank string gives "".
std::string TrimAsciiSpace(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiSpace(text[begin])) ++begin;
  while (end > begin && IsAsciiSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Leading blanks, an optional sign, then the leading digits; whatever
// follows is ignored and no digits read as 0. Saturates instead of
// overflowing.
long ParseLeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once value passes LONG_MAX (2147483647 on Windows) it stops growing, so no digit count can
    // overflow the long long. Example: "99999999999" reaches 9999999999 after ten digits, skips
    // the eleventh and is clamped to LONG_MAX.
    if (value <= LONG_MAX) value = value * 10 + (text[i] - '0');
  }
  if (value > LONG_MAX) value = LONG_MAX;
  return static_cast<long>(negative ? -value : value);
}

// Empty input gives no pieces, but "1." gives "1" and "". When find returns npos, dot - start is
// huge and substr takes the rest of the string.
std::vector<std::string> SplitVersion(const std::string& value) {
  std::vector<std::string> pieces;
  if (value.empty()) return pieces;
  size_t start = 0;
  while (true) {
    const size_t dot = value.find('.', start);
    pieces.push_back(TrimAsciiSpace(value.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return pieces;
}

// Compares only the last strlen(suffix) bytes, ignoring ASCII case; a text shorter than the suffix
// never matches.
bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  if (text.size() < length) return false;
  return _strnicmp(text.c_str() + text.size() - length, suffix, length) == 0;
}

// The attribute |name| of a manifest entry. A missing one is the entry's
// fault: the failed debug check on |what| (when checks are on), the line
// "<what> == NULL" at ERROR, and null.
const char* RequiredAttribute(const tinyxml2::XMLElement* entry, const char* name,
                              const char* what) {
  const char* value = entry->Attribute(name);
  if (!value) {
    // The debug line is written only when checks are on; the ERROR line is written in every build.
    if (logging::DebugChecksEnabled()) LOG(ERROR_REPORT) << "Check failed: " << what << ". ";
    LOG(ERROR) << what << " == NULL";
  }
  return value;
}

// Closes the manifest's stream however parsing ends.
struct StdioFileTraits {
  static FILE* InvalidValue() { return nullptr; }
  static bool IsValid(FILE* file) { return file != nullptr; }
  static void Free(FILE* file) { fclose(file); }
};
// Closes the FILE on every return from LoadUninstallManifest, the early size and read errors
// included.
typedef base::ScopedGeneric<FILE*, StdioFileTraits> ScopedStdioFile;

}  // namespace

void LocateUninstallManifest(std::wstring* path, bool* is_backup) {
  const std::wstring primary = base::JoinPath(setup::InstallDir(), kManifestName);
  *path = primary;
  *is_backup = false;
  if (base::PathExists(primary)) return;

  std::wstring backup;
  // If the backup path cannot be built or does not exist, the primary path and is_backup false set
  // above stay in place.
  if (!GetBackupManifestPath(&backup) || !base::PathExists(backup)) return;
  *path = backup;
  *is_backup = true;
}

bool GetBackupManifestPath(std::wstring* path) {
  base::RegKey key;
  // Without the product key there is no installed version to find a backup for.
  if (key.Open(HKEY_LOCAL_MACHINE, ProductRegistry::kProductKey, KEY_READ) != ERROR_SUCCESS)
    return false;
  std::wstring version;
  if (key.ReadValue(ProductRegistry::kVersionValue, &version) != ERROR_SUCCESS || version.empty())
    return false;
  std::wstring temp_path;
  SetupContext::GetInstance()->GetWString(SetupContextKeys::kSetupTempPath, &temp_path);
  // Without its folder the backup's path would be relative to whatever the
  // current directory is.
  if (temp_path.empty()) return false;
  *path = base::JoinPath(base::JoinPath(base::JoinPath(temp_path, kBackupFolder), version),
                         kManifestName);
  return true;
}

int LoadUninstallManifest(const std::wstring& path, tinyxml2::XMLDocument* document) {
  ScopedStdioFile file(_wfopen(path.c_str(), L"rb"));
  if (!file.IsValid()) return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
  // The parser holds the whole text and a node per element in memory: a
  // manifest far beyond any real one is not read at all.
  const long long size = _filelengthi64(_fileno(file.get()));
  if (size < 0 || size > kMaxManifestBytes) return tinyxml2::XML_ERROR_FILE_READ_ERROR;
  // Read once: the bytes checked are the bytes parsed, whatever happens to
  // the file meanwhile (it may also have grown since its size was taken).
  std::string bytes;
  // Reads in 64 KiB chunks, and the limit is checked before each append. The buffer therefore
  // never passes 64 MiB, even if the file grew after its length was taken.
  std::vector<char> block(64 * 1024);
  size_t read = 0;
  while ((read = fread(block.data(), 1, block.size(), file.get())) > 0) {
    if (bytes.size() + read > static_cast<size_t>(kMaxManifestBytes))
      return tinyxml2::XML_ERROR_FILE_READ_ERROR;
    bytes.append(block.data(), read);
  }
  // fread returning 0 ends the loop both at end of file and on error; ferror tells the two apart.
  if (ferror(file.get())) return tinyxml2::XML_ERROR_FILE_READ_ERROR;
  // Text that would take the parser minutes is not parsed.
  if (setup::CheckXmlText(bytes.data(), bytes.size()) != setup::XmlTextProblem::kNone) {
    return tinyxml2::XML_ERROR_PARSING;
  }
  return document->Parse(bytes.data(), bytes.size());
}

std::string ExpandPathMacros(const std::string& value, const std::string& previous_install_path,
                             const std::string& common_files) {
  // The install path goes in first, so a "$common$" inside previous_install_path itself is then
  // replaced by the second pass.
  std::string expanded = value;
  setup::ReplaceSubstrings(&expanded, kInstallPathMacro, previous_install_path);
  setup::ReplaceSubstrings(&expanded, kCommonFilesMacro, common_files);
  return expanded;
}

bool HasEmptyMacro(const std::string& value, const std::string& previous_install_path,
                   const std::string& common_files) {
  // Only a macro that is actually present matters: an empty common_files is fine for a value
  // without "$common$".
  return (previous_install_path.empty() && value.find(kInstallPathMacro) != std::string::npos) ||
         (common_files.empty() && value.find(kCommonFilesMacro) != std::string::npos);
}

// Example: "1.0" logs nothing and "2.1" logs INFO, while "1.0.3" and "" log ERROR (three and zero
// pieces). " 1 . 0x" passes silently, because pieces are trimmed and only leading digits count.
void CheckManifestVersion(const std::string& version_num) {
  const std::vector<std::string> pieces = SplitVersion(version_num);
  if (pieces.size() != 2) {
    LOG(ERROR) << "version num invalid";
    return;
  }
  if (ParseLeadingInteger(pieces[0]) != 1 || ParseLeadingInteger(pieces[1]) != 0) {
    LOG(INFO) << "version num = " << version_num;
  }
}

UninstallManifest::UninstallManifest() = default;
UninstallManifest::~UninstallManifest() = default;

bool UninstallManifest::Open(const std::wstring& path) {
  // root_ is cleared at once because it pointed into the tree just freed. It stays null if any
  // step below fails, which keeps every reader empty.
  document_.reset(new tinyxml2::XMLDocument());
  root_ = nullptr;
  load_error_ = LoadUninstallManifest(path, document_.get());
  if (load_error_ != tinyxml2::XML_SUCCESS) {
    LOG(ERROR) << "ErrorID = " << load_error_;
    return false;
  }
  root_ = document_->FirstChildElement("Uninstall");
  if (!root_) {
    LOG(ERROR) << "uninstall_root == NULL";
    return false;
  }
  const tinyxml2::XMLElement* version = root_->FirstChildElement("Version");
  const char* version_num = version ? version->Attribute("versionnum") : nullptr;
  if (!version_num) {
    LOG(ERROR) << "version_num_value == NULL";
    return false;
  }
  // Reached only when both the root and versionnum are present; its lines never change the result.
  CheckManifestVersion(version_num);
  return true;
}

// Only the first child of that name is used; a second section with the same name is never read.
const tinyxml2::XMLElement* UninstallManifest::Section(const char* name) const {
  return root_ ? root_->FirstChildElement(name) : nullptr;
}

void UninstallManifest::ForEachModule(
    const std::function<void(const ManifestModule&)>& visit) const {
  const tinyxml2::XMLElement* section = Section("Regsvr");
  if (!section) return;
  for (const tinyxml2::XMLElement* entry = section->FirstChildElement("Moudle"); entry;
       entry = entry->NextSiblingElement()) {
    // Attributes are required in this order, each missing one logging its own line: type, path,
    // then uninstall_arg for EXE only. An unknown type is skipped without a line.
    const char* type = RequiredAttribute(entry, "type", "type");
    if (!type) continue;
    ManifestModule module;
    if (strcmp(type, "DLL") == 0) {
      module.type = ManifestModule::kDll;
    } else if (strcmp(type, "EXE") == 0) {
      module.type = ManifestModule::kExe;
    } else {
      continue;  // an unknown kind of module
    }
    const char* path = RequiredAttribute(entry, "path", "path");
    if (!path) continue;
    module.path = path;
    if (module.type == ManifestModule::kExe) {
      // The skip comes before uninstall_arg is read, so such an entry logs no "arg == NULL" even
      // without the attribute.
      if (EndsWithIgnoringCase(module.path, kSkippedUninstaller)) continue;
      const char* arg = RequiredAttribute(entry, "uninstall_arg", "arg");
      if (!arg) continue;
      module.uninstall_arg = arg;
    }
    visit(module);
  }
}

void UninstallManifest::ForEachKey(const std::function<void(const ManifestKey&)>& visit) const {
  const tinyxml2::XMLElement* section = Section("Registry");
  if (!section) return;
  for (const tinyxml2::XMLElement* entry = section->FirstChildElement("Key"); entry;
       entry = entry->NextSiblingElement()) {
    const char* root_key = RequiredAttribute(entry, "rootkey", "root_key");
    if (!root_key) continue;
    ManifestKey key;
    key.root = FindRootKey(root_key);
    if (!key.root) {
      NOTREACHED();
      continue;
    }
    // Read only after the root is known, so an unknown root never logs "sub_key == NULL".
    const char* sub_key = RequiredAttribute(entry, "subkey", "sub_key");
    if (!sub_key) continue;
    key.root_key_name = root_key;
    key.sub_key = sub_key;
    key.sub_key_wide = base::UTF8ToWide(key.sub_key);
    // Points into document_, so the key works with ForEachValueName only while this manifest is
    // neither reopened nor destroyed.
    key.element = entry;
    visit(key);
  }
}

void UninstallManifest::ForEachValueName(
    const ManifestKey& key, const std::function<void(const std::wstring&)>& visit) const {
  if (!key.element) return;
  for (const tinyxml2::XMLElement* entry = key.element->FirstChildElement("Value"); entry;
       entry = entry->NextSiblingElement()) {
    // A missing name skips just that value, not its key.
    const char* name = RequiredAttribute(entry, "name", "name");
    if (!name) continue;
    // "@" names the key's default value, whose name is empty.
    visit(strcmp(name, "@") == 0 ? std::wstring() : base::UTF8ToWide(name));
  }
}

bool UninstallManifest::HasFiles() const { return Section("Files") != nullptr; }

namespace {

void ForEachPathOf(const tinyxml2::XMLElement* files, const char* element_name,
                   const std::function<void(const std::wstring&)>& visit) {
  if (!files) return;
  for (const tinyxml2::XMLElement* entry = files->FirstChildElement(element_name); entry;
       entry = entry->NextSiblingElement(element_name)) {
    const char* path_name = RequiredAttribute(entry, "path", "path_name");
    if (!path_name) continue;
    // Converted as written; the path macros are not expanded here.
    visit(base::UTF8ToWide(path_name));
  }
}

}  // namespace

void UninstallManifest::ForEachFile(const std::function<void(const std::wstring&)>& visit) const {
  ForEachPathOf(Section("Files"), "File", visit);
}

void UninstallManifest::ForEachDir(const std::function<void(const std::wstring&)>& visit) const {
  ForEachPathOf(Section("Files"), "Dir", visit);
}

}  // namespace uninstall
