#include "TarnelSetup/temp_copy_launcher.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/temp_folders.h"
#include "base/admin_only_folder.h"
#include "base/utf_string_conversions.h"
#include "tests/support/admin_only_check.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

using test_files::Exists;
using test_files::IsDirectory;
using test_files::List;
using test_files::RemoveTree;
using test_files::WriteBytes;

std::string Printable(const std::wstring& text) { return base::WideToUTF8(text); }

using test_files::ReadAll;

TEST(TempCopyCommandLine, IsTheQuotedCopyAndTempThenSilentForASilentRun) {
  base::CommandLine line = setup::GetTempCopyCommandLine(L"C:\\Temp\\kivo_setup_42\\x.exe", false);
  EXPECT_EQ(L"\"C:\\Temp\\kivo_setup_42\\x.exe\" --temp", line.CommandString());
  EXPECT_EQ(L"C:\\Temp\\kivo_setup_42\\x.exe", line.GetProgram());
  EXPECT_EQ(base::CommandLine::StringVector{L"--temp"}, line.elements());
  EXPECT_TRUE(line.SwitchPresent("temp"));

  base::CommandLine silent = setup::GetTempCopyCommandLine(L"C:\\Temp\\kivo_setup_42\\x.exe", true);
  EXPECT_EQ(L"\"C:\\Temp\\kivo_setup_42\\x.exe\" --temp --silent", silent.CommandString());
  EXPECT_TRUE(setup::SilentSwitchPresent(silent));
  EXPECT_FALSE(setup::SilentSwitchPresent(line));
}

// Every spelling an administrator may type selects a silent run; nothing
// else does.
TEST(SilentSwitch, SpellingsTheCommandLineAccepts) {
  const struct {
    const wchar_t* line;
    bool silent;
  } kCases[] = {
      {L"u.exe /S", true},      {L"u.exe /s", true},         {L"u.exe --silent", true},
      {L"u.exe -silent", true}, {L"u.exe /silent", true},    {L"u.exe /SILENT", true},
      {L"u.exe", false},        {L"u.exe silent", false},    {L"u.exe S", false},
      {L"u.exe -- /S", false},  {L"u.exe /silently", false}, {L"u.exe /Sx", false},
  };
  for (const auto& c : kCases) {
    base::CommandLine line = base::CommandLine::FromString(c.line);
    EXPECT_EQ(c.silent, setup::SilentSwitchPresent(line)) << Printable(c.line);
  }
}

// The copy's folder goes to the system's Temp folder, whatever the user's
// temporary folder is: TMP points at a scratch folder of the test's own
// (for the records), which never gets a folder of the launcher's. Folders
// of the launcher's and the test's own in the system's Temp are removed
// again.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t value[MAX_PATH * 2] = L"";
    had_tmp_ = GetEnvironmentVariableW(L"TMP", value, MAX_PATH * 2) > 0;
    saved_tmp_ = value;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"kivo launcher " + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", root_.c_str());
    system_temp_ = base::GetWindowsTempFolder();
    ASSERT_FALSE(system_temp_.empty());
    before_ = KivoFolders();
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", had_tmp_ ? saved_tmp_.c_str() : nullptr);
    SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", nullptr);
    for (const std::wstring& dir : NewFolders()) RemoveTree(dir);
    for (const std::wstring& name : List(root_)) {
      EXPECT_FALSE(IsDirectory(root_ + L"\\" + name)) << "a folder in the user's Temp";
    }
    RemoveTree(root_);
  }

  // The kivo_setup_* folders of the system's Temp.
  std::vector<std::wstring> KivoFolders() const {
    std::vector<std::wstring> folders;
    for (const std::wstring& name : List(system_temp_)) {
      const std::wstring path = system_temp_ + L"\\" + name;
      if (name.rfind(L"kivo_setup_", 0) == 0 && IsDirectory(path)) folders.push_back(path);
    }
    return folders;
  }
  // Those that were not there when the test began.
  std::vector<std::wstring> NewFolders() const {
    std::vector<std::wstring> added;
    for (const std::wstring& path : KivoFolders()) {
      if (std::find(before_.begin(), before_.end(), path) == before_.end()) added.push_back(path);
    }
    return added;
  }

  std::wstring root_;
  std::wstring system_temp_;
  std::vector<std::wstring> before_;
  std::wstring saved_tmp_;
  bool had_tmp_ = false;
};

TEST_F(LauncherTest, CopiesIntoANewFolderAndStartsTheCopyWithTempOnly) {
  const std::wstring tool = std::wstring(test_paths::kToolsDir) + L"\\recorder.exe";
  ASSERT_TRUE(Exists(tool)) << "test tool missing: " << Printable(tool);
  const std::wstring record = root_ + L"\\record.jsonl";
  SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", record.c_str());

  ASSERT_EQ(0, setup::LaunchTempCopyOf(tool, false));

  // The launcher does not wait: the record appears once the copy runs.
  for (int i = 0; i < 300 && ReadAll(record).empty(); ++i) Sleep(100);
  const std::string text = ReadAll(record);
  ASSERT_FALSE(text.empty()) << "the copy never ran";
  nlohmann::json line = nlohmann::json::parse(text);

  const std::vector<std::wstring> folders = NewFolders();
  ASSERT_EQ(1u, folders.size());
  const std::wstring folder = folders[0];
  EXPECT_EQ(std::vector<std::wstring>{L"recorder.exe"}, List(folder));
  EXPECT_TRUE(IsAdminOnlyWhereKept(folder));
  const std::wstring copy = folder + L"\\recorder.exe";
  EXPECT_EQ("\"" + Printable(copy) + "\" --temp", line.value("cmdline", std::string()));

  // Let the copy end before its folder is removed.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, line.value("pid", 0ul));
  if (process) {
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
  }
}

TEST_F(LauncherTest, FailuresExitWith1603InBothModes) {
  // The executable's own path is 260 units.
  std::wstring long_exe = root_ + L"\\" + std::wstring(MAX_PATH - root_.size() - 5, L'x') + L".exe";
  ASSERT_EQ(static_cast<size_t>(MAX_PATH), long_exe.size());
  for (bool silent : {false, true}) {
    EXPECT_EQ(1603, setup::LaunchTempCopyOf(long_exe, silent));
    // Nothing to copy.
    EXPECT_EQ(1603, setup::LaunchTempCopyOf(root_ + L"\\missing.exe", silent));
  }
}

// A silent launcher returns only once its copy has ended, with the copy's
// code when it is one of the run's codes, else 1603.
TEST_F(LauncherTest, SilentLaunchWaitsAndPassesTheCopysCodeOn) {
  const std::wstring tool = std::wstring(test_paths::kToolsDir) + L"\\recorder.exe";
  ASSERT_TRUE(Exists(tool)) << "test tool missing: " << Printable(tool);
  const std::wstring record = root_ + L"\\record.jsonl";
  SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", record.c_str());
  SetEnvironmentVariableW(L"KIVO_RECORDER_DELAY_MS", L"500");
  const struct {
    const wchar_t* copy_exit;
    int launcher_exit;
  } kCases[] = {{L"0", 0},       {L"3010", 3010}, {L"1602", 1602},      {L"1618", 1618},
                {L"1603", 1603}, {L"1", 1603},    {L"3221225477", 1603}};
  for (const auto& c : kCases) {
    DeleteFileW(record.c_str());
    SetEnvironmentVariableW(L"KIVO_RECORDER_EXIT_CODE", c.copy_exit);
    EXPECT_EQ(c.launcher_exit, setup::LaunchTempCopyOf(tool, true)) << Printable(c.copy_exit);
    // Waited for: the copy has run (and ended) by now.
    const std::string text = ReadAll(record);
    ASSERT_FALSE(text.empty()) << "the copy never ran";
    EXPECT_NE(
        std::string::npos,
        nlohmann::json::parse(text).value("cmdline", std::string()).find("\" --temp --silent"));
  }
  SetEnvironmentVariableW(L"KIVO_RECORDER_EXIT_CODE", nullptr);
  SetEnvironmentVariableW(L"KIVO_RECORDER_DELAY_MS", nullptr);
}

// Anyone who can write the temporary folder can make folders of the names
// the launcher draws. Each is passed over, never used: the copy lands in a
// folder the launcher made itself.
TEST_F(LauncherTest, FoldersMadeBeforehandAreNeverUsed) {
  const std::wstring tool = std::wstring(test_paths::kToolsDir) + L"\\recorder.exe";
  ASSERT_TRUE(Exists(tool)) << "test tool missing: " << Printable(tool);
  const std::wstring record = root_ + L"\\record.jsonl";
  SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", record.c_str());

  // The first 20 names that the seeds of this and the next few seconds draw,
  // each with a file of its own in it.
  const time_t now = time(nullptr);
  std::vector<std::wstring> planted;
  for (time_t seed = now; seed <= now + 5; ++seed) {
    srand(static_cast<unsigned int>(seed));
    for (int i = 0; i < 20; ++i) {
      const std::wstring dir = system_temp_ + L"\\kivo_setup_" + std::to_wstring(rand() % 0x7FFF);
      if (CreateDirectoryW(dir.c_str(), nullptr)) {
        WriteBytes(dir + L"\\planted.txt", "not yours");
        planted.push_back(dir);
      }
    }
  }
  ASSERT_EQ(0, setup::LaunchTempCopyOf(tool, false));
  ASSERT_LE(time(nullptr), now + 5) << "too slow: the seeds moved on";

  for (int i = 0; i < 300 && ReadAll(record).empty(); ++i) Sleep(100);
  const std::string text = ReadAll(record);
  ASSERT_FALSE(text.empty()) << "the copy never ran";
  nlohmann::json line = nlohmann::json::parse(text);
  for (const std::wstring& dir : planted) {
    EXPECT_EQ(std::vector<std::wstring>{L"planted.txt"}, List(dir)) << Printable(dir);
  }
  std::vector<std::wstring> made;
  for (const std::wstring& path : NewFolders()) {
    if (std::find(planted.begin(), planted.end(), path) == planted.end()) made.push_back(path);
  }
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(std::vector<std::wstring>{L"recorder.exe"}, List(made[0]));
  EXPECT_EQ("\"" + Printable(made[0] + L"\\recorder.exe") + "\" --temp",
            line.value("cmdline", std::string()));

  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, line.value("pid", 0ul));
  if (process) {
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
  }
}

TEST_F(LauncherTest, AllFiftyNamesTakenFails) {
  // Each maker call seeds rand() with the current second; take every name
  // that the seeds of this and the next few seconds would draw.
  for (int tries = 0; tries < 3; ++tries) {
    const time_t now = time(nullptr);
    std::vector<std::wstring> taken;
    for (time_t seed = now; seed <= now + 2; ++seed) {
      srand(static_cast<unsigned int>(seed));
      for (int i = 0; i < 50; ++i) {
        std::wstring dir = system_temp_ + L"\\kivo_setup_" + std::to_wstring(rand() % 0x7FFF);
        if (CreateDirectoryW(dir.c_str(), nullptr)) taken.push_back(dir);
      }
    }
    const size_t before = NewFolders().size();
    std::wstring out;
    const bool made = setup::MakeUniqueTempDir(&out);
    const int launcher = setup::LaunchTempCopyOf(root_ + L"\\missing.exe", false);
    if (time(nullptr) > now + 2) continue;  // too slow: the seeds moved on
    EXPECT_FALSE(made) << Printable(out);
    EXPECT_EQ(1603, launcher);
    EXPECT_EQ(before, NewFolders().size()) << "a folder was made";
    return;
  }
  FAIL() << "could not run within the seeded seconds";
}

}  // namespace
