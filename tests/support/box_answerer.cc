/*
 * Drives answer_box.exe as a child process. It passes the tool a caption, an expected body, a
 * button to press, a timeout and a report file, and reads back one JSON report per line. Start
 * launches the tool, Finish waits for its exit, and Reports parses the file afterwards. The
 * destructor ends the tool if it still runs and deletes the report.
 */
#include "tests/support/box_answerer.h"

#include <windows.h>

#include <sstream>

#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

// The report path is unique per object (process id plus counter), so two answerers never share a
// file.
BoxAnswerer::BoxAnswerer() : report_path_(TempFilePath(L"answer_box_report")) {}

BoxAnswerer::~BoxAnswerer() {
  process_.Terminate();
  DeleteFileW(report_path_.c_str());
}

bool BoxAnswerer::Start(const std::wstring& caption, const std::wstring& expected_body, int press,
                        DWORD timeout_ms) {
  const std::wstring program = std::wstring(test_paths::kToolsDir) + L"\\answer_box.exe";
  return process_.Start(program, {L"--timeout-ms", std::to_wstring(timeout_ms), L"--report",
                                  report_path_, L"--caption", caption, L"--expect-body",
                                  expected_body, L"--press", std::to_wstring(press)});
}

bool BoxAnswerer::Finish(DWORD timeout_ms, DWORD* exit_code) {
  // Stays all ones when the wait times out, so a caller printing exit_code does not see a
  // misleading 0.
  DWORD code = 0xFFFFFFFF;
  bool ended = process_.Wait(timeout_ms, &code);
  if (exit_code) *exit_code = code;
  // True only when the tool ended in time and exited with 0.
  return ended && code == 0;
}

std::vector<nlohmann::json> BoxAnswerer::Reports() const {
  std::vector<nlohmann::json> reports;
  std::istringstream lines(RawReport());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // Parsed without exceptions: a line that is not JSON, for example one cut off, is skipped.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) reports.push_back(parsed);
  }
  return reports;
}

std::string BoxAnswerer::RawReport() const { return test_files::ReadAll(report_path_); }

std::vector<int> BoxAnswerer::ButtonIds(const nlohmann::json& report) {
  std::vector<int> ids;
  // Ids come in the order of the report's buttons array.
  for (const auto& button : report["buttons"]) ids.push_back(button["id"].get<int>());
  return ids;
}
