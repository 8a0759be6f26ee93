/*
 * Decides which entries of an uninstall manifest the removal may act on. The constructor fixes the
 * install folder and the maker's Common Files folder as full paths, left empty when they are not
 * drive-absolute. Every check refuses through Refuse, which counts the refusal for refused(). Any
 * manifest's paths must be absolute and exe modules must end in ".exe". A backup manifest is held
 * to more: paths inside the install folder (DLLs also under Common Files\Norvane), user keys
 * outside the policy keys or the maker's machine keys, and each program run at most once, up to
 * kMaxBackupPrograms.
 */
#include "TarnelSetup/uninstall/manifest_scope.h"

#include <windows.h>

#include <wchar.h>

#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/string_compare.h"

namespace uninstall {

namespace {

const wchar_t kMakerFolder[] = L"Norvane";
const wchar_t kProgramExtension[] = L".exe";
// The user's policy keys: the user cannot change them, so a backup (which
// the user can) must not either.
const wchar_t* const kUserPolicyKeys[] = {
    L"Software\\Policies", L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies"};
// The maker's machine keys, in both registry views.
const wchar_t* const kMakerMachineKeys[] = {L"Software\\Norvane",
                                            L"Software\\WOW6432Node\\Norvane"};

// Whether |path| is |folder| or lies below it: full paths, or registry key
// paths, "\" between the parts.
bool IsInside(const std::wstring& folder, const std::wstring& path) {
  // An empty folder matches nothing, so with no usable install folder every backup path check
  // fails.
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!base::EqualsIgnoringCase(folder.data(), folder.size(), path.data(), folder.size())) {
    return false;
  }
  // For folder "C:\Kivo", "C:\Kivo\a" and "C:\Kivo" match but "C:\KivoX\a" does not, since the
  // character after the prefix is 'X'. A folder ending in "\", such as "C:\", matches whatever
  // follows.
  return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

// Only a program file is started: a command script would be read again by
// the command processor, which does not honour the argument's quoting.
bool IsProgramFile(const std::wstring& path) {
  // The name must be longer than ".exe", so a file named only ".exe" is refused. The comparison
  // ignores case, so "SETUP.EXE" passes.
  const std::wstring name = base::GetFileName(base::NormalizePath(path));
  const size_t length = wcslen(kProgramExtension);
  return name.size() > length && base::EqualsIgnoringCase(name.data() + name.size() - length,
                                                          length, kProgramExtension, length);
}

}  // namespace

ManifestScope::ManifestScope(const std::wstring& install_dir, const std::wstring& common_files,
                             bool from_backup)
    : install_dir_(base::IsDriveAbsolutePath(install_dir) ? base::FullPath(install_dir)
                                                          : std::wstring()),
      from_backup_(from_backup) {
  if (base::IsDriveAbsolutePath(common_files)) {
    maker_common_dir_ = base::FullPath(base::JoinPath(common_files, kMakerFolder));
  }
}

// Returns false so callers can return it directly. The count grows even from const checks and is
// read once at the end of the run.
bool ManifestScope::Refuse() const {
  ++refused_;
  return false;
}

bool ManifestScope::AllowsFile(const std::wstring& path) const {
  return AllowsListedPath("File", path);
}

bool ManifestScope::AllowsDir(const std::wstring& path) const {
  return AllowsListedPath("Dir", path);
}

bool ManifestScope::AllowsListedPath(const char* entry, const std::wstring& path) const {
  if (!base::IsDriveAbsolutePath(path)) {
    LOG(WARNING) << "skip " << entry << " entry, not an absolute path : " << path;
    return Refuse();
  }
  // The path is compared in its FullPath form, not as written.
  if (from_backup_ && !IsInside(install_dir_, base::FullPath(path))) {
    LOG(WARNING) << "skip " << entry
                 << " entry of the backup manifest, outside the install dir : " << path;
    return Refuse();
  }
  return true;
}

bool ManifestScope::AllowsKey(const ManifestKey& key) const {
  if (!from_backup_) return true;
  if (key.root == HKEY_CURRENT_USER) {
    // User sub keys are normalised before the policy comparison, while machine sub keys below are
    // compared as written.
    const std::wstring sub_key = base::NormalizePath(key.sub_key_wide);
    for (const wchar_t* policy_key : kUserPolicyKeys) {
      if (!IsInside(policy_key, sub_key)) continue;
      LOG(WARNING) << "skip Key entry of the backup manifest, a policy key : " << key.root_key_name
                   << "\\" << key.sub_key;
      return Refuse();
    }
    return true;
  }
  if (key.root == HKEY_LOCAL_MACHINE) {
    for (const wchar_t* maker_key : kMakerMachineKeys) {
      if (IsInside(maker_key, key.sub_key_wide)) return true;
    }
  }
  // Reached both for machine keys outside the maker's keys and for any root other than the user's
  // or the machine's.
  LOG(WARNING) << "skip Key entry of the backup manifest, outside the product's keys : "
               << key.root_key_name << "\\" << key.sub_key;
  return Refuse();
}

bool ManifestScope::AllowsModuleMacros(const ManifestModule& module,
                                       const std::string& previous_install_path,
                                       const std::string& common_files) const {
  if (!HasEmptyMacro(module.path, previous_install_path, common_files)) return true;
  LOG(WARNING) << "skip Moudle entry, a macro in its path is empty : " << module.path;
  return Refuse();
}

bool ManifestScope::AllowsModulePath(const ManifestModule& module,
                                     const std::wstring& expanded) const {
  if (!base::IsDriveAbsolutePath(expanded)) {
    LOG(WARNING) << "skip Moudle entry, not an absolute path : " << expanded;
    return Refuse();
  }
  // Only exe modules need the extension; a DLL module may have any name.
  if (module.type == ManifestModule::kExe && !IsProgramFile(expanded)) {
    LOG(WARNING) << "skip Moudle entry, not a program (.exe) : " << expanded;
    return Refuse();
  }
  if (!from_backup_) return true;
  const std::wstring full = base::FullPath(expanded);
  if (IsInside(install_dir_, full)) return true;
  // A backup's programs must lie in the install folder, but a DLL may also lie in the maker's
  // Common Files folder.
  if (module.type == ManifestModule::kExe) {
    LOG(WARNING) << "skip Moudle entry of the backup manifest, outside the install dir : "
                 << expanded;
    return Refuse();
  }
  if (IsInside(maker_common_dir_, full)) return true;
  LOG(WARNING) << "skip Moudle entry of the backup manifest, outside the install dir and Common "
                  "Files\\Norvane : "
               << expanded;
  return Refuse();
}

bool ManifestScope::AllowsProgramRun(const std::wstring& program) {
  if (!from_backup_) return true;
  const std::wstring full = base::FullPath(program);
  // Duplicates are matched on the full path, ignoring case. The caller asks this only after
  // AllowsModulePath has passed.
  for (const std::wstring& started : programs_run_) {
    if (!base::EqualsIgnoringCase(started, full)) continue;
    LOG(WARNING) << "skip Moudle entry of the backup manifest, program already run : " << program;
    return Refuse();
  }
  // Only accepted programs count toward the limit, so a refused duplicate does not use up a place.
  if (programs_run_.size() >= kMaxBackupPrograms) {
    LOG(WARNING) << "skip Moudle entry of the backup manifest, more than " << kMaxBackupPrograms
                 << " programs : " << program;
    return Refuse();
  }
  programs_run_.push_back(full);
  return true;
}

}  // namespace uninstall
