// The embedded task graph, loaded from the built product's resource, run
// for real on the setup threads of this test process; the question is
// answered by a separate program, as a user would.
#include "Uninstall/task/start_uninstall.h"

#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "gtest/gtest.h"
#include "tests/support/graph_run.h"

namespace {

typedef std::vector<std::string> Lines;

const int kIdNo = 7;

// Runs in its own test program: the mutex that StartUninstall creates stays
// with the process, so a second run here would find it.
TEST(StartUninstallTest, AnsweringNoEndsTheRunThroughTheCancelExit) {
  GraphRun run;
  ASSERT_TRUE(run.ok());
  // "提示" (Notice), "您确定要卸载此产品吗？" (Are you sure you want to uninstall this product?)
  ASSERT_TRUE(run.AnswerBox(L"提示", L"您确定要卸载此产品吗？", kIdNo));

  ASSERT_TRUE(run.StartProductGraph());
  run.RunToExit("ExitUninstall_ResultCancel");

  nlohmann::json box;
  ASSERT_TRUE(run.AnsweredOneBox(&box));
  EXPECT_EQ(std::vector<int>({IDYES, IDNO}), BoxAnswerer::ButtonIds(box));
  EXPECT_EQ(GetCurrentProcessId(), box["pid"].get<DWORD>());

  EXPECT_EQ(Lines({"run task name StartUninstall start", "run task name StartUninstall end",
                   "run task name ExitUninstall_ResultCancel start",
                   "run task name ExitUninstall_ResultCancel end"}),
            run.TaskLines());
  std::string result;
  EXPECT_TRUE(SetupContext::GetInstance()->GetString("CheckResult", &result));
  EXPECT_EQ("ResultCancel", result);
  EXPECT_TRUE(SetupContext::GetInstance()->GetString("CancelReason", &result));
  EXPECT_EQ("User", result);
}

}  // namespace
