#include "Uninstall/task/complete_uninstall.h"

#include <windows.h>

#include <string>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/message_text.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "TarnelSetup/uninstall/run_outcome.h"
#include "base/logging.h"

REGISTER_TASK_CLASS(uninstall::CompleteUninstall, "CompleteUninstall");

namespace uninstall {

namespace {

const wchar_t kProductName[] = L"NorvaneKivo";
const wchar_t kCompletionCaption[] = L"[ProductName]卸载";
const wchar_t kCompletionText[] = L"[ProductName]已成功地从您的计算机移除。";
// "(product) could not be removed from your computer completely."
const wchar_t kFailureText[] = L"[ProductName]未能从您的计算机完全移除。";
// "For details see the log file:", followed by the log's path on a line of
// its own.
const wchar_t kSeeTheLogText[] = L"\\n详细信息请查看日志文件：\\n";

}  // namespace

void CompleteUninstall::Run(task_object::RuntimeObject* /*object*/) {
  if (setup::IsSilentRun()) return;
  const RunOutcome outcome = RunOutcome::Decide(RemovalRecord::ForRun()->Counts(), false);
  if (outcome.code() == RunOutcome::kFailed) {
    ShowFailure();
    return;
  }
  std::wstring caption = kCompletionCaption;
  std::wstring text = kCompletionText;
  setup::PrepareMessageTexts(kProductName, &caption, &text);
  // The answer does not matter: the box has only OK. It waits for the user
  // without a time limit, on purpose: the uninstall is done and this is its
  // last word; the box ends when the user (or logging off) closes it.
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_SYSTEMMODAL | MB_ICONINFORMATION);
}

// static
void CompleteUninstall::ShowFailure() {
  std::wstring caption = kCompletionCaption;
  std::wstring text = kFailureText;
  const std::wstring log_file = logging::GetLogFileName();
  if (!log_file.empty()) text += kSeeTheLogText;
  setup::PrepareMessageTexts(kProductName, &caption, &text);
  // After the preparation: a path may hold "\n" as two characters.
  text += log_file;
  // Without a time limit, as the completion box.
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_SYSTEMMODAL | MB_ICONWARNING | MB_OK);
}

}  // namespace uninstall
