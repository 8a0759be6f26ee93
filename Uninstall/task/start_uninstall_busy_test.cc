// StartUninstall while another setup program of the product runs: a second
// process holds the single-instance mutex.
#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "Uninstall/task/start_uninstall.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/graph_run.h"
#include "tests/support/test_paths.h"

namespace {

typedef std::vector<std::string> Lines;

// Polls every 10 ms until the file exists or timeout_ms has passed. The unsigned subtraction keeps
// the elapsed time right even across a GetTickCount wraparound.
bool WaitForFile(const std::wstring& path, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(10);
  }
  return true;
}

// The graph starts only after the ready file appears, so the helper is already up and holding the
// mutex name when StartUninstall creates it.
TEST(StartUninstallBusyTest, AnotherSetupHoldingTheMutexGetsTheNoticeAndNoQuestion) {
  const std::wstring ready = TempFilePath(L"hold_mutex_ready");
  ChildProcess other_setup;
  ASSERT_TRUE(other_setup.Start(
      std::wstring(test_paths::kToolsDir) + L"\\hold_mutex.exe",
      {L"--name", uninstall::StartUninstall::kInstanceMutexName, L"--ready", ready}))
      << other_setup.last_error();
  ASSERT_TRUE(WaitForFile(ready, 10000)) << "hold_mutex.exe did not come up";

  GraphRun run;
  ASSERT_TRUE(run.ok());
  // "提示" (Notice), "已有安装程序正在运行，请稍后卸载。" (A setup program is already
  // running; please uninstall later.)
  ASSERT_TRUE(run.AnswerBox(L"提示", L"已有安装程序正在运行，请稍后卸载。", IDOK));

  ASSERT_TRUE(run.StartProductGraph());
  run.RunToExit("ExitUninstall_ResultCancel");

  nlohmann::json box;
  ASSERT_TRUE(run.AnsweredOneBox(&box));
  // The box has only an OK button: the notice is shown and the Yes/No question never is.
  EXPECT_EQ(std::vector<int>({IDOK}), BoxAnswerer::ButtonIds(box));

  // StartUninstall leads straight to the cancel exit, with no task in between.
  EXPECT_EQ(Lines({"run task name StartUninstall start", "run task name StartUninstall end",
                   "run task name ExitUninstall_ResultCancel start",
                   "run task name ExitUninstall_ResultCancel end"}),
            run.TaskLines());
  std::string result;
  EXPECT_TRUE(SetupContext::GetInstance()->GetString("CheckResult", &result));
  EXPECT_EQ("ResultCancel", result);
  EXPECT_TRUE(SetupContext::GetInstance()->GetString("CancelReason", &result));
  EXPECT_EQ("AnotherSetup", result);

  // Ending the helper releases its mutex handle, and removing the ready file makes a later run
  // wait afresh.
  other_setup.Terminate();
  DeleteFileW(ready.c_str());
}

}  // namespace
