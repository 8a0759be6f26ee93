/*
 * Tests base::StartProgram and its failure text using helper programs from the tools folder. One
 * is a recorder that writes its pid and command line as JSON to a file named by an environment
 * variable, then exits with a set code after a set delay; the other writes the startup flags and
 * show state it was given. The fixture sets those variables before each recorder test and clears
 * them and deletes the record afterwards. The remaining tests start a program path that does not
 * exist and check the returned error, the failure text and the single logged warning.
 */
#include "base/process_launch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

// Builds the path of a helper program, e.g. "recorder" gives kToolsDir followed by
// "\recorder.exe".
std::wstring ToolPath(const wchar_t* name) {
  return std::wstring(test_paths::kToolsDir) + L"\\" + name + L".exe";
}

std::wstring TempPath(const std::wstring& name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The current process id is appended so that two test runs at once do not share one file.
  return std::wstring(dir) + name + L"_" + std::to_wstring(GetCurrentProcessId());
}

using test_files::ReadAll;

// Opens with SYNCHRONIZE only, which is enough for a zero-timeout wait; any failed open is taken
// as the process being gone.
bool ProcessHasEnded(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;  // no such process left
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Runs the recorder tool, which logs its command line and pid and then exits
// with a chosen code after a delay.
class StartProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    recorder_ = ToolPath(L"recorder");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(recorder_.c_str()))
        << "test tool missing: " << base::WideToUTF8(recorder_);
    record_ = TempPath(L"kivo_start_program.jsonl");
    // Removes a record left by an earlier run, so that Record() reads only what this test's child
    // wrote.
    DeleteFileW(record_.c_str());
    SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", record_.c_str());
    // The 1500 ms delay lets the wait test tell waiting from not waiting, and the exit code 7 is
    // what the handle test checks.
    SetEnvironmentVariableW(L"KIVO_RECORDER_DELAY_MS", L"1500");
    SetEnvironmentVariableW(L"KIVO_RECORDER_EXIT_CODE", L"7");
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KIVO_RECORDER_LOG", nullptr);
    SetEnvironmentVariableW(L"KIVO_RECORDER_DELAY_MS", nullptr);
    SetEnvironmentVariableW(L"KIVO_RECORDER_EXIT_CODE", nullptr);
    DeleteFileW(record_.c_str());
  }

  // Parses the whole file as one JSON value; an empty file fails the test and yields an empty
  // object instead of a parse error.
  nlohmann::json Record() {
    std::string text = ReadAll(record_);
    EXPECT_FALSE(text.empty()) << "the recorder left no record";
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
  }

  std::wstring recorder_;
  std::wstring record_;
};

TEST_F(StartProgramTest, WaitReturnsOnlyAfterTheProgramEnded) {
  base::CommandLine line(recorder_);
  base::StartOptions options;
  options.wait = true;
  DWORD start = GetTickCount();
  ASSERT_TRUE(base::StartProgram(line, options));
  // Unsigned subtraction keeps the elapsed time right even across a GetTickCount wraparound.
  DWORD elapsed = GetTickCount() - start;

  // 1400 rather than 1500 leaves some slack below the child's delay for the tick counter's coarse
  // steps.
  EXPECT_GE(elapsed, 1400u);
  nlohmann::json record = Record();
  ASSERT_TRUE(record.contains("pid"));
  // The pid comes from the child's own record, since StartProgram hands back nothing when it
  // waits.
  EXPECT_TRUE(ProcessHasEnded(record["pid"].get<DWORD>()));
}

TEST_F(StartProgramTest, WithoutWaitReturnsAtOnceAndHandsOverTheHandle) {
  base::CommandLine line(recorder_);
  // An argument with a space, one that ends in a backslash after a space, and a slash switch
  // exercise the quoting in CommandString, checked at the end against what the child recorded.
  line.AddArgument(L"a b");
  line.AddArgument(L"--dir=C:\\x y\\");
  line.AddArgument(L"/S");
  base::ScopedHandle process;
  ASSERT_TRUE(base::StartProgram(line, base::StartOptions(), &process));
  ASSERT_TRUE(process.IsValid());
  // The child sleeps 1500 ms, so a zero-timeout wait that times out shows that StartProgram
  // returned without waiting.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process.get(), 0))
      << "returned only after the program ended";

  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.get(), 30000));
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &exit_code));
  // 7 is the exit code set through the environment in SetUp.
  EXPECT_EQ(7u, exit_code);

  // The child sees exactly the built command string.
  EXPECT_EQ(base::WideToUTF8(line.CommandString()), Record().value("cmdline", std::string()));
}

TEST(StartProgram, ShowStateFollowsStartHidden) {
  const std::wstring tool = ToolPath(L"startup_info");
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(tool.c_str()))
      << "test tool missing: " << base::WideToUTF8(tool);
  const std::wstring output = TempPath(L"kivo_startup_info.txt");
  // Expected text uses Win32 values: flags=1 is STARTF_USESHOWWINDOW, show=0 is SW_HIDE and show=5
  // is SW_SHOW.
  struct Case {
    bool hidden;
    const char* expected;
    bool set_show_state;
  } cases[] = {{true, "flags=1 show=0", true},
               {false, "flags=1 show=5", true},
               // No show state at all: the program is left to show itself.
               {true, "flags=0 show=0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.expected);
    // Each case deletes the output first, and options.wait makes sure the file is complete before
    // ReadAll.
    DeleteFileW(output.c_str());
    base::CommandLine line(tool);
    line.AddArgument(output);
    base::StartOptions options;
    options.wait = true;
    options.start_hidden = c.hidden;
    options.set_show_state = c.set_show_state;
    ASSERT_TRUE(base::StartProgram(line, options));
    EXPECT_EQ(c.expected, ReadAll(output));
  }
  DeleteFileW(output.c_str());
}

// The error comes back to the caller, and the failure line names the call,
// the whole command line and that error.
TEST(StartProgram, MissingProgramFailsWithItsError) {
  base::CommandLine line(L"C:\\no such folder\\no_such_program.exe");
  line.AddArgument(L"/S");
  base::ScopedHandle process;
  unsigned long error = 0;
  // The fourth argument receives the system error when the start fails.
  EXPECT_FALSE(base::StartProgram(line, base::StartOptions(), &process, &error));
  EXPECT_FALSE(process.IsValid());
  // Either "not found" error is accepted for a path whose folder is missing.
  EXPECT_TRUE(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) << error;
  // The text is the call name, the quoted command string between "( " and " )", then the error in
  // decimal.
  EXPECT_EQ("CreateProcess( \"C:\\no such folder\\no_such_program.exe\" /S ) failed with error : " +
                std::to_string(error),
            base::LaunchFailureText(line.CommandString(), error));
}

// The failure line names the step that wanted the program, not the launch.
TEST(StartProgram, LoggedFailureIsWrittenAsFromTheCaller) {
  LogCapture capture;
  ASSERT_TRUE(capture.ok());
  base::CommandLine line(L"C:\\no such folder\\no_such_program.exe");
  // FROM_HERE passes this test file as the source of the warning line.
  EXPECT_FALSE(base::StartProgramLogged(FROM_HERE, line, base::StartOptions()));
  const std::vector<std::string> lines = capture.LinesWithSource();
  ASSERT_EQ(1u, lines.size());
  // Only the prefix is compared, since the error number after it is not fixed.
  EXPECT_EQ(0u, lines[0].find("[WARNING:process_launch_test.cc] CreateProcess( \"C:\\no such "
                              "folder\\no_such_program.exe\" ) failed with error : "))
      << lines[0];
}

}  // namespace
