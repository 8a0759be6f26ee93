/*
 * Tests RunOutcome against states written into the shared SetupContext singleton. Before each
 * table row, Apply overwrites all four keys that Decide reads. The table then checks the code, the
 * reason and that the code is a known one. A second test pins the exact ResultLine text and
 * rejects codes outside the five.
 */
#include "TarnelSetup/uninstall/run_outcome.h"

#include <string>

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "gtest/gtest.h"

namespace {

using uninstall::RemovalCounts;
using uninstall::RunOutcome;

// What the run left in the setup context; "" for a key never written.
struct RunState {
  // "ResultOK" or "ResultCancel" in the table; empty for a run that was never confirmed.
  const char* check;
  // Read by Decide only when the check is a cancel.
  const char* cancel_reason;
  const char* failure;
  // Anything but the true value, "false" or "", means nothing was installed.
  const char* need_uninstall;
};

// Writes every key, empty ones included, so no row sees a value left in the singleton by the row
// before.
void Apply(const RunState& state) {
  SetupContext* context = SetupContext::GetInstance();
  context->SetString(SetupContextKeys::kCheckResult, state.check);
  context->SetString(SetupContextKeys::kCancelReason, state.cancel_reason);
  context->SetString(SetupContextKeys::kRemovalFailure, state.failure);
  context->SetString(SetupContextKeys::kNeedUninstall, state.need_uninstall);
}

// Sets only the counts that Decide or these rows look at; removed, moved_aside and
// registry_removed keep what RemovalCounts() gives them.
RemovalCounts Counts(int waiting, int failed, int skipped = 0, int programs_failed = 0) {
  RemovalCounts counts;
  counts.waiting_for_restart = waiting;
  counts.failed = failed;
  counts.skipped = skipped;
  counts.programs_failed = programs_failed;
  return counts;
}

// Each row drives one branch of Decide. In "a listed file stays" the failed count is checked
// before the waiting one, so 3 waiting and 1 failed gives 1603. "the graph stopped" keeps a
// removing state with 2 waiting, yet still fails because graph_failed is checked first.
TEST(RunOutcomeTest, OneCodePerRunWithFailureBeforeRestartBeforeSuccess) {
  // A run that passed the start tasks and found an installation, so only the counts choose the
  // code.
  const RunState kRemoving = {"ResultOK", "", "", "true"};
  const struct {
    const char* name;
    RunState state;
    RemovalCounts counts;
    bool graph_failed;
    int code;
    const char* reason;
  } kCases[] = {
      {"removed", kRemoving, Counts(0, 0), false, 0, "removed"},
      // Skips by a rule and programs that failed are counted, not failures.
      {"skips and failed programs", kRemoving, Counts(0, 0, 5, 2), false, 0, "removed"},
      {"files wait for the restart", kRemoving, Counts(3, 0), false, 3010,
       "removed, restart required"},
      {"a listed file stays", kRemoving, Counts(3, 1), false, 1603,
       "removal failed: listed files or folders stay"},
      {"nothing installed", {"ResultOK", "", "", "false"}, Counts(0, 0), false, 0, "not installed"},
      {"manifest missing while installed",
       {"ResultOK", "", "no uninstall manifest, neither beside the product nor its backup",
        "false"},
       Counts(0, 0),
       false,
       1603,
       "removal failed: no uninstall manifest, neither beside the product nor its backup"},
      {"No at the question",
       {"ResultCancel", "User", "", ""},
       Counts(0, 0),
       false,
       1602,
       "cancelled by the user"},
      {"box failed, no reason noted",
       {"ResultCancel", "", "", ""},
       Counts(0, 0),
       false,
       1602,
       "cancelled by the user"},
      {"another setup",
       {"ResultCancel", "AnotherSetup", "", ""},
       Counts(0, 0),
       false,
       1618,
       "another setup program is running"},
      {"Kivo runs in a silent run",
       {"ResultCancel", "KivoRunning", "", ""},
       Counts(0, 0),
       false,
       1618,
       "Kivo is running"},
      {"the graph stopped", kRemoving, Counts(2, 0), true, 1603,
       "removal failed: the task graph stopped before its end"},
      {"never confirmed",
       {"", "", "", ""},
       Counts(0, 0),
       false,
       1603,
       "removal failed: the run was not confirmed"},
  };
  for (const auto& c : kCases) {
    // Adds the row's name to any failure message so the broken row can be found.
    SCOPED_TRACE(c.name);
    Apply(c.state);
    const RunOutcome outcome = RunOutcome::Decide(c.counts, c.graph_failed);
    EXPECT_EQ(c.code, outcome.code());
    EXPECT_EQ(c.reason, outcome.reason());
    // Every code Decide can return must also pass IsKnownCode.
    EXPECT_TRUE(RunOutcome::IsKnownCode(outcome.code()));
  }
}

// The expected strings fix the separators and the order of the counts, so any change to
// ResultLine's wording must be matched here.
TEST(RunOutcomeTest, TheResultLineCarriesCodeReasonAndEveryCount) {
  RemovalCounts counts;
  counts.removed = 12;
  counts.moved_aside = 2;
  counts.waiting_for_restart = 1;
  counts.registry_removed = 7;
  counts.skipped = 3;
  counts.programs_failed = 4;
  counts.failed = 0;
  EXPECT_EQ(
      "uninstall result: 3010 removed, restart required; removed 12, moved aside 2, waiting for "
      "restart 1, keys and values removed 7, skipped 3, programs failed 4, failures 0",
      RunOutcome(3010, "removed, restart required").ResultLine(counts));
  // Failure adds its prefix to the reason, and a default RemovalCounts prints every count as 0.
  EXPECT_EQ(
      "uninstall result: 1603 removal failed: the working copy cannot be started; removed 0, "
      "moved aside 0, waiting for restart 0, keys and values removed 0, skipped 0, programs "
      "failed 0, failures 0",
      RunOutcome::Failure("the working copy cannot be started").ResultLine(RemovalCounts()));
  // 1601 sits near the known codes without being one; 3221225477 lies above the int range and
  // exercises the unsigned comparison.
  for (unsigned long code : {1ul, 2ul, 1601ul, 3221225477ul})
    EXPECT_FALSE(RunOutcome::IsKnownCode(code));
}

}  // namespace
