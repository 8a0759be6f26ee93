#include "Uninstall/task/complete_uninstall.h"

#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "gtest/gtest.h"
#include "tests/support/graph_run.h"

namespace {

typedef std::vector<std::string> Lines;

// The graph's own shape: CompleteUninstall on a thread of its own, then the
// exit task.
const char kGraph[] =
    "<?xml version=\"1.0\"?><Tasks start=\"CompleteUninstall\">"
    "<Task name=\"CompleteUninstall\" class=\"CompleteUninstall\">"
    "<RuntimeObject name=\"CompleteUninstall\"><Out object=\"ExitUninstall\"/></RuntimeObject>"
    "</Task><Task name=\"TaskExit\" class=\"TaskExit\"><RuntimeObject name=\"ExitUninstall\"/>"
    "</Task></Tasks>";

// The run's state before CompleteUninstall: a confirmed run, then what the
// lookup and the removal left.
void SetRunState(const char* need_uninstall, const char* failure, bool failed_entry, bool silent) {
  SetupContext* context = SetupContext::GetInstance();
  context->SetString(SetupContextKeys::kCheckResult, SetupContextKeys::kResultOK);
  context->SetString(SetupContextKeys::kNeedUninstall, need_uninstall);
  context->SetString(SetupContextKeys::kRemovalFailure, failure);
  uninstall::RemovalRecord::ForRun()->Reset();
  if (failed_entry) uninstall::RemovalRecord::ForRun()->NoteFailed();
  setup::NoteSilentRun(silent);
}

// Runs the graph to its end; the box, if any, is answered as |run| was told.
void RunGraph(GraphRun* run) {
  ASSERT_TRUE(run->StartGraph(kGraph));
  run->RunToExit("ExitUninstall");
  EXPECT_EQ(Lines({"run task name CompleteUninstall start", "run task name CompleteUninstall end",
                   "run task name ExitUninstall start", "run task name ExitUninstall end"}),
            run->TaskLines());
}

// "NorvaneKivo卸载" (NorvaneKivo uninstall)
const wchar_t kCaption[] = L"NorvaneKivo卸载";
// "NorvaneKivo已成功地从您的计算机移除。" (NorvaneKivo has been removed from
// your computer successfully.)
const wchar_t kRemovedText[] = L"NorvaneKivo已成功地从您的计算机移除。";
// "NorvaneKivo未能从您的计算机完全移除。" (NorvaneKivo could not be removed
// from your computer completely.) "详细信息请查看日志文件：" (For details see
// the log file:)
const wchar_t kFailedText[] = L"NorvaneKivo未能从您的计算机完全移除。\n详细信息请查看日志文件：\n";

struct BoxCase {
  const char* name;
  const char* need_uninstall;
  const char* failure;
  bool failed_entry;
  bool failure_box;
};

// The box says what the run's outcome is: removed (also when nothing was
// installed), or, for a failure, that the removal did not complete and
// where the log is; OK only, above every other window, from this process.
TEST(CompleteUninstallTest, TheBoxTellsTheOutcome) {
  const BoxCase kCases[] = {
      {"removed", "true", "", false, false},
      {"nothing installed", "false", "", false, false},
      {"manifest unusable", "false", "the uninstall manifest cannot be used", false, true},
      {"a listed file stays", "true", "", true, true},
  };
  for (const BoxCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphRun run;
    ASSERT_TRUE(run.ok());
    SetRunState(c.need_uninstall, c.failure, c.failed_entry, false);

    const std::wstring text =
        c.failure_box ? std::wstring(kFailedText) + run.capture().path() : kRemovedText;
    ASSERT_TRUE(run.AnswerBox(kCaption, text, IDOK));
    RunGraph(&run);

    nlohmann::json box;
    ASSERT_TRUE(run.AnsweredOneBox(&box));
    EXPECT_EQ(std::vector<int>({IDOK}), BoxAnswerer::ButtonIds(box));
    // MB_SYSTEMMODAL puts the box above every other window.
    EXPECT_TRUE(box["topmost"].get<bool>());
    EXPECT_EQ(GetCurrentProcessId(), box["pid"].get<DWORD>());
  }
}

// A silent run shows nothing, whatever the outcome: the graph goes on to its
// exit at once.
TEST(CompleteUninstallTest, ASilentRunShowsNoBox) {
  for (bool failed : {false, true}) {
    GraphRun run;
    ASSERT_TRUE(run.ok());
    SetRunState("true", "", failed, true);
    RunGraph(&run);
  }
  setup::NoteSilentRun(false);
}

}  // namespace
