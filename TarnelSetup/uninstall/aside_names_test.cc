// The removal's choice of names: the removal temp folder and the names under
// which objects are moved aside.
#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "TarnelSetup/aside_name.h"
#include "TarnelSetup/temp_folders.h"
#include "base/admin_only_folder.h"
#include "base/file_path_util.h"
#include "base/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/admin_only_check.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

std::string U8(const std::wstring& text) { return base::WideToUTF8(text); }

using test_files::MakeEmptyFile;

// A drive letter that names no drive here.
std::wstring UnusedDrive() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t c = L'Y'; c > L'D'; --c) {
    if (!(drives & (1u << (c - L'A')))) return std::wstring(1, c) + L":";
  }
  return std::wstring();
}

class AsideNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TempFilePath(L"kivo_aside");
    install_ = root_ + L"\\Kivo";
    aside_ = root_ + L"\\kivo_setup_7";
    ASSERT_TRUE(base::CreateDirectoryPath(install_));
    ASSERT_TRUE(base::CreateDirectoryPath(aside_));
  }
  void TearDown() override { base::DeletePath(root_, true); }

  std::wstring root_;
  std::wstring install_;
  std::wstring aside_;
};

TEST_F(AsideNamesTest, RenameTargets) {
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\a.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~a_1.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~a_2.dll"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\b.tar.gz"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\c.TAR.BZ2"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\d.tar.z"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\e.backup.gz"));  // "backup" is longer than 4
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\f..gz"));        // nothing between the dots
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\tar.gz"));       // only one dot
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\g.tar.xz"));     // not one of the compressions
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\README"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\.config"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\h.x.y.dll"));
  ASSERT_TRUE(CreateDirectoryW((install_ + L"\\x.y").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((install_ + L"\\Bin").c_str(), nullptr));
  // Numbers in use that do not run from 1: the first gap is found.
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\gap.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~gap_1.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~gap_3.dll"));
  // A folder under the name counts as taken too.
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\taken.txt"));
  ASSERT_TRUE(CreateDirectoryW((aside_ + L"\\~taken_1.txt").c_str(), nullptr));
  // Only a later number in use: 1 is free.
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\only.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~only_2.dll"));
  // Names are compared as the file system compares them: without regard to
  // case; a number with a leading zero is another name.
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\case.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~CASE_1.DLL"));
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\zero.dll"));
  ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~zero_01.dll"));
  // A run of 40 numbers in use.
  ASSERT_TRUE(MakeEmptyFile(install_ + L"\\many.log"));
  for (int i = 1; i <= 40; ++i) {
    ASSERT_TRUE(MakeEmptyFile(aside_ + L"\\~many_" + std::to_wstring(i) + L".log"));
  }

  struct Case {
    std::wstring path;
    std::wstring aside;
    std::wstring target;
    bool is_folder;
  } cases[] = {
      {install_ + L"\\a.dll", aside_, aside_ + L"\\~a_3.dll", false},
      {install_ + L"\\b.tar.gz", aside_, aside_ + L"\\~b_1.tar.gz", false},
      {install_ + L"\\c.TAR.BZ2", aside_, aside_ + L"\\~c_1.TAR.BZ2", false},
      {install_ + L"\\d.tar.z", aside_, aside_ + L"\\~d_1.tar.z", false},
      {install_ + L"\\e.backup.gz", aside_, aside_ + L"\\~e.backup_1.gz", false},
      {install_ + L"\\f..gz", aside_, aside_ + L"\\~f._1.gz", false},
      {install_ + L"\\tar.gz", aside_, aside_ + L"\\~tar_1.gz", false},
      {install_ + L"\\g.tar.xz", aside_, aside_ + L"\\~g.tar_1.xz", false},
      {install_ + L"\\README", aside_, aside_ + L"\\~README_1", false},
      {install_ + L"\\.config", aside_, aside_ + L"\\~_1.config", false},
      {install_ + L"\\h.x.y.dll", aside_, aside_ + L"\\~h.x.y_1.dll", false},
      {install_ + L"\\x.y", aside_, aside_ + L"\\~x.y_1", true},
      {install_ + L"\\Bin\\", aside_ + L"\\", aside_ + L"\\~Bin_1", true},
      {install_ + L"\\gap.dll", aside_, aside_ + L"\\~gap_2.dll", false},
      {install_ + L"\\taken.txt", aside_, aside_ + L"\\~taken_2.txt", false},
      {install_ + L"\\many.log", aside_, aside_ + L"\\~many_41.log", false},
      {install_ + L"\\only.dll", aside_, aside_ + L"\\~only_1.dll", false},
      {install_ + L"\\case.dll", aside_, aside_ + L"\\~case_2.dll", false},
      {install_ + L"\\zero.dll", aside_, aside_ + L"\\~zero_1.dll", false},
      // No aside folder, or one on another root: a new name in its own folder.
      {install_ + L"\\a.dll", L"", install_ + L"\\~a_1.dll", false},
      {install_ + L"\\a.dll", UnusedDrive() + L"\\kivo_setup_1", install_ + L"\\~a_1.dll", false},
      // Roots are compared exactly: a lower-case drive letter is another root.
      {L"c" + install_.substr(1) + L"\\x.y", aside_, L"c" + install_.substr(1) + L"\\~x.y_1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.path) + " aside " + U8(c.aside));
    std::wstring target = L"<unset>";
    bool is_folder = !c.is_folder;
    ASSERT_TRUE(setup::GetRenameTarget(c.path, c.aside, &target, &is_folder));
    EXPECT_EQ(U8(c.target), U8(target));
    EXPECT_EQ(c.is_folder, is_folder);
    // The bound the removal checks instead of building names holds for
    // any number the name can take.
    const setup::AsideName aside = setup::GetAsideName(c.path, c.is_folder, c.aside);
    EXPECT_GE(setup::LongestAsideNameLength(c.path, aside.folder.size()),
              aside.With(0xFFFFFFFFul).size());
  }

  std::wstring target = L"<unset>";
  bool is_folder = false;
  EXPECT_FALSE(setup::GetRenameTarget(install_ + L"\\missing.dll", aside_, &target, &is_folder));
  EXPECT_EQ(L"<unset>", target);
}

// The removal temp folder is made in the system's Temp folder when the
// installation lies on its volume, else in the installation folder (a move
// aside across volumes would copy); either way new, admin-only, and never
// in the user's temporary folder, whatever TMP says.
TEST(RemovalTempDir, FollowsTheInstallationsVolumeNotTheUsersTemp) {
  const std::wstring system_temp = base::GetWindowsTempFolder();
  ASSERT_EQ(L'C', system_temp[0]) << "the cases assume the system's Temp folder is on C:";
  // A folder of this test's on another volume (Wine's Z: is the host's root).
  const std::wstring other = L"Z:\\tmp\\kivo_removal_" + std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(L"Z:\\tmp", nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    GTEST_SKIP() << "no second volume here";
  ASSERT_TRUE(base::CreateDirectoryPath(other));
  wchar_t saved[MAX_PATH] = {};
  const bool had_tmp = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) != 0;
  SetEnvironmentVariableW(L"TMP", (other + L"\\Temp").c_str());

  struct Case {
    const char* what;
    std::wstring install_dir;
    std::wstring base;  // where the folder must be placed
  } cases[] = {
      {"same volume", L"C:\\Program Files (x86)\\Norvane\\Kivo", system_temp},
      {"same volume, drive letter in lower case", L"c:\\Kivo", system_temp},
      {"another volume", other, other},
  };
  std::vector<std::wstring> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring folder;
    ASSERT_TRUE(setup::MakeRemovalTempDir(c.install_dir, &folder));
    made.push_back(folder);
    const std::wstring prefix = base::JoinPath(c.base, L"kivo_setup_");
    ASSERT_EQ(U8(prefix), U8(folder.substr(0, prefix.size())));
    const std::wstring number = folder.substr(prefix.size());
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(std::wstring::npos, number.find_first_not_of(L"0123456789")) << U8(number);
    EXPECT_LE(std::stoi(number), 32766);
    EXPECT_TRUE(IsAdminOnlyWhereKept(folder));
  }
  SetEnvironmentVariableW(L"TMP", had_tmp ? saved : nullptr);
  for (const std::wstring& folder : made) RemoveDirectoryW(folder.c_str());
  EXPECT_FALSE(base::PathExists(other + L"\\Temp"));
  RemoveDirectoryW(other.c_str());

  struct Refused {
    const char* what;
    std::wstring install_dir;
  } refused[] = {
      {"empty", L""},
      {"relative", L"Kivo\\Bin"},
      {"260 units", L"C:\\" + std::wstring(MAX_PATH - 3, L'k')},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    std::wstring folder = L"<unset>";
    EXPECT_FALSE(setup::MakeRemovalTempDir(c.install_dir, &folder));
    EXPECT_EQ(L"<unset>", folder);
  }
}

TEST(RemovalTempDir, NeverAdoptsATakenName) {
  // The generator is seeded with the time in seconds: two calls within one
  // second meet the same first name, and the second call must pass it by.
  std::wstring first;
  std::wstring second;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const time_t start = time(nullptr);
    ASSERT_TRUE(setup::MakeRemovalTempDir(L"C:\\Kivo", &first));
    ASSERT_TRUE(setup::MakeRemovalTempDir(L"C:\\Kivo", &second));
    RemoveDirectoryW(first.c_str());
    RemoveDirectoryW(second.c_str());
    if (time(nullptr) == start) break;
  }
  EXPECT_NE(U8(first), U8(second));
}

}  // namespace
