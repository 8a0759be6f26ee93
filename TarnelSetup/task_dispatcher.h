#ifndef TARNELSETUP_TASK_DISPATCHER_H_
#define TARNELSETUP_TASK_DISPATCHER_H_

#include <windows.h>

#include <atomic>
#include <string>

#include "TarnelSetup/task_context.h"
#include "TarnelSetup/task_xml_parser.h"
#include "TarnelSetup/thread_checker.h"
#include "base/ref_counted.h"
#include "base/singleton.h"

namespace task {

// Owns the task graph and sets it going. Init2 loads the graph on the main
// thread and moves the engine onto the Dispatch setup thread, where the start
// object's task is started; from then on each task's end step starts the
// ready successors, all on the Dispatch thread. The run ends when an exit
// task makes the UI loop quit, or, with exit code 1, when the graph cannot go
// on: a task could not be started, or no task runs and none is ready while
// the exit task has not been reached.
//
// One per process, created on first use from any thread and destroyed by the
// AtExitManager.
class TaskDispatcher {
 public:
  static TaskDispatcher* GetInstance();

  // Loads the graph document (integer resource |resource_id| of type
  // |resource_type| in |module|) and posts the start to the Dispatch thread.
  // False when the document cannot be loaded or the Dispatch thread takes no
  // work; then nothing runs. Called once, on the main thread.
  bool Init2(HMODULE module, WORD resource_id, const std::wstring& resource_type);

  // The same for a graph that is already loaded (TaskXmlParser::ParseDocument,
  // say): |context| replaces the dispatcher's context and its start object is
  // started on the Dispatch thread. Only while no graph is running. False
  // for a context without a start object, or when the Dispatch thread takes
  // no work.
  bool InitWithContext(task_object::TaskContext* context);

  // The engine's debug check that the caller is the dispatcher's thread
  // (the Dispatch thread once the graph runs).
  void CheckCalledOnValidThread();

  task_object::TaskContext* context() const { return context_.get(); }

  // Called by the exit task before it asks the UI loop to quit: the end of
  // the run is intended. Any thread.
  void NoteExitRequested();

  // On the Dispatch thread, whenever no started task is left (after an end
  // step, or after the start object could not be started). Unless the exit
  // task has been reached, the graph can never end by itself: logs |error|
  // at ERROR (nothing when it is empty: the cause was logged already), makes
  // the exit code 1 and quits the UI loop.
  void OnNothingRunning(const std::string& error);

  // Notes that a task could not be started (its ERROR line is written by the
  // caller), so that the end of the run does not log a second cause.
  void NoteStartFailure();

  // The process exit code of the run: 0, or 1 when the graph could not go on.
  int exit_code() const;

 private:
  friend class base::Singleton<TaskDispatcher>;
  TaskDispatcher();
  virtual ~TaskDispatcher();

  // Posts InternalInit to the Dispatch thread.
  bool PostStart(const char* from);
  // On the Dispatch thread: rebinds the checker and posts RunStartObject.
  void InternalInit();
  // On the Dispatch thread: starts the start object's task, without testing
  // its in-set or conditions.
  void RunStartObject();

  // Resets the run's outcome before a graph starts.
  void ResetRunState();

  TaskXmlParser parser_;
  scoped_refptr<task_object::TaskContext> context_;
  ThreadChecker thread_checker_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> start_failed_{false};
  std::atomic<int> exit_code_{0};

  TaskDispatcher(const TaskDispatcher&) = delete;
  TaskDispatcher& operator=(const TaskDispatcher&) = delete;
};

}  // namespace task

#endif  // TARNELSETUP_TASK_DISPATCHER_H_
