// Whatever a task's Run throws ends only that task: one ERROR line names it,
// its end step runs and the graph goes on.
#include <windows.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "TarnelSetup/runtime_object.h"
#include "TarnelSetup/task_base.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/task_context.h"
#include "TarnelSetup/task_dispatcher.h"
#include "TarnelSetup/task_xml_parser.h"
#include "base/at_exit.h"
#include "gtest/gtest.h"
#include "tests/support/at_exit_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/setup_threads_for_test.h"

namespace {

// Throws std::bad_alloc, so the guard is also checked with an allocation failure. In kGraph it is
// task A, whose object OnFile is the start object and runs on the File thread.
class ThrowBadAllocTask : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject*) override { throw std::bad_alloc(); }
};

// Throws an ordinary std::runtime_error. Task B's object OwnThread has no thread attribute, so
// this exception is raised on a thread of its own.
class ThrowOtherTask : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject*) override { throw std::runtime_error("anything"); }
};

// Does nothing. Its start and end lines show that the graph went on after both throwing tasks
// ended.
class QuietTask : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject*) override {}
};

}  // namespace

// The registered names are the ones kGraph's class attributes use; TaskExit registers itself.
REGISTER_TASK_CLASS(ThrowBadAllocTask, "TestThrowBadAlloc");
REGISTER_TASK_CLASS(ThrowOtherTask, "TestThrowOther");
REGISTER_TASK_CLASS(QuietTask, "TestQuiet");

namespace {

::testing::Environment* const g_at_exit_environment =
    ::testing::AddGlobalTestEnvironment(new AtExitEnvironment);

// A throwing task on the File thread, one on a thread of its own, then a
// quiet one after both and the exit task.
const char kGraph[] =
    "<?xml version=\"1.0\"?><Tasks name=\"Test\" start=\"OnFile\">"
    "<Task name=\"A\" class=\"TestThrowBadAlloc\">"
    "<RuntimeObject name=\"OnFile\" thread=\"File\"><Out object=\"OwnThread\"/></RuntimeObject>"
    "</Task>"
    "<Task name=\"B\" class=\"TestThrowOther\">"
    "<RuntimeObject name=\"OwnThread\"><Out object=\"After\"/></RuntimeObject></Task>"
    "<Task name=\"C\" class=\"TestQuiet\">"
    "<RuntimeObject name=\"After\"><Out object=\"Exit\"/></RuntimeObject></Task>"
    "<Task name=\"E\" class=\"TaskExit\"><RuntimeObject name=\"Exit\"/></Task></Tasks>";

// Each object must log its start, one ERROR line if Run threw, then its end, in graph order across
// the File thread and its own thread.
TEST(TaskGuard, AnExceptionEndsOnlyItsTask) {
  LogCapture capture;
  ASSERT_TRUE(capture.ok());
  SetupThreadsForTest threads;
  ASSERT_TRUE(threads.ok());
  ASSERT_TRUE(StartGraph(kGraph));
  // Returns once TaskExit quits the UI loop. If it takes more than 20000 ms, the graph stopped at
  // a throwing task.
  ASSERT_TRUE(threads.RunUiLoop(20000)) << "the graph never reached its exit task";
  // The quit is posted from inside Exit's Run, before its end step, so the loop can stop before
  // the end line is written. The test waits for that line before it stops the threads.
  EXPECT_TRUE(WaitForLogLine(capture, "run task name Exit end", 5000));
  threads.StopSubThreads();

  std::vector<std::string> lines;
  // Only the task lines are compared. Other lines the run writes are dropped.
  for (const std::string& line : capture.LinesWithSource()) {
    if (line.find("run task name ") != std::string::npos) lines.push_back(line);
  }
  const std::string info = "[INFO:task_base.cc] run task name ";
  const std::string error = "[ERROR:task_base.cc] run task name ";
  // Source tags show that the exception line is written at ERROR by task_base.cc, between the
  // task's start and end lines.
  EXPECT_EQ((std::vector<std::string>{info + "OnFile start", error + "OnFile ended by an exception",
                                      info + "OnFile end", info + "OwnThread start",
                                      error + "OwnThread ended by an exception",
                                      info + "OwnThread end", info + "After start",
                                      info + "After end", info + "Exit start", info + "Exit end"}),
            lines);
}

}  // namespace
