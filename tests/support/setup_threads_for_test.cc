/*
 * Builds the setup program's main loop and sub-threads for one test and runs the UI loop under a
 * time-out. It also has helpers to start a task graph and to filter or wait for captured log
 * lines. The main thread must be initialized before the sub-threads start, and at teardown the
 * sub-threads stop before the loop is destroyed.
 */
#include "tests/support/setup_threads_for_test.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "TarnelSetup/setup_thread.h"
#include "TarnelSetup/task_context.h"
#include "TarnelSetup/task_dispatcher.h"
#include "TarnelSetup/task_xml_parser.h"
#include "base/bound_task.h"
#include "base/message_loop.h"
#include "tests/support/log_capture.h"

// params_ is declared before main_loop_, so it is already built when the loop receives it.
SetupThreadsForTest::SetupThreadsForTest() : main_loop_(new setup::SetupMainLoop(params_)) {
  main_loop_->InitMainThread();
  ok_ = main_loop_->StartSubThreads();
}

SetupThreadsForTest::~SetupThreadsForTest() {
  StopSubThreads();
  main_loop_.reset();
}

void SetupThreadsForTest::StopSubThreads() {
  if (main_loop_) main_loop_->StopSubThreads();
}

bool SetupThreadsForTest::RunUiLoop(DWORD timeout_ms) {
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> timed_out{false};
  // When timeout_ms passes before the loop returns, the watchdog posts a quit task to the UI
  // thread. If the loop still has not returned 10 s later, it ends the process, since a task that
  // blocks the UI thread keeps the quit from ever running.
  std::thread watchdog([returned, timeout_ms, &timed_out] {
    if (WaitForSingleObject(returned, timeout_ms) == WAIT_OBJECT_0) return;
    timed_out = true;
    setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE,
                                 base::Closure([] { base::MessageLoop::current()->Quit(); }));
    if (WaitForSingleObject(returned, 10000) == WAIT_OBJECT_0) return;
    fprintf(stderr, "The UI thread is stuck in a task; ending the test process.\n");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  });
  main_loop_->main_message_loop()->Run();
  SetEvent(returned);
  watchdog.join();
  CloseHandle(returned);
  // False whenever the watchdog fired, even if a task quit the loop at about the same moment.
  return !timed_out;
}

std::vector<std::string> TaskLines(const std::vector<std::string>& lines) {
  static const char kPrefix[] = "run task name ";
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // Comparing only the prefix's length (sizeof minus the terminator) keeps the lines that begin
    // with it; a shorter line never matches.
    if (line.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) out.push_back(line);
  }
  return out;
}

bool WaitForLogLine(const LogCapture& capture, const std::string& line, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<std::string> lines = capture.Lines();
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap; a line must
    // match whole, not in part.
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(10);
  }
}

bool StartGraph(const std::string& graph) {
  scoped_refptr<task_object::TaskContext> context(new task_object::TaskContext());
  // The && skips the dispatcher when parsing fails, and context's reference keeps the object alive
  // through both calls.
  return TaskXmlParser::ParseDocument(graph.data(), graph.size(), context.get()) &&
         task::TaskDispatcher::GetInstance()->InitWithContext(context.get());
}
