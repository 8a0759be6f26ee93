#include "TarnelSetup/temp_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/utf_string_conversions.h"
#include "tests/support/admin_only_check.h"
#include "tests/support/test_files.h"

namespace {

using test_files::IsDirectory;
using test_files::List;
using test_files::RemoveTree;

std::string Printable(const std::wstring& text) { return base::WideToUTF8(text); }

// Each of |dirs| is a new, empty, admin-only folder directly in |parent|,
// named |stem| and a number below 32767.
void ExpectNumberedFoldersIn(const std::wstring& parent, const std::wstring& stem,
                             const std::vector<std::wstring>& dirs) {
  const std::wregex name(stem + L"(\\d{1,5})");
  for (const std::wstring& dir : dirs) {
    SCOPED_TRACE(Printable(dir));
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_TRUE(List(dir).empty());
    ASSERT_EQ(parent + L"\\", dir.substr(0, parent.size() + 1));
    std::wsmatch match;
    const std::wstring leaf = dir.substr(parent.size() + 1);
    ASSERT_TRUE(std::regex_match(leaf, match, name));
    EXPECT_LE(std::stoi(match[1].str()), 32766);
    EXPECT_TRUE(IsAdminOnlyWhereKept(dir));
  }
}

// The working folders go to the system's Temp folder whatever the user's
// temporary folder is: TMP (which GetTempPathW reads first) points at a
// scratch folder of the test's own, which must stay empty. Folders made in
// the system's Temp are removed again.
class TempDirMakerTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    scratch_ = std::wstring(temp) + L"kivo temp makers " + std::to_wstring(GetCurrentProcessId());
    RemoveTree(scratch_);
    ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
    wchar_t value[MAX_PATH * 2] = L"";
    had_tmp_ = GetEnvironmentVariableW(L"TMP", value, MAX_PATH * 2) > 0;
    saved_tmp_ = value;
    SetEnvironmentVariableW(L"TMP", scratch_.c_str());
    system_temp_ = base::GetWindowsTempFolder();
    ASSERT_FALSE(system_temp_.empty());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", had_tmp_ ? saved_tmp_.c_str() : nullptr);
    EXPECT_TRUE(List(scratch_).empty()) << "the user's temporary folder was used";
    RemoveTree(scratch_);
    for (const std::wstring& dir : made_) RemoveTree(dir);
  }

  std::wstring scratch_;
  std::wstring system_temp_;
  std::wstring saved_tmp_;
  bool had_tmp_ = false;
  std::vector<std::wstring> made_;
};

TEST_F(TempDirMakerTest, UniqueTempDirIsNewEmptyNumberedAndAdminOnly) {
  std::wstring first, second;
  ASSERT_TRUE(setup::MakeUniqueTempDir(&first));
  made_.push_back(first);
  // Same second, same numbers: the taken name is passed over.
  ASSERT_TRUE(setup::MakeUniqueTempDir(&second));
  made_.push_back(second);
  EXPECT_NE(first, second);
  ExpectNumberedFoldersIn(system_temp_, L"kivo_setup_", {first, second});
}

TEST_F(TempDirMakerTest, TempDirWithPrefixIsADirectChildInLongFormAndAdminOnly) {
  std::wstring first, second;
  ASSERT_TRUE(setup::MakeTempDirWithPrefix(L"kivo_setup_temp", &first));
  made_.push_back(first);
  ASSERT_TRUE(setup::MakeTempDirWithPrefix(L"kivo_setup_temp", &second));
  made_.push_back(second);
  EXPECT_NE(first, second);
  wchar_t long_temp[MAX_PATH];
  const DWORD length = GetLongPathNameW(system_temp_.c_str(), long_temp, MAX_PATH);
  ASSERT_GT(length, 0u);
  ExpectNumberedFoldersIn(std::wstring(long_temp, length), L"kivo_setup_temp", {first, second});
}

TEST_F(TempDirMakerTest, FailuresLeaveNothing) {
  EXPECT_FALSE(setup::MakeUniqueTempDir(nullptr));
  EXPECT_FALSE(setup::MakeTempDirWithPrefix(L"kivo_setup_temp", nullptr));

  // A prefix that names a missing folder: one level is all that is made.
  std::wstring out = L"unchanged";
  EXPECT_FALSE(setup::MakeTempDirWithPrefix(L"no such folder\\kivo", &out));
  EXPECT_EQ(L"unchanged", out);
}

}  // namespace
