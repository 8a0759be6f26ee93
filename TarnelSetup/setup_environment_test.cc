/*
 * Checks the environment setup from outside. Each case runs InitEnvironmentPaths and InitLogFile
 * in a fresh child process of this same test binary. The child writes the setup context's path
 * keys to a result file named by the KIVO_ENV_RESULT variable, and the parent reads that file back
 * into a ChildResult and compares it with what is on disk. The fixture deletes the Norvane folder
 * in the roaming application data before and after each case, so every child starts from an absent
 * tree. A child per run is needed because the setup is called once per process.
 */
#include "TarnelSetup/setup_environment.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "base/admin_only_folder.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/utf_string_conversions.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

// The string keys the child writes out and the parent reads back; HasCreateWindowsTemp is an
// integer and is handled apart.
const char* const kKeys[] = {"AppdataPath", "LogPath", "SetupTempPath", "SystemPath"};

// The buffer starts zeroed, so a variable that is not set yields an empty string.
std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  GetEnvironmentVariableW(name, value, MAX_PATH);
  return value;
}

// The current roaming application-data folder, which the child must publish as AppdataPath and
// under which Norvane lies.
std::wstring AppData() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The user's temporary folder as GetTempPathW reports it, ending in a backslash; the fallback case
// appends a folder name directly to it.
std::wstring TempDir() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  return path;
}

// The setup context of one fresh process that ran the environment setup.
struct ChildResult {
  DWORD exit_code = 0;
  // Values are converted back to wide text from the UTF-8 the child writes.
  std::map<std::string, std::wstring> values;  // absent keys are missing
  // Set only when the child's context held HasCreateWindowsTemp as an integer.
  bool has_fallback_flag = false;
  int fallback_flag = 0;
};

// Starts this binary again with only EnvironmentChild.DISABLED_Run selected and waits up to a
// minute. The result path and any TMP/TEMP override travel through this process's environment,
// which the child inherits because no environment block is passed. TMP and TEMP are restored right
// after the start so that later tests see the old values.
ChildResult RunChild(const wchar_t* tmp_override = nullptr) {
  std::wstring result_file = TempFilePath(L"kivo_env_child");
  SetEnvironmentVariableW(L"KIVO_ENV_RESULT", result_file.c_str());
  std::wstring old_tmp = Env(L"TMP"), old_temp = Env(L"TEMP");
  if (tmp_override) {
    SetEnvironmentVariableW(L"TMP", tmp_override);
    SetEnvironmentVariableW(L"TEMP", tmp_override);
  }
  std::wstring cmd = ChildTestCommandLine(L"EnvironmentChild.DISABLED_Run");
  // CreateProcessW may write into its command line, so it gets a modifiable, zero-terminated copy.
  std::vector<wchar_t> buf(cmd.begin(), cmd.end());
  buf.push_back(0);
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  ChildResult result;
  BOOL started =
      CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (tmp_override) {
    SetEnvironmentVariableW(L"TMP", old_tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", old_temp.c_str());
  }
  if (!started) {
    ADD_FAILURE() << "cannot start the child, error " << GetLastError();
    return result;
  }
  // A child still running after the wait reads as STILL_ACTIVE, which fails the exit-code checks.
  WaitForSingleObject(pi.hProcess, 60000);
  GetExitCodeProcess(pi.hProcess, &result.exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Each line is key=value split at the first '='; lines without '=' are skipped.
  std::istringstream lines(test_files::ReadAll(result_file));
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    if (key == "HasCreateWindowsTemp") {
      result.has_fallback_flag = true;
      result.fallback_flag = std::stoi(line.substr(eq + 1));
    } else {
      result.values[key] = base::UTF8ToWide(line.substr(eq + 1));
    }
  }
  return result;
}

class EnvironmentPaths : public ::testing::Test {
 protected:
  // Starts from no Norvane folder at all, so the child must create Logs and Kivo\STemp itself.
  void SetUp() override {
    norvane_ = AppData() + L"\\Norvane";
    ASSERT_TRUE(base::DeletePath(norvane_, true));
  }
  void TearDown() override { base::DeletePath(norvane_, true); }
  std::wstring norvane_;
};

}  // namespace

// Child process: one environment setup, then the context written out.
TEST(EnvironmentChild, DISABLED_Run) {
  // Paths first, then the log, which is opened in the LogPath the first call publishes.
  setup::InitEnvironmentPaths();
  setup::InitLogFile(setup::LogFallback::kBesideTheProgram);
  // This line, with its full prefix, is what the parent looks for in the log.
  LOG(INFO) << "environment child";
  // Binary mode keeps each line ending a bare line feed, which the parent's getline split relies
  // on.
  std::ofstream out(Env(L"KIVO_ENV_RESULT").c_str(), std::ios::binary);
  SetupContext* context = SetupContext::GetInstance();
  for (const char* key : kKeys) {
    std::wstring value;
    if (context->GetWString(key, &value)) out << key << "=" << base::WideToUTF8(value) << "\n";
  }
  int32_t flag = 0;
  if (context->GetInt("HasCreateWindowsTemp", &flag))
    out << "HasCreateWindowsTemp=" << flag << "\n";
}

// Two children run in turn: the first makes the folders, the second must append to the same log,
// so the child's line appears exactly twice.
TEST_F(EnvironmentPaths, PublishesThePathsAndAppendsToTheLog) {
  std::wstring appdata = AppData();
  ChildResult first = RunChild();
  EXPECT_EQ(0u, first.exit_code);
  EXPECT_EQ(appdata, first.values["AppdataPath"]);
  EXPECT_EQ(appdata + L"\\Norvane\\Logs", first.values["LogPath"]);
  EXPECT_EQ(appdata + L"\\Norvane\\Kivo\\STemp", first.values["SetupTempPath"]);
  wchar_t system_dir[MAX_PATH];
  GetSystemDirectoryW(system_dir, MAX_PATH);
  EXPECT_EQ(system_dir, first.values["SystemPath"]);
  // With STemp usable no fallback folder is made, so the flag is not published.
  EXPECT_FALSE(first.has_fallback_flag);
  EXPECT_TRUE(test_files::IsDirectory(appdata + L"\\Norvane\\Logs"));
  EXPECT_TRUE(test_files::IsDirectory(appdata + L"\\Norvane\\Kivo\\STemp"));

  ChildResult second = RunChild();
  EXPECT_EQ(0u, second.exit_code);
  std::string log = test_files::ReadAll(appdata + L"\\Norvane\\Logs\\kivo_uninstall.log");
  // Matches one whole line whose prefix carries every item InitLogFile turns on, ending in the
  // level and this file's name with a line number.
  std::regex line(
      R"(\[\d+:\d+:\d{4}/\d{6}:\d+:INFO:setup_environment_test\.cc\(\d+\)\] environment child\n)");
  auto begin = std::sregex_iterator(log.begin(), log.end(), line);
  EXPECT_EQ(2, std::distance(begin, std::sregex_iterator())) << log;
}

// The log folder lies in the user's application data: what is found at its
// name is never deleted. A plain file there makes it unusable, and the log
// goes beside the running program instead, with one line that says why.
TEST_F(EnvironmentPaths, PlainFileNamedLogsStaysAndTheLogGoesBesideTheProgram) {
  ASSERT_TRUE(base::CreateDirectoryPath(norvane_));
  ASSERT_TRUE(test_files::WriteBytes(norvane_ + L"\\Logs", "not a folder"));
  const std::wstring exe = SelfPath();
  // The kBesideTheProgram name in the running test binary's folder; an earlier copy is removed so
  // that only this run's lines are read.
  const std::wstring beside = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"kivo_uninstall.log";
  DeleteFileW(beside.c_str());
  ChildResult result = RunChild();
  EXPECT_EQ(0u, result.exit_code);
  // The plain file keeps its contents.
  EXPECT_EQ("not a folder", test_files::ReadAll(norvane_ + L"\\Logs"));
  EXPECT_EQ(L"", result.values["LogPath"]);
  const std::string log = test_files::ReadAll(beside);
  EXPECT_NE(std::string::npos, log.find("] environment child\n")) << log;
  const std::string warning = ":WARNING:setup_environment.cc(";
  // The refusal text must have a WARNING prefix from setup_environment.cc before it, found by
  // searching backward from the text's position.
  const size_t at = log.find(
      "per-user path is not a folder, left in place : " + base::WideToUTF8(norvane_) + "\\Logs\n");
  ASSERT_NE(std::string::npos, at) << log;
  EXPECT_NE(std::string::npos, log.rfind(warning, at)) << log;
  DeleteFileW(beside.c_str());
}

// A plain file named Kivo keeps STemp from being made, and the child's TMP and TEMP name a folder
// that does not exist; the fallback must still land in the system's Temp folder.
TEST_F(EnvironmentPaths, BlockedTempFolderFallsBackToTheWindowsTemporaryFolder) {
  ASSERT_TRUE(base::CreateDirectoryPath(norvane_));
  // A plain file where the folder "Kivo" must go: STemp cannot be made below it.
  ASSERT_TRUE(test_files::WriteBytes(norvane_ + L"\\Kivo", "blocks STemp"));
  // Whatever the user's temporary folder is: the system's Temp is used.
  std::wstring missing_temp = TempDir() + L"kivo_no_such_folder\\";
  ChildResult result = RunChild(missing_temp.c_str());
  EXPECT_EQ(0u, result.exit_code);
  EXPECT_EQ("blocks STemp", test_files::ReadAll(norvane_ + L"\\Kivo"));
  std::wstring temp = result.values["SetupTempPath"];
  wchar_t system_temp[MAX_PATH] = {};
  // The published path is in long-name form, so the system Temp folder is expanded the same way
  // before the prefix check.
  ASSERT_GT(GetLongPathNameW(base::GetWindowsTempFolder().c_str(), system_temp, MAX_PATH), 0u);
  std::wstring expected_parent = std::wstring(system_temp) + L"\\";
  // rfind starting at 0 only tests whether the path begins with the parent.
  ASSERT_EQ(0u, temp.rfind(expected_parent, 0)) << base::WideToUTF8(temp);
  std::wstring name = temp.substr(expected_parent.size());
  // Numbers run from 0 to 32766, so one to five digits.
  EXPECT_TRUE(std::regex_match(base::WideToUTF8(name), std::regex("kivo_setup_temp[0-9]{1,5}")))
      << base::WideToUTF8(name);
  EXPECT_TRUE(test_files::IsDirectory(temp));
  EXPECT_TRUE(result.has_fallback_flag);
  EXPECT_EQ(1, result.fallback_flag);
  EXPECT_FALSE(result.values["SystemPath"].empty());
  // The folder lies outside Norvane, so TearDown would not remove it.
  RemoveDirectoryW(temp.c_str());
}
