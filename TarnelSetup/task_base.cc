#include "TarnelSetup/task_base.h"

#include <windows.h>

#include "TarnelSetup/runtime_object.h"
#include "TarnelSetup/task_dispatcher.h"
#include "base/auto_lock.h"
#include "base/bound_task.h"
#include "base/lock.h"
#include "base/logging.h"
#include "base/message_loop_proxy.h"
#include "base/scoped_handle.h"
#include "base/task_runner.h"
#include "base/thread.h"

namespace task {

namespace {

const char kOwnThreadPrefix[] = "Thread_";

// Tasks between a successful RunTask and the end of their OnTaskEnd. Changed
// on the Dispatch thread, waited for on the UI thread at shutdown.
class OutstandingTasks {
 public:
  OutstandingTasks() : none_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  void Add() {
    base::AutoLock hold(lock_);
    if (count_++ == 0 && none_.IsValid()) ResetEvent(none_.get());
  }
  // The number still outstanding afterwards.
  int Remove() {
    base::AutoLock hold(lock_);
    if (count_ > 0 && --count_ == 0 && none_.IsValid()) SetEvent(none_.get());
    return count_;
  }
  int Count() {
    base::AutoLock hold(lock_);
    return count_;
  }
  bool Wait(DWORD timeout_ms) {
    return !none_.IsValid() || WaitForSingleObject(none_.get(), timeout_ms) == WAIT_OBJECT_0;
  }

 private:
  base::Lock lock_;
  int count_ = 0;
  base::ScopedHandle none_;
};

OutstandingTasks& Outstanding() {
  static OutstandingTasks* tasks = new OutstandingTasks();
  return *tasks;
}

// Nothing a task's Run throws (an allocation that failed, say) may end the
// program: the task ends there and the graph goes on with its end step.
void GuardedRun(TaskBase* task, task_object::RuntimeObject* object) {
  try {
    task->Run(object);
  } catch (...) {
    LOG(ERROR) << "run task name " << object->name() << " ended by an exception";
  }
}

}  // namespace

bool TaskBase::WaitForEndSteps(unsigned long timeout_ms) { return Outstanding().Wait(timeout_ms); }

int TaskBase::StartedTaskCount() { return Outstanding().Count(); }

TaskBase::TaskBase() = default;

TaskBase::~TaskBase() {
  task_runner_ = nullptr;
  // base::Thread's destructor stops and joins a thread that still runs.
  own_thread_.reset();
}

void TaskBase::RunTask(task_object::RuntimeObject* object) {
  if (!object) return;
  LOG(INFO) << "run task name " << object->name() << " start";

  if (!task_runner_) {
    std::unique_ptr<base::Thread> thread(new base::Thread(kOwnThreadPrefix + object->name()));
    // Default settings: a plain loop, the default stack, no COM.
    if (!thread->Start()) {
      LOG(ERROR) << "run task name " << object->name() << ": its thread could not be started";
      // The graph cannot go on past this object; the predecessor's end step
      // (or the dispatcher, for the start object) then ends the run.
      TaskDispatcher::GetInstance()->NoteStartFailure();
      return;
    }
    own_thread_ = std::move(thread);
    task_runner_ = own_thread_->message_loop_proxy().get();
  }

  // Bound without references: the runtime object outlives the task (it owns
  // it), and the task lives until its own reply deletes it.
  TaskBase* self = this;
  const bool posted =
      task_runner_->PostTaskAndReply(FROM_HERE_WITH("task::TaskBase::RunTask"),
                                     base::Closure([self, object] { GuardedRun(self, object); }),
                                     base::Closure([self, object] { self->OnTaskEnd(object); }));
  if (posted) {
    Outstanding().Add();
  } else {
    LOG(ERROR) << "run task name " << object->name() << ": its thread takes no work; not run";
    TaskDispatcher::GetInstance()->NoteStartFailure();
  }
}

void TaskBase::SetTaskRunner(base::TaskRunner* task_runner) { task_runner_ = task_runner; }

void TaskBase::OnTaskEnd(task_object::RuntimeObject* object) {
  LOG(INFO) << "run task name " << object->name() << " end";

  // Joined before the successors start: nothing of this task runs any more
  // once they do. Stop() posts the quit request ("base::Thread::StopSoon").
  if (own_thread_) own_thread_->Stop();

  // Only with debug checks on: the check creates the dispatcher on first use.
  if (logging::DebugChecksEnabled()) TaskDispatcher::GetInstance()->CheckCalledOnValidThread();

  object->NotifyOutObjects();
  // After the successors have been added, so the count never drops to zero
  // between a task and its successors.
  if (Outstanding().Remove() == 0) {
    // Nothing runs and nothing was started: unless this was the way to the
    // exit, the UI loop would wait forever.
    TaskDispatcher::GetInstance()->OnNothingRunning("task graph cannot go on after run task name " +
                                                    object->name() +
                                                    ": no task is running or ready");
  }

  // Deletes this very task (and its ended thread); nothing may follow.
  object->set_task(nullptr);
}

}  // namespace task
