/*
 * Sets up one real graph run. The members hold the log capture, the setup threads and the box
 * answerer. StartProductGraph or StartGraph hands a graph to the dispatcher, and RunToExit drives
 * the UI loop to the end and stops the sub-threads. AnsweredOneBox then checks what the answerer
 * saw. The product module, if loaded, lives as long as this object.
 */
#include "tests/support/graph_run.h"

#include <windows.h>

#include "TarnelSetup/task_dispatcher.h"
#include "tests/support/test_paths.h"

GraphRun::GraphRun() = default;

GraphRun::~GraphRun() {
  // The module was loaded as a data file and is freed only when the run object goes.
  if (product_) FreeLibrary(product_);
}

::testing::AssertionResult GraphRun::AnswerBox(const std::wstring& caption,
                                               const std::wstring& body, int press) {
  // On failure the message carries the answerer's own start error.
  if (answerer_.Start(caption, body, press)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << answerer_.start_error();
}

::testing::AssertionResult GraphRun::StartProductGraph() {
  if (GetFileAttributesW(test_paths::kProductExe) == INVALID_FILE_ATTRIBUTES) {
    return ::testing::AssertionFailure()
           << "build kivo_uninstall first: its graph resource is what this test runs";
  }
  // Its resources only: nothing of it runs here.
  product_ = LoadLibraryExW(test_paths::kProductExe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!product_) return ::testing::AssertionFailure() << "error " << GetLastError();
  // The graph is read from the product module's resources of type "XML".
  if (!task::TaskDispatcher::GetInstance()->Init2(product_, 4000, L"XML")) {
    return ::testing::AssertionFailure() << "the dispatcher did not take the product's graph";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GraphRun::StartGraph(const std::string& graph) {
  // Calls the global StartGraph, not this member, hence the scope prefix.
  if (::StartGraph(graph)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the graph did not parse or start";
}

void GraphRun::RunToExit(const std::string& exit_task) {
  // EXPECT rather than ASSERT: a failed step is recorded and the later steps still run, so the
  // sub-threads are stopped even after a timeout.
  EXPECT_TRUE(threads_.RunUiLoop(30000)) << "the main loop did not return";
  // After the loop returns, the exit task's end line must appear in the captured log within 5 s.
  EXPECT_TRUE(WaitForLogLine(capture_, "run task name " + exit_task + " end", 5000));
  threads_.StopSubThreads();
}

::testing::AssertionResult GraphRun::AnsweredOneBox(nlohmann::json* report) {
  DWORD code = 0;
  // A failed or timed-out answerer is recorded with its raw report, but the report count is still
  // checked below.
  EXPECT_TRUE(answerer_.Finish(10000, &code)) << "answer_box exit code " << code << "\n"
                                              << answerer_.RawReport();
  const std::vector<nlohmann::json> reports = answerer_.Reports();
  if (reports.size() != 1) {
    return ::testing::AssertionFailure() << reports.size() << " boxes, not one\n"
                                         << answerer_.RawReport();
  }
  *report = reports[0];
  return ::testing::AssertionSuccess();
}

// Filters everything captured so far with the global TaskLines.
std::vector<std::string> GraphRun::TaskLines() const { return ::TaskLines(capture_.Lines()); }
