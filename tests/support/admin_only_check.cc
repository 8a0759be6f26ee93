/*
 * Checks a folder's access list as the file system reports it, and probes once per process whether
 * the file system keeps the descriptor a folder is created with. IsAdminOnly reads the owner and
 * DACL in one call and tests them in a fixed order, stopping at the first mismatch. The
 * descriptor's SDDL text is appended to every result, so a failure shows what was actually found.
 * IsAdminOnlyWhereKept consults the cached probe first and runs the full check only where
 * descriptors are kept.
 */
#include "tests/support/admin_only_check.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/utf_string_conversions.h"

namespace {

// Builds the well-known SID in a stack buffer of the largest SID size and compares it. No domain
// SID is passed, so only built-in and local types are used here. A failed build counts as no
// match.
bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(buffer);
  if (!CreateWellKnownSid(type, nullptr, buffer, &size)) return false;
  return EqualSid(sid, buffer) != FALSE;
}

}  // namespace

::testing::AssertionResult IsAdminOnly(const std::wstring& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Owner and DACL come from one descriptor that the system allocates. The owner and dacl pointers
  // point into it, so they stay valid only until descriptor is freed at the end.
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "GetNamedSecurityInfo failed with " << error;
  }
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // Only the control bits are used: SE_DACL_PROTECTED set means inheritance from the parent folder
  // is blocked.
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  if (!owner || !IsWellKnown(owner, WinBuiltinAdministratorsSid)) {
    result = ::testing::AssertionFailure() << "the owner is not Administrators";
  } else if (!(control & SE_DACL_PROTECTED)) {
    result = ::testing::AssertionFailure() << "the DACL is not protected";
  } else if (!dacl || dacl->AceCount != 2) {
    result = ::testing::AssertionFailure()
             << "the DACL has " << (dacl ? dacl->AceCount : 0) << " entries, not 2";
  } else {
    // Entries are read by index, so order matters: SYSTEM must be entry 0 and Administrators entry
    // 1.
    const WELL_KNOWN_SID_TYPE wanted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
    // The loop also stops once result turns false, so only the first bad entry is reported.
    for (DWORD i = 0; i < 2 && result; ++i) {
      void* ace = nullptr;
      GetAce(dacl, i, &ace);
      ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
      // Each entry must be an allow entry holding every FILE_ALL_ACCESS bit, though extra bits
      // pass. It must carry both inherit flags, though other flags pass, and name the expected
      // SID, which begins at SidStart.
      if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
          (allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS ||
          (allowed->Header.AceFlags & inherit) != inherit ||
          !IsWellKnown(&allowed->SidStart, wanted[i])) {
        result = ::testing::AssertionFailure() << "entry " << i << " is not full access for "
                                               << (i == 0 ? "SYSTEM" : "Administrators");
      }
    }
  }
  // If the conversion fails, text stays empty and the message shows nothing after the path.
  wchar_t* sddl = nullptr;
  std::string text;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &sddl, nullptr)) {
    text = base::WideToUTF8(sddl);
    LocalFree(sddl);
  }
  LocalFree(descriptor);
  // Streaming into result adds to its message whether it passed or failed, so a success also
  // carries the path and SDDL.
  return result << " (" << base::WideToUTF8(path) << ": " << text << ")";
}

bool FileSystemKeepsDescriptors() {
  // -1 means not yet probed; 0 and 1 are the cached answer for the rest of the process.
  static int kept = -1;
  if (kept >= 0) return kept == 1;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring probe =
      std::wstring(temp) + L"kivo_descriptor_probe_" + std::to_wstring(GetCurrentProcessId());
  // A folder left by an earlier process with the same id is removed first, since CreateDirectoryW
  // fails when the folder exists.
  RemoveDirectoryW(probe.c_str());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Only the World, read-only: unlike anything a system makes up.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    // Failures before the probe folder exists return false without caching, so a later call probes
    // again.
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  const bool made = CreateDirectoryW(probe.c_str(), &attributes) != FALSE;
  LocalFree(descriptor);
  if (!made) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  // Cached as not kept before reading, so a failed read also counts as not kept from now on.
  kept = 0;
  if (GetNamedSecurityInfoW(probe.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &read) == ERROR_SUCCESS) {
    // Only the entry count is compared: exactly one entry is taken to mean the World read-only
    // descriptor was kept.
    kept = dacl && dacl->AceCount == 1 ? 1 : 0;
    LocalFree(read);
  }
  RemoveDirectoryW(probe.c_str());
  return kept == 1;
}

::testing::AssertionResult IsAdminOnlyWhereKept(const std::wstring& path) {
  // Where descriptors are not kept, the check passes but records the path as a test property, so
  // the skip is visible in the results.
  if (FileSystemKeepsDescriptors()) return IsAdminOnly(path);
  ::testing::Test::RecordProperty("descriptor_not_kept", base::WideToUTF8(path));
  return ::testing::AssertionSuccess();
}
