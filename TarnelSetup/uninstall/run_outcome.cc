/*
 * Turns the end state of an uninstall run into one exit code and reason, then logs it. Decide
 * reads the check result, cancel reason, removal failure and need-uninstall entries from the
 * SetupContext singleton, so it sees whatever the run stored there before the call. Log formats
 * ResultLine with the RemovalCounts and picks the log level from the code.
 */
#include "TarnelSetup/uninstall/run_outcome.h"

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "base/logging.h"

namespace uninstall {

namespace {

// Failure puts this in front of every failure reason, and Decide's failures also go through
// Failure, so each 1603 line reads "removal failed: <why>".
const char kFailurePrefix[] = "removal failed: ";

// Starts from an empty string, so a key that GetString does not fill reads as "" and matches none
// of the values Decide compares against.
std::string ContextString(const char* key) {
  std::string value;
  SetupContext::GetInstance()->GetString(key, &value);
  return value;
}

}  // namespace

RunOutcome::RunOutcome(int code, const std::string& reason) : code_(code), reason_(reason) {}

RunOutcome RunOutcome::Failure(const std::string& why) {
  return RunOutcome(kFailed, kFailurePrefix + why);
}

// The first match wins, in this order: a stopped graph, then a cancel, then an unconfirmed run, a
// recorded removal failure, nothing installed, and only then the counts. Example: 3 waiting and 1
// failed gives 1603, not 3010.
RunOutcome RunOutcome::Decide(const RemovalCounts& counts, bool graph_failed) {
  if (graph_failed) return Failure("the task graph stopped before its end");

  const std::string check = ContextString(SetupContextKeys::kCheckResult);
  if (check == SetupContextKeys::kResultCancel) {
    // Any other cancel reason, including an empty one, counts as the user's cancel (1602).
    const std::string why = ContextString(SetupContextKeys::kCancelReason);
    if (why == SetupContextKeys::kCancelAnotherSetup)
      return RunOutcome(kAnotherSetupRuns, "another setup program is running");
    // Shares 1618 with another setup; only the reason text differs.
    if (why == SetupContextKeys::kCancelKivoRunning)
      return RunOutcome(kAnotherSetupRuns, "Kivo is running");
    return RunOutcome(kUserCancelled, "cancelled by the user");
  }
  // Only the start tasks decide between going on and stopping: without
  // their answer the run did not get as far as it must have.
  if (check != SetupContextKeys::kResultOK) return Failure("the run was not confirmed");

  // A failure text wins even when the need-uninstall entry is not true, as with a missing
  // manifest.
  const std::string failure = ContextString(SetupContextKeys::kRemovalFailure);
  if (!failure.empty()) return Failure(failure);
  if (ContextString(SetupContextKeys::kNeedUninstall) != SetupContextKeys::kTrue)
    return RunOutcome(kRemoved, "not installed");
  // Skipped entries and failed programs are never looked at, so they cannot change the code.
  if (counts.failed > 0) return Failure("listed files or folders stay");
  if (counts.waiting_for_restart > 0)
    return RunOutcome(kRestartRequired, "removed, restart required");
  return RunOutcome(kRemoved, "removed");
}

// Taking unsigned long lets a raw exit code above INT_MAX, such as 3221225477, be compared without
// narrowing; it matches none of the five.
bool RunOutcome::IsKnownCode(unsigned long code) {
  return code == kRemoved || code == kRestartRequired || code == kUserCancelled ||
         code == kAnotherSetupRuns || code == kFailed;
}

std::string RunOutcome::ResultLine(const RemovalCounts& counts) const {
  return "uninstall result: " + std::to_string(code_) + " " + reason_ + "; removed " +
         std::to_string(counts.removed) + ", moved aside " + std::to_string(counts.moved_aside) +
         ", waiting for restart " + std::to_string(counts.waiting_for_restart) +
         ", keys and values removed " + std::to_string(counts.registry_removed) + ", skipped " +
         std::to_string(counts.skipped) + ", programs failed " +
         std::to_string(counts.programs_failed) + ", failures " + std::to_string(counts.failed);
}

// Only kFailed logs at ERROR; a cancel (1602, 1618) or a pending restart logs at INFO.
void RunOutcome::Log(const RemovalCounts& counts) const {
  if (code_ == kFailed) {
    LOG(ERROR) << ResultLine(counts);
  } else {
    LOG(INFO) << ResultLine(counts);
  }
}

}  // namespace uninstall
