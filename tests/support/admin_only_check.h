#ifndef TESTS_SUPPORT_ADMIN_ONLY_CHECK_H_
#define TESTS_SUPPORT_ADMIN_ONLY_CHECK_H_

#include <gtest/gtest.h>

#include <string>

// Whether the folder at |path| carries the access list the elevated run
// gives its working folders, read back from the file system: owner
// Administrators, a protected DACL of exactly two entries that allow full
// access to SYSTEM and to Administrators, both passed on to what is made
// inside.
::testing::AssertionResult IsAdminOnly(const std::wstring& path);

// Whether the file system here keeps the descriptor a folder is created
// with (Wine 8 does not: it reports a made-up one, owner the current user).
bool FileSystemKeepsDescriptors();

// IsAdminOnly where the file system keeps descriptors; elsewhere success,
// with the reason recorded as a test property ("descriptor_not_kept").
::testing::AssertionResult IsAdminOnlyWhereKept(const std::wstring& path);

#endif  // TESTS_SUPPORT_ADMIN_ONLY_CHECK_H_
