/*
 * Checks ManifestScope's decisions against tables of cases, each run once as if read from the
 * primary manifest and once as if read from the backup. Every call runs under a fresh LogCapture,
 * and two things are compared: the verdict, and the exact list of WARNING lines that were
 * captured, so that a missing, extra or reworded line fails as surely as a wrong verdict. File and
 * Dir entries share one table. Module entries chain the macro test and the path test the way a
 * caller would. Key entries check that the primary manifest takes every key.
 */
#include "TarnelSetup/uninstall/manifest_scope.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"

namespace {

using uninstall::ManifestModule;
using uninstall::ManifestScope;

typedef std::vector<std::string> Lines;

const wchar_t kInstallDir[] = L"C:\\Program Files (x86)\\Norvane\\Kivo";
const wchar_t kCommonFiles[] = L"C:\\Program Files (x86)\\Common Files";

// Spells a captured line as LinesWithSource returns it, with the severity and the source file in
// brackets before the text; for example, Warning("x") gives "[WARNING:manifest_scope.cc] x".
std::string Warning(const std::string& text) { return "[WARNING:manifest_scope.cc] " + text; }

// A File or Dir entry's path, read from the primary manifest and from the
// backup: allowed, or skipped with the line named (File entries; Dir
// entries say "Dir").
struct PathCase {
  const char* name;
  const wchar_t* path;
  const char* primary;  // nullptr: allowed
  const char* backup;   // nullptr: allowed
};

// Written for File entries only; Expected swaps the first "File" for "Dir", so one table row
// covers both kinds of entry.
const char kRelative[] = "skip File entry, not an absolute path : ";
const char kOutside[] = "skip File entry of the backup manifest, outside the install dir : ";

// The sibling row catches a plain prefix match: a folder whose name only starts with the
// installation folder's name is still outside. The climbing row shows that ".." is resolved before
// the comparison, and the case and slash row shows that neither case nor slash direction matters.
// Drive-relative, root-relative, UNC, device and empty paths are all expected to count as not
// absolute, and so are refused from either manifest.
const PathCase kPathCases[] = {
    {"inside", L"C:\\Program Files (x86)\\Norvane\\Kivo\\Bin\\a.dll", nullptr, nullptr},
    {"the_install_dir", L"C:\\Program Files (x86)\\Norvane\\Kivo", nullptr, nullptr},
    {"inside_other_case_and_slashes", L"c:/program files (x86)/norvane/KIVO/bin/a.dll", nullptr,
     nullptr},
    {"outside", L"C:\\users\\me\\Documents\\a.txt", nullptr, kOutside},
    {"sibling_with_the_same_start", L"C:\\Program Files (x86)\\Norvane\\Kivo2\\a.dll", nullptr,
     kOutside},
    {"climbing_out", L"C:\\Program Files (x86)\\Norvane\\Kivo\\..\\..\\..\\users\\a.txt", nullptr,
     kOutside},
    {"other_drive", L"D:\\Program Files (x86)\\Norvane\\Kivo\\a.dll", nullptr, kOutside},
    {"relative", L"victim.txt", kRelative, kRelative},
    {"relative_with_folder", L"victimdir\\a.txt", kRelative, kRelative},
    {"drive_relative", L"C:victim.txt", kRelative, kRelative},
    {"root_relative", L"\\victim.txt", kRelative, kRelative},
    {"unc", L"\\\\server\\share\\a.txt", kRelative, kRelative},
    {"device", L"\\\\?\\C:\\a.txt", kRelative, kRelative},
    {"empty", L"", kRelative, kRelative},
};

// A null line means no output at all; otherwise exactly one line is expected, made of the text and
// the path in UTF-8. For example, kRelative with "victim.txt" as a Dir entry gives "skip Dir
// entry, not an absolute path : victim.txt".
Lines Expected(const char* line, const std::wstring& path, bool dir) {
  if (!line) return Lines();
  std::string text = line;
  if (dir) text.replace(text.find("File"), 4, "Dir");
  return Lines{Warning(text + base::WideToUTF8(path))};
}

class ListedPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ListedPathTest, AllowedOrSkippedWithOneLine) {
  const PathCase& c = GetParam();
  // Four runs per row (primary or backup, File or Dir). Each run gets its own capture and scope,
  // so lines from one run cannot show up in the next.
  for (bool backup : {false, true}) {
    for (bool dir : {false, true}) {
      SCOPED_TRACE(std::string(backup ? "backup " : "primary ") + (dir ? "Dir" : "File"));
      LogCapture capture;
      ASSERT_TRUE(capture.ok());
      const ManifestScope scope(kInstallDir, kCommonFiles, backup);
      const char* line = backup ? c.backup : c.primary;
      // An entry must be allowed exactly when no line is expected, and refused when one is.
      EXPECT_EQ(line == nullptr, dir ? scope.AllowsDir(c.path) : scope.AllowsFile(c.path));
      EXPECT_EQ(Expected(line, c.path, dir), capture.LinesWithSource());
    }
  }
}

// The row's name becomes the test's name, so a failure names its case; the names must therefore be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, ListedPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           return info.param.name;
                         });

// Module entries: macros that stand for nothing, then the expanded path.
struct ModuleCase {
  const char* name;
  ManifestModule::Type type;
  const char* raw;           // the path as written
  const wchar_t* expanded;   // after expansion (an EXE's as started)
  const char* common_files;  // what "$common$" stands for
  const char* primary;       // the line, or nullptr: allowed
  const char* backup;
};

const char kNotAbsolute[] = "skip Moudle entry, not an absolute path : ";
const char kEmptyMacro[] = "skip Moudle entry, a macro in its path is empty : ";
const char kExeOutside[] = "skip Moudle entry of the backup manifest, outside the install dir : ";
const char kDllOutside[] =
    "skip Moudle entry of the backup manifest, outside the install dir and Common "
    "Files\\Norvane : ";

// An EXE under the Common Files subfolder is refused from the backup even though a DLL at that
// same place is allowed. The empty_common row gives "$common$" nothing to stand for, so it must be
// refused by the macro test, even though its expanded path is also not absolute.
const ModuleCase kModuleCases[] = {
    {"exe_inside", ManifestModule::kExe, "$intallpath$\\Bin\\u.exe",
     L"C:\\Program Files (x86)\\Norvane\\Kivo\\Bin\\u.exe", "c", nullptr, nullptr},
    {"exe_outside", ManifestModule::kExe, "C:\\users\\me\\evil.exe", L"C:\\users\\me\\evil.exe",
     "c", nullptr, kExeOutside},
    {"exe_in_common_norvane", ManifestModule::kExe, "$common$\\Norvane\\u.exe",
     L"C:\\Program Files (x86)\\Common Files\\Norvane\\u.exe", "c", nullptr, kExeOutside},
    {"dll_inside", ManifestModule::kDll, "$intallpath$\\Bin\\a.dll",
     L"C:\\Program Files (x86)\\Norvane\\Kivo\\Bin\\a.dll", "c", nullptr, nullptr},
    {"dll_in_common_norvane", ManifestModule::kDll, "$common$\\Norvane\\a.dll",
     L"C:\\Program Files (x86)\\Common Files\\Norvane\\a.dll", "c", nullptr, nullptr},
    {"dll_elsewhere_in_common", ManifestModule::kDll, "$common$\\Other\\a.dll",
     L"C:\\Program Files (x86)\\Common Files\\Other\\a.dll", "c", nullptr, kDllOutside},
    {"dll_outside", ManifestModule::kDll, "C:\\users\\me\\a.dll", L"C:\\users\\me\\a.dll", "c",
     nullptr, kDllOutside},
    {"relative_exe", ManifestModule::kExe, "evil.exe", L"evil.exe", "c", kNotAbsolute,
     kNotAbsolute},
    {"root_relative_dll", ManifestModule::kDll, "\\a.dll", L"\\a.dll", "c", kNotAbsolute,
     kNotAbsolute},
    {"empty_common", ManifestModule::kExe, "$common$\\Norvane\\x.exe", L"\\Norvane\\x.exe", "",
     kEmptyMacro, kEmptyMacro},
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleTest, AllowedOrSkippedWithOneLine) {
  const ModuleCase& c = GetParam();
  ManifestModule module;
  module.type = c.type;
  module.path = c.raw;
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "backup" : "primary");
    LogCapture capture;
    ASSERT_TRUE(capture.ok());
    const ManifestScope scope(kInstallDir, kCommonFiles, backup);
    // The && short-circuits: when the macro test refuses an entry, AllowsModulePath is never
    // called, which keeps the output to the one expected line.
    const bool allowed = scope.AllowsModuleMacros(module, "C:\\Program Files (x86)\\Norvane\\Kivo",
                                                  c.common_files) &&
                         scope.AllowsModulePath(module, c.expanded);
    const char* line = backup ? c.backup : c.primary;
    EXPECT_EQ(line == nullptr, allowed);
    Lines expected;
    if (line) {
      // Only the empty-macro refusal names the path as written; every other refusal names the
      // expanded path. The choice between them relies on the pointer identity of kEmptyMacro,
      // which is why the rows use the constant itself.
      expected.push_back(Warning(
          line + (line == kEmptyMacro ? std::string(c.raw) : base::WideToUTF8(c.expanded))));
    }
    EXPECT_EQ(expected, capture.LinesWithSource());
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleTest, ::testing::ValuesIn(kModuleCases),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                           return info.param.name;
                         });

// A Key entry: every key from the primary manifest; from the backup only the
// user's own keys and the maker's machine keys.
TEST(KeyScope, BackupKeysStayInTheUsersAndTheMakersKeys) {
  // |from_backup| tells whether the backup manifest may touch the key; the primary manifest may
  // touch every key. The root name is echoed in the line as given, either short or long, and the
  // case of the subkey does not matter. A key name that only starts with the maker's key name, a
  // leading backslash, an empty subkey, and the class and users roots are all refused.
  const struct {
    HKEY root;
    const char* root_name;
    const char* sub_key;
    bool from_backup;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, "HKLM", "Software\\Norvane\\KivoNT", true},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "SOFTWARE\\norvane", true},
      {HKEY_LOCAL_MACHINE, "HKLM", "Software\\WOW6432Node\\Norvane\\Kivo", true},
      {HKEY_CURRENT_USER, "HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {HKEY_LOCAL_MACHINE, "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {HKEY_LOCAL_MACHINE, "HKLM", "Software\\Norvane2", false},  // same start, other key
      {HKEY_LOCAL_MACHINE, "HKLM", "Software", false},
      {HKEY_LOCAL_MACHINE, "HKLM", "\\Software\\Norvane", false},
      {HKEY_LOCAL_MACHINE, "HKLM", "", false},
      {HKEY_CLASSES_ROOT, "HKCR", "CLSID\\{00000000-0000-0000-0000-000000000000}", false},
      {HKEY_USERS, "HKU", ".DEFAULT\\Software\\Norvane", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root_name) + "\\" + c.sub_key);
    uninstall::ManifestKey key;
    key.root = c.root;
    key.root_key_name = c.root_name;
    key.sub_key = c.sub_key;
    key.sub_key_wide = base::UTF8ToWide(c.sub_key);
    for (bool backup : {false, true}) {
      LogCapture capture;
      ASSERT_TRUE(capture.ok());
      const bool allowed = ManifestScope(kInstallDir, kCommonFiles, backup).AllowsKey(key);
      // Allowed is always expected from the primary manifest. From the backup, a refusal must log
      // exactly one line, with the root name and the subkey joined by a backslash.
      const bool expected = !backup || c.from_backup;
      EXPECT_EQ(expected, allowed) << (backup ? "backup" : "primary");
      Lines lines;
      if (!expected) {
        lines.push_back(
            Warning("skip Key entry of the backup manifest, outside the product's keys : " +
                    std::string(c.root_name) + "\\" + c.sub_key));
      }
      EXPECT_EQ(lines, capture.LinesWithSource());
    }
  }
}

}  // namespace
