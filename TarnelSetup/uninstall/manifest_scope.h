#ifndef TARNELSETUP_UNINSTALL_MANIFEST_SCOPE_H_
#define TARNELSETUP_UNINSTALL_MANIFEST_SCOPE_H_

#include <string>
#include <vector>

#include "TarnelSetup/uninstall/uninstall_manifest.h"

namespace uninstall {

// Which entries of the uninstall manifest the removal may act on. The
// removal runs elevated, and the manifest is input like any other: a path
// that is not absolute would be resolved against whatever the current
// folder is, and a manifest taken from the backup place lies under the
// user's application data, where anyone may write without elevation, so it
// is trusted only inside the installation. Each skipped entry gets one
// WARNING line that names it and the reason.
class ManifestScope {
 public:
  // |install_dir| is the normalised installation folder, |common_files| the
  // Common Files folder (may be empty), |from_backup| tells where the
  // manifest came from.
  ManifestScope(const std::wstring& install_dir, const std::wstring& common_files,
                bool from_backup);

  // A "File" or "Dir" entry: an absolute path ("X:\..."), and from a backup
  // one inside the installation folder (or that folder itself).
  //   WARNING "skip File entry, not an absolute path : <path>"
  //   WARNING "skip File entry of the backup manifest, outside the install
  //            dir : <path>"
  // and the same with "Dir" for Dir entries.
  bool AllowsFile(const std::wstring& path) const;
  bool AllowsDir(const std::wstring& path) const;

  // A "Moudle" entry before its path is expanded: every macro in it must
  // stand for something.
  //   WARNING "skip Moudle entry, a macro in its path is empty : <path>"
  bool AllowsModuleMacros(const ManifestModule& module, const std::string& previous_install_path,
                          const std::string& common_files) const;

  // A "Moudle" entry's expanded path (an EXE's as it would be started): an
  // absolute path, for an EXE a program file (".exe"); from a backup, an EXE
  // inside the installation folder and a DLL inside it or inside (Common
  // Files)\Norvane.
  //   WARNING "skip Moudle entry, not an absolute path : <path>"
  //   WARNING "skip Moudle entry, not a program (.exe) : <path>"
  //   WARNING "skip Moudle entry of the backup manifest, outside the install
  //            dir : <path>" (EXE)
  //   WARNING "skip Moudle entry of the backup manifest, outside the install
  //            dir and Common Files\Norvane : <path>" (DLL)
  bool AllowsModulePath(const ManifestModule& module, const std::wstring& expanded) const;

  // An EXE entry about to be started (after AllowsModulePath). A backup
  // may have the elevated run start each program once, and at most
  // kMaxBackupPrograms programs in all.
  //   WARNING "skip Moudle entry of the backup manifest, program already
  //            run : <path>"
  //   WARNING "skip Moudle entry of the backup manifest, more than 16
  //            programs : <path>"
  bool AllowsProgramRun(const std::wstring& program);
  static constexpr size_t kMaxBackupPrograms = 16;

  // A "Key" entry (its values are deleted, then the key and its parents
  // while they are empty). From a backup only the user's own keys
  // (HKEY_CURRENT_USER) but for the policy keys, which the user cannot
  // change ("Software\Policies" and
  // "Software\Microsoft\Windows\CurrentVersion\Policies"), and the maker's machine keys
  // (HKEY_LOCAL_MACHINE "Software\Norvane" and below, also under "Software\WOW6432Node") are
  // trusted; a value of any other machine key could be a system setting.
  //   WARNING "skip Key entry of the backup manifest, outside the product's
  //            keys : <rootkey>\<subkey>"
  //   WARNING "skip Key entry of the backup manifest, a policy key :
  //            <rootkey>\<subkey>"
  bool AllowsKey(const ManifestKey& key) const;

  // How many entries the tests above refused so far.
  int refused() const { return refused_; }

 private:
  bool AllowsListedPath(const char* entry, const std::wstring& path) const;
  // Counts one refusal; false.
  bool Refuse() const;

  std::wstring install_dir_;       // full path, or empty when it has none
  std::wstring maker_common_dir_;  // (Common Files)\Norvane, or empty
  bool from_backup_;
  std::vector<std::wstring> programs_run_;  // full paths, from a backup
  mutable int refused_ = 0;
};

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_MANIFEST_SCOPE_H_
