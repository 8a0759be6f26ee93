#include "TarnelSetup/task_dispatcher.h"

#include <windows.h>

#include "TarnelSetup/runtime_object.h"
#include "TarnelSetup/setup_thread.h"
#include "TarnelSetup/task_base.h"
#include "base/bound_task.h"
#include "base/logging.h"
#include "base/message_loop.h"
#include "base/singleton.h"

using setup::SetupThread;

namespace task {

// static
TaskDispatcher* TaskDispatcher::GetInstance() { return base::Singleton<TaskDispatcher>::Get(); }

// The checker is bound to the creating thread until InternalInit.
TaskDispatcher::TaskDispatcher() : context_(new task_object::TaskContext()) {}

TaskDispatcher::~TaskDispatcher() = default;

bool TaskDispatcher::Init2(HMODULE module, WORD resource_id, const std::wstring& resource_type) {
  ResetRunState();
  parser_.set_module(module);
  parser_.set_resource_id(resource_id);
  parser_.set_resource_type(resource_type);
  if (!parser_.Parse(context_.get())) {
    NOTREACHED();
    return false;
  }
  return PostStart("task::TaskDispatcher::Init2");
}

bool TaskDispatcher::InitWithContext(task_object::TaskContext* context) {
  if (!context || !context->start_runtime_object()) return false;
  context_ = context;
  ResetRunState();
  return PostStart("task::TaskDispatcher::InitWithContext");
}

bool TaskDispatcher::PostStart(const char* from) {
  if (SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE_WITH(from),
                            base::Closure([this] { InternalInit(); })))
    return true;
  // Nothing would ever start the graph, and the UI loop would wait forever.
  LOG(ERROR) << "The task graph cannot be started: the Dispatch thread does not run";
  return false;
}

void TaskDispatcher::InternalInit() {
  int thread_id = -1;
  SetupThread::GetCurrentId(&thread_id);
  DCHECK(thread_id == SetupThread::DISPATCH);
  // Bound to the creating (main) thread until now; RunStartObject binds the
  // Dispatch thread.
  thread_checker_.DetachFromThread();
  SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE_WITH("task::TaskDispatcher::InternalInit"),
                        base::Closure([this] { RunStartObject(); }));
}

void TaskDispatcher::RunStartObject() {
  DCHECK(thread_checker_.CalledOnValidThread());
  scoped_refptr<task_object::RuntimeObject> start = context_->start_runtime_object();
  if (start && start->CreateTask()) start->StartTask();
  if (TaskBase::StartedTaskCount() == 0) {
    OnNothingRunning("task graph cannot go on: its start object " +
                     (start ? start->name() : std::string()) + " did not start");
  }
}

void TaskDispatcher::ResetRunState() {
  exit_requested_ = false;
  start_failed_ = false;
  exit_code_ = 0;
}

void TaskDispatcher::NoteExitRequested() { exit_requested_ = true; }

void TaskDispatcher::NoteStartFailure() { start_failed_ = true; }

int TaskDispatcher::exit_code() const { return exit_code_; }

void TaskDispatcher::OnNothingRunning(const std::string& error) {
  if (exit_requested_) return;
  if (!start_failed_ && !error.empty()) LOG(ERROR) << error;
  exit_code_ = 1;
  // The UI loop is idle (no task runs), so the quit takes effect at once.
  // Should the UI loop be gone already, nothing is left to end.
  SetupThread::PostTask(SetupThread::UI, FROM_HERE_WITH("task::TaskDispatcher::OnNothingRunning"),
                        base::Closure([] { base::MessageLoop::current()->Quit(); }));
}

void TaskDispatcher::CheckCalledOnValidThread() { DCHECK(thread_checker_.CalledOnValidThread()); }

}  // namespace task
