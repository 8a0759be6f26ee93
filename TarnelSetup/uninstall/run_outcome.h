#ifndef TARNELSETUP_UNINSTALL_RUN_OUTCOME_H_
#define TARNELSETUP_UNINSTALL_RUN_OUTCOME_H_

#include <string>

#include "TarnelSetup/uninstall/removal_record.h"

namespace uninstall {

// The one outcome of an uninstall run and its exit code, in the codes that
// deployment tools read (those of the Windows Installer). Decided from what
// the run left in the setup context and counted in its RemovalRecord; a
// failure wins over a pending restart, which wins over success.
class RunOutcome {
 public:
  // Removed with nothing waiting for the restart, or nothing installed.
  static const int kRemoved = 0;
  // Removed; some files go at the next restart.
  static const int kRestartRequired = 3010;
  // The user said No at the question or Cancel at the running-product box.
  static const int kUserCancelled = 1602;
  // Another setup program of the product runs; in a silent run also: Kivo
  // itself runs (or whether it runs cannot be told).
  static const int kAnotherSetupRuns = 1618;
  // The installation was found but not removed, or the run itself failed.
  static const int kFailed = 1603;

  RunOutcome(int code, const std::string& reason);

  // The outcome of this process's run. |graph_failed|: the task graph did
  // not load, or stopped before its exit task.
  static RunOutcome Decide(const RemovalCounts& counts, bool graph_failed);

  // A failure decided outside the run (the launcher's own).
  static RunOutcome Failure(const std::string& why);

  // Whether |code| is one of the codes above.
  static bool IsKnownCode(unsigned long code);

  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

  // "uninstall result: <code> <reason>; removed <n>, moved aside <n>,
  // waiting for restart <n>, keys and values removed <n>, skipped <n>,
  // programs failed <n>, failures <n>"
  std::string ResultLine(const RemovalCounts& counts) const;

  // Logs ResultLine: at ERROR for a failure, else at INFO. The run's last
  // line.
  void Log(const RemovalCounts& counts) const;

 private:
  int code_;
  std::string reason_;
};

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_RUN_OUTCOME_H_
