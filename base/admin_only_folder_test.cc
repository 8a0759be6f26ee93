/*
 * Tests the admin-only folder helpers: that the system temp folder comes from the Windows folder
 * even when TMP points elsewhere, that the SDDL parses to a protected two-entry DACL owned by
 * Administrators, that CreateAdminOnlyFolder refuses an existing folder, an existing file and a
 * missing parent, and that a created folder reads back as admin-only. Scratch names are made per
 * process under the user's temp path, cleared before use and removed afterwards.
 */
#include "base/admin_only_folder.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "tests/support/admin_only_check.h"
#include "tests/support/test_files.h"

namespace {

// The process id in the name keeps test processes running at the same time apart; GetTempPathW's
// result ends in a backslash, so |name| is appended directly.
std::wstring ScratchFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

TEST(AdminOnlyFolder, TheSystemsTempIsBelowTheWindowsFolderWhateverTmpSays) {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  wchar_t saved[MAX_PATH * 2] = L"";
  // Twice MAX_PATH leaves room for a long user TMP, which is saved and put back afterwards.
  const bool had_tmp = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH * 2) > 0;
  SetEnvironmentVariableW(L"TMP", L"C:\\elsewhere");
  const std::wstring temp = base::GetWindowsTempFolder();
  // Restored before the comparison so the rest of the process sees the original value; nullptr
  // removes a TMP that was not set before.
  SetEnvironmentVariableW(L"TMP", had_tmp ? saved : nullptr);
  EXPECT_EQ(std::wstring(windows, length) + L"\\Temp", temp);
}

// What the folder is created with: owner Administrators, a protected DACL
// of full control for SYSTEM and Administrators, inherited by everything
// made inside, nothing else.
TEST(AdminOnlyFolder, TheDescriptorGivesOnlySystemAndAdministratorsAccess) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      base::kAdminOnlySddl, SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  // Exactly two entries, one for SYSTEM and one for Administrators; any other entry would widen
  // access.
  EXPECT_EQ(2, dacl->AceCount);
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  EXPECT_TRUE(owner && EqualSid(owner, admins));
  LocalFree(descriptor);
}

TEST(AdminOnlyFolder, ANameThatExistsIsNeverAdopted) {
  const std::wstring folder = ScratchFolder(L"kivo_admin_only_");
  // Clears anything left under this name by an earlier run that had the same process id.
  test_files::RemoveTree(folder);
  ASSERT_EQ(0u, base::CreateAdminOnlyFolder(folder));
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ALREADY_EXISTS), base::CreateAdminOnlyFolder(folder));
  RemoveDirectoryW(folder.c_str());
  // A file, not only a folder, under the same name must also be refused.
  ASSERT_TRUE(test_files::WriteBytes(folder, "a file of that name"));
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ALREADY_EXISTS), base::CreateAdminOnlyFolder(folder));
  DeleteFileW(folder.c_str());
  // One level only.
  EXPECT_EQ(static_cast<unsigned long>(ERROR_PATH_NOT_FOUND),
            base::CreateAdminOnlyFolder(folder + L"\\missing\\below"));
}

// Read back from the file system: Wine 8 keeps no descriptors (it reports a
// made-up one), which this says instead of passing.
TEST(AdminOnlyFolder, TheFolderCarriesTheDescriptorReadBack) {
  // Skips instead of passing where the file system reports descriptors it does not store.
  if (!FileSystemKeepsDescriptors())
    GTEST_SKIP() << "this file system keeps no security descriptors";
  const std::wstring folder = ScratchFolder(L"kivo_admin_only_read_");
  test_files::RemoveTree(folder);
  ASSERT_EQ(0u, base::CreateAdminOnlyFolder(folder));
  EXPECT_TRUE(IsAdminOnly(folder));
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
