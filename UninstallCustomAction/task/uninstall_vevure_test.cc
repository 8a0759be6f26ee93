// Where the mini-downloader's executable is looked up: the LocalServer32
// value of the class that the machine registers for its ProgID, under
// HKEY_LOCAL_MACHINE\Software\Classes in the view this 32-bit process reads.
// The user's own registrations (HKEY_CURRENT_USER\Software\Classes) never
// count.
#include "UninstallCustomAction/task/uninstall_vevure.h"

#include <windows.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace uninstall {
namespace {

const wchar_t kClsid[] = L"{6B0F3A52-7C1D-4E8A-9F21-3D5C8B7A1E40}";
const wchar_t kUserClsid[] = L"{0D4E2B7A-5C31-4F86-B9A0-27E1C6D8F354}";

class VevuReServerPathTest : public testing::Test {
 protected:
  void SetUp() override { RemoveRegistrations(); }
  void TearDown() override { RemoveRegistrations(); }

  static void RemoveRegistrations() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const wchar_t* clsid : {kClsid, kUserClsid}) {
        RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\CLSID\\") + clsid).c_str());
      }
      RegDeleteTreeW(root,
                     (std::wstring(L"Software\\Classes\\") + UninstallVevuRe::kProgId).c_str());
    }
  }

  // Sets the default value of |root|\Software\Classes\|key_path|.
  static bool SetDefault(HKEY root, const std::wstring& key_path, DWORD type, const void* data,
                         DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, (L"Software\\Classes\\" + key_path).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool ok = RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

  static bool SetString(const std::wstring& key_path, const std::wstring& text, DWORD type = REG_SZ,
                        HKEY root = HKEY_LOCAL_MACHINE) {
    return SetDefault(root, key_path, type, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  static bool RegisterProgId(HKEY root = HKEY_LOCAL_MACHINE, const wchar_t* clsid = kClsid) {
    return SetString(std::wstring(UninstallVevuRe::kProgId) + L"\\CLSID", clsid, REG_SZ, root);
  }

  static std::wstring ServerKey(const wchar_t* clsid = kClsid) {
    return std::wstring(L"CLSID\\") + clsid + L"\\LocalServer32";
  }
};

TEST_F(VevuReServerPathTest, ValueIsTakenWithoutItsOuterQuotes) {
  const std::wstring long_path = L"C:\\" + std::wstring(115, L'd') + L"\\vevure.exe";
  ASSERT_EQ(129u, long_path.size());
  const struct {
    DWORD type;
    std::wstring stored;
    std::wstring expected;
  } cases[] = {
      {REG_SZ, L"\"C:\\Kivo\\vevure.exe\"", L"C:\\Kivo\\vevure.exe"},
      {REG_SZ, L"C:\\Kivo\\vevure.exe", L"C:\\Kivo\\vevure.exe"},
      // Arguments after the path stay: the result is no file name.
      {REG_SZ, L"\"C:\\Kivo\\vevure.exe\" /Embedding", L"C:\\Kivo\\vevure.exe\" /Embedding"},
      {REG_SZ, L"\"\"C:\\Kivo\\ve\"vure.exe\"\"", L"C:\\Kivo\\ve\"vure.exe"},
      {REG_SZ, L"\"\"", L""},
      // Any type is read as it is stored; nothing is expanded.
      {REG_EXPAND_SZ, L"%ProgramFiles%\\vevure.exe", L"%ProgramFiles%\\vevure.exe"},
      // 129 characters fit the 260 bytes read with the terminator; 130 do not.
      {REG_SZ, long_path, long_path},
      {REG_SZ, long_path + L"x", L""},
  };
  ASSERT_TRUE(RegisterProgId());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << testing::PrintToString(c.stored));
    ASSERT_TRUE(SetString(ServerKey(), c.stored, c.type));
    EXPECT_EQ(c.expected, GetVevuReServerPath());
  }
}

TEST_F(VevuReServerPathTest, ValueWithoutTerminatorEndsAtTheBytesRead) {
  ASSERT_TRUE(RegisterProgId());
  // 130 characters with no terminator fill the 260 bytes exactly.
  const std::wstring text = L"C:\\" + std::wstring(127, L'e');
  ASSERT_TRUE(SetDefault(HKEY_LOCAL_MACHINE, ServerKey(), REG_BINARY, text.data(),
                         static_cast<DWORD>(text.size() * sizeof(wchar_t))));
  EXPECT_EQ(text, GetVevuReServerPath());
}

TEST_F(VevuReServerPathTest, MissingRegistrationGivesAnEmptyPath) {
  {
    SCOPED_TRACE("no ProgID");
    EXPECT_EQ(L"", GetVevuReServerPath());
  }
  ASSERT_TRUE(RegisterProgId());
  {
    SCOPED_TRACE("ProgID without its class key");
    EXPECT_EQ(L"", GetVevuReServerPath());
  }
  ASSERT_TRUE(SetString(std::wstring(L"CLSID\\") + kClsid + L"\\InprocServer32", L"C:\\x.dll"));
  {
    SCOPED_TRACE("class without LocalServer32");
    EXPECT_EQ(L"", GetVevuReServerPath());
  }
}

// Windows merges HKEY_CURRENT_USER\Software\Classes over the machine's
// classes in HKEY_CLASSES_ROOT, the user's keys first; Wine does not merge.
// Mapping HKEY_CLASSES_ROOT onto the user's classes stands in for the merge.
class ScopedUserClassesRoot {
 public:
  ScopedUserClassesRoot() {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &user_classes_, nullptr) == ERROR_SUCCESS) {
      ok_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, user_classes_) == ERROR_SUCCESS;
    }
  }
  ~ScopedUserClassesRoot() {
    if (ok_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (user_classes_) RegCloseKey(user_classes_);
  }
  bool ok() const { return ok_; }

 private:
  HKEY user_classes_ = nullptr;
  bool ok_ = false;
};

// A standard user can write HKEY_CURRENT_USER\Software\Classes, and the
// merged HKEY_CLASSES_ROOT view prefers it: none of it may choose what runs.
TEST_F(VevuReServerPathTest, PerUserRegistrationsAreIgnored) {
  const std::wstring machine_server = L"C:\\Program Files\\Norvane\\vevure.exe";
  const std::wstring user_server = L"C:\\Users\\Public\\vevure.exe";
  const struct {
    const char* name;
    bool machine_prog_id;
    bool machine_server;
    const wchar_t* user_prog_id_clsid;  // null: no per-user ProgID
    const wchar_t* user_server_clsid;   // null: no per-user server
    std::wstring expected;
  } cases[] = {
      {"only the user's registration", false, false, kUserClsid, kUserClsid, L""},
      {"user's ProgID names the machine's class", false, true, kClsid, nullptr, L""},
      {"user's ProgID names another class", true, true, kUserClsid, kUserClsid, machine_server},
      {"user's server for the machine's class", true, true, nullptr, kClsid, machine_server},
      {"user's server where the machine has none", true, false, nullptr, kClsid, L""},
  };
  for (bool user_classes_root : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (user_classes_root ? ", user's classes first" : ""));
      RemoveRegistrations();
      if (c.machine_prog_id) {
        ASSERT_TRUE(RegisterProgId());
      }
      if (c.machine_server) {
        ASSERT_TRUE(SetString(ServerKey(), L"\"" + machine_server + L"\""));
      }
      if (c.user_prog_id_clsid) {
        ASSERT_TRUE(RegisterProgId(HKEY_CURRENT_USER, c.user_prog_id_clsid));
      }
      if (c.user_server_clsid) {
        ASSERT_TRUE(SetString(ServerKey(c.user_server_clsid), L"\"" + user_server + L"\"", REG_SZ,
                              HKEY_CURRENT_USER));
      }
      std::unique_ptr<ScopedUserClassesRoot> merged;
      if (user_classes_root) {
        merged.reset(new ScopedUserClassesRoot());
        ASSERT_TRUE(merged->ok());
      }
      EXPECT_EQ(c.expected, GetVevuReServerPath());
    }
  }
}

// The ProgID's class must be a class id: anything else would be looked up
// again as a ProgID (through the merged view) by the conversion functions.
TEST_F(VevuReServerPathTest, ProgIdWhoseClassIsNoClassIdGivesAnEmptyPath) {
  ASSERT_TRUE(SetString(ServerKey(), L"C:\\Kivo\\vevure.exe"));
  const std::wstring braced = kClsid;
  const struct {
    DWORD type;
    std::wstring stored;
    std::wstring expected;
  } cases[] = {
      {REG_SZ, braced, L"C:\\Kivo\\vevure.exe"},
      {REG_SZ, braced.substr(1, 36), L""},
      {REG_SZ, braced + L" ", L""},
      {REG_SZ, L"{6B0F3A52-7C1D-4E8A-9F21-3D5C8B7A1E4G}", L""},
      {REG_SZ, UninstallVevuRe::kProgId, L""},
      {REG_SZ, L"", L""},
      {REG_EXPAND_SZ, braced, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << testing::PrintToString(c.stored));
    ASSERT_TRUE(SetString(std::wstring(UninstallVevuRe::kProgId) + L"\\CLSID", c.stored, c.type));
    EXPECT_EQ(c.expected, GetVevuReServerPath());
  }
}

}  // namespace
}  // namespace uninstall
