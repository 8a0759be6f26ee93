// Uninstall manifests: each input is written to a file and loaded by the
// manifest reader as DeleteFiles loads "Uninstall.xml"; a manifest that
// loads goes through every stage of manifest_stages.cc.
#include <windows.h>

#include "TarnelSetup/uninstall/uninstall_manifest.h"
#include "base/file_path_util.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/manifest_stages.h"

namespace fuzz {

namespace {

// "PreviousInstallPath" as the registry may give it (UTF-8): ordinary,
// with separators at the end, a drive root, empty, with macros of its own,
// not ASCII, as long as a registry value can make it.
const char* const kInstallPaths[] = {
    "C:\\Program Files (x86)\\Norvane\\Kivo",
    "C:\\Program Files (x86)\\Norvane\\Kivo\\",
    "C:\\kivo-fuzz-canary",
    "C:\\",
    "",
    "D:/Kivo//",
    "C:\\Kivo$common$",
    "C:\\$intallpath$",
    "C:\\\xE7\x94\xA8\xE6\x88\xB7\\Kivo",
};
// Ordinary, empty as when the folder lookup failed, and one holding a macro of its own.
const char* const kCommonFilesFolders[] = {
    "C:\\Program Files (x86)\\Common Files",
    "",
    "C:\\$intallpath$",
};
// The longest "Install" value read (2048 bytes with the terminator).
const size_t kLongestInstallPath = 1023;

// Each run overwrites one fixed file, Uninstall.xml in the work folder, with the input, loads it
// with UninstallManifest and, if it loads, hands it to every manifest stage together with randomly
// chosen install path, Common Files folder and backup flag.
class ManifestTarget : public FuzzTarget {
 public:
  explicit ManifestTarget(const std::wstring& work_dir)
      : path_(base::JoinPath(work_dir, L"Uninstall.xml")) {}

  std::string kind() const override { return "manifest"; }

  // Element names, attribute names and values the manifest reader could meet, mixed with variants
  // that differ in case or letters, numbers that overflow, macros, switches with quotes or
  // backslashes and key paths that climb with "..".
  XmlVocabulary Vocabulary() const override {
    XmlVocabulary vocabulary;
    vocabulary.element_names = {"Uninstall", "Version",   "Regsvr", "Moudle", "Module",
                                "Registry",  "Key",       "Value",  "Files",  "File",
                                "Dir",       "uninstall", "FILE",   "Files2"};
    vocabulary.attribute_names = {"versionnum", "type",   "path", "uninstall_arg",
                                  "rootkey",    "subkey", "name", "PATH"};
    vocabulary.values = {"DLL",
                         "EXE",
                         "dll",
                         "Exe",
                         "HKLM",
                         "HKCR",
                         "HKCU",
                         "HKU",
                         "HKCC",
                         "HKDD",
                         "HKPD",
                         "HKEY_LOCAL_MACHINE",
                         "HKEY_PERFORMANCE_DATA",
                         "hklm",
                         "@",
                         "1.0",
                         "2.0",
                         "1",
                         "1.0.0",
                         " 1 . 0 ",
                         "+1.-0",
                         "99999999999999999999999.0",
                         "-2147483649.0",
                         "1.0x",
                         "$intallpath$\\KivoHelper.exe",
                         "$common$\\Norvane\\x.exe",
                         "$intallpath$$intallpath$$intallpath$",
                         "diverurudav.exe",
                         "C:\\x\\DIVERURUDAV.EXE",
                         "diverurudav.exe ",
                         "/S",
                         "/S=",
                         "--x=\"a b\"",
                         "-",
                         "/",
                         "a b\\",
                         "a\\\\\"b",
                         "Software\\Norvane\\KivoNT",
                         "Software\\",
                         "\\",
                         "Software\\Norvane\\..\\..",
                         "C:\\kivo-fuzz-canary\\Kivo.exe",
                         "C:\\kivo-fuzz-canary\\data"};
    return vocabulary;
  }

  void Run(const std::string& input, FuzzRandom* random, FuzzOutcome* outcome) override {
    if (!WriteInput(input)) {
      outcome->problem = "the input could not be written to its file";
      return;
    }
    uninstall::UninstallManifest manifest;
    // A manifest that does not load ends the run with no problem noted; outcome->loaded stays
    // false.
    if (!manifest.Open(path_)) return;
    outcome->loaded = true;

    ManifestStageInput stage_input;
    stage_input.manifest = &manifest;
    const size_t paths = sizeof(kInstallPaths) / sizeof(kInstallPaths[0]);
    // One choice more than the table holds: choice == paths (9 here) picks the longest path, "C:\"
    // and 1020 'k's, 1023 characters, which with its terminator is 1024 UTF-16 units or 2048
    // bytes.
    const size_t choice = random->Below(paths + 1);
    stage_input.previous_install_path =
        choice < paths ? kInstallPaths[choice] : "C:\\" + std::string(kLongestInstallPath - 3, 'k');
    // Every entry in the table is equally likely, the empty one included.
    stage_input.common_files =
        kCommonFilesFolders[random->Below(sizeof(kCommonFilesFolders) / sizeof(char*))];
    // Backup and non-backup are equally likely; CheckScope checks its stricter rules only for
    // backups.
    stage_input.is_backup = random->OneIn(2);
    // All stages see the same input, in table order; one stage's problem does not stop the later
    // ones.
    for (size_t i = 0; i < kManifestStageCount; ++i) kManifestStages[i].run(stage_input);
  }

 private:
  // CREATE_ALWAYS empties a file left by the previous input, and share mode 0 keeps it closed to
  // others while it is written.
  bool WriteInput(const std::string& input) const {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // An empty input writes nothing and still counts as written, leaving an empty file; a short
    // write counts as a failure.
    const bool ok =
        input.empty() ||
        (WriteFile(file, input.data(), static_cast<DWORD>(input.size()), &written, nullptr) &&
         written == input.size());
    CloseHandle(file);
    return ok;
  }

  // The manifest file's full path, the same for every run of this target.
  std::wstring path_;
};

}  // namespace

std::unique_ptr<FuzzTarget> MakeManifestTarget(const std::wstring& work_dir) {
  return std::unique_ptr<FuzzTarget>(new ManifestTarget(work_dir));
}

}  // namespace fuzz
