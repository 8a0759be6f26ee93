#ifndef TESTS_SUPPORT_GRAPH_RUN_H_
#define TESTS_SUPPORT_GRAPH_RUN_H_

#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/box_answerer.h"
#include "tests/support/log_capture.h"
#include "tests/support/setup_threads_for_test.h"

// One run of a task graph for real, on the setup threads of the test
// process, with the log captured from the start; a message box the graph
// shows is answered by a separate program, as a user would.
class GraphRun {
 public:
  GraphRun();
  ~GraphRun();

  // Whether the log capture and the setup threads are up.
  bool ok() const { return capture_.ok() && threads_.ok(); }
  const LogCapture& capture() const { return capture_; }

  // Presses |press| (IDOK, IDYES, IDNO, ...) on the box with |caption|
  // whose body is |body|; the error of answer_box.exe's start follows a
  // failure.
  ::testing::AssertionResult AnswerBox(const std::wstring& caption, const std::wstring& body,
                                       int press);

  // Hands the graph to the dispatcher: the one the built product carries as
  // its resource, or the document |graph|.
  ::testing::AssertionResult StartProductGraph();
  ::testing::AssertionResult StartGraph(const std::string& graph);

  // Runs the UI loop until the graph quits it, waits for the end line of
  // |exit_task| and stops the sub-threads; a failure of any step is one of
  // the test.
  void RunToExit(const std::string& exit_task);

  // After the run: answer_box.exe answered as asked and saw exactly one box,
  // whose report goes to |report|.
  ::testing::AssertionResult AnsweredOneBox(nlohmann::json* report);

  // The engine's task lines of the log so far.
  std::vector<std::string> TaskLines() const;

 private:
  LogCapture capture_;
  SetupThreadsForTest threads_;
  BoxAnswerer answerer_;
  HMODULE product_ = nullptr;

  GraphRun(const GraphRun&) = delete;
  GraphRun& operator=(const GraphRun&) = delete;
};

#endif  // TESTS_SUPPORT_GRAPH_RUN_H_
