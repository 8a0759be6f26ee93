// Linked only into a test build of the uninstaller (see Uninstall/CMakeLists.txt),
// never into the product: a task class that ends the File setup thread's
// loop, so that a later task bound to the File thread cannot be posted.
#include <windows.h>

#include "TarnelSetup/setup_thread.h"
#include "TarnelSetup/task_base.h"
#include "TarnelSetup/task_class_registry.h"
#include "base/bound_task.h"
#include "base/logging.h"
#include "base/message_loop.h"

namespace {

class StopFileThreadForTest : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* /*object*/) override {
    setup::SetupThread::PostTask(setup::SetupThread::FILE, FROM_HERE_WITH("StopFileThreadForTest"),
                                 base::Closure([] { base::MessageLoop::current()->Quit(); }));
    // Bounded: the File loop is idle, so it quits at once.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (setup::SetupThread::PostTask(
        setup::SetupThread::FILE, FROM_HERE_WITH("StopFileThreadForTest"), base::Closure([] {}))) {
      if (GetTickCount64() > end) {
        LOG(ERROR) << "test: the File thread did not stop";
        return;
      }
      Sleep(5);
    }
    LOG(INFO) << "test: the File thread takes no more work";
  }
};

}  // namespace

REGISTER_TASK_CLASS(StopFileThreadForTest, "TestStopFileThread");
