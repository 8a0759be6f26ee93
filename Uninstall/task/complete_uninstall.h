#ifndef UNINSTALL_TASK_COMPLETE_UNINSTALL_H_
#define UNINSTALL_TASK_COMPLETE_UNINSTALL_H_

#include "TarnelSetup/task_base.h"

namespace uninstall {

// Tells the user how the uninstall went: that the product has been removed,
// or, when the run's outcome is a failure, that the removal did not complete
// and where the log is. A system-modal box without an owner window, shown
// from the task's own thread; none in a silent run. Stores nothing.
class CompleteUninstall : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* object) override;

  // The failure box: same caption, OK only, the log file's full path in its
  // text. Waits until the user closes it.
  static void ShowFailure();
};

}  // namespace uninstall

#endif  // UNINSTALL_TASK_COMPLETE_UNINSTALL_H_
