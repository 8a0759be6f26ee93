/*
 * Tests ForEachFolderEntry in a fresh folder for each process under the temporary folder. It
 * checks which names a listing yields and which code it returns for a normal end, no match, a
 * missing folder, an empty folder and a visitor that stops early.
 */
#include "base/folder_listing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf_string_conversions.h"
#include "tests/support/test_files.h"

namespace {

class FolderListingTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"kivo_listing_" + std::to_wstring(GetCurrentProcessId());
    test_files::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override { test_files::RemoveTree(root_); }

  // The names a listing gives, sorted, and its result in |error|.
  std::vector<std::string> Names(const std::wstring& folder, const std::wstring& pattern,
                                 unsigned long* error) {
    std::vector<std::string> names;
    *error = base::ForEachFolderEntry(folder, pattern, base::ShortNames::kLeaveOut,
                                      [&](const WIN32_FIND_DATAW& entry) {
                                        names.push_back(base::WideToUTF8(entry.cFileName));
                                        return true;
                                      });
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring root_;
};

TEST_F(FolderListingTest, ListsEntriesButTheDotsAndSaysWhyItStopped) {
  ASSERT_TRUE(test_files::WriteBytes(root_ + L"\\a.lnk", "x"));
  ASSERT_TRUE(test_files::WriteBytes(root_ + L"\\b.txt", "x"));
  ASSERT_TRUE(CreateDirectoryW((root_ + L"\\sub").c_str(), nullptr));
  unsigned long error = 1;

  EXPECT_EQ(std::vector<std::string>({"a.lnk", "b.txt", "sub"}), Names(root_, L"*", &error));
  EXPECT_EQ(0u, error);
  // A trailing separator on the folder changes nothing.
  EXPECT_EQ(std::vector<std::string>({"a.lnk", "b.txt", "sub"}),
            Names(root_ + L"\\", L"*", &error));
  EXPECT_EQ(std::vector<std::string>({"a.lnk"}), Names(root_, L"*.lnk", &error));
  EXPECT_EQ(0u, error);

  // Nothing matches / the folder is missing / an empty folder lists nothing.
  EXPECT_TRUE(Names(root_, L"*.none", &error).empty());
  EXPECT_EQ(static_cast<unsigned long>(ERROR_FILE_NOT_FOUND), error);
  EXPECT_TRUE(Names(root_ + L"\\missing", L"*", &error).empty());
  EXPECT_EQ(static_cast<unsigned long>(ERROR_PATH_NOT_FOUND), error);
  // An empty folder is no failure: the dot entries are found and skipped, so the listing ends
  // normally without calling the visitor.
  EXPECT_TRUE(Names(root_ + L"\\sub", L"*", &error).empty());
  EXPECT_EQ(0u, error);

  // The visitor ends it early: one entry seen, and that is no failure.
  int seen = 0;
  // The two-argument form lists with "*"; returning false after the first entry still gives 0.
  EXPECT_EQ(0u, base::ForEachFolderEntry(root_, [&](const WIN32_FIND_DATAW&) {
              ++seen;
              return false;
            }));
  EXPECT_EQ(1, seen);
}

}  // namespace
