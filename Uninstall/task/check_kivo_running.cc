#include "Uninstall/task/check_kivo_running.h"

#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/message_text.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/util/process/check_process.h"
#include "TarnelSetup/util/process/kill_process.h"
#include "base/logging.h"

REGISTER_TASK_CLASS(uninstall::CheckKivoRunning, "CheckKivoRunning");

namespace uninstall {

namespace {

const wchar_t kProductName[] = L"Kivo";
const wchar_t kRunningCaption[] = L"[ProductName]正在运行";
// Real CR LF between the two sentences.
const wchar_t kRunningText[] =
    L"[ProductName]正在运行，安装无法继续。\r\n"
    L"请关闭[ProductName]并单击「重试」，或者单击「取消」退出安装。";
const wchar_t kProtectionExeName[] = L"diverurudav.exe";

void Cancel(const char* reason) {
  SetupContext* context = SetupContext::GetInstance();
  context->SetString(SetupContextKeys::kCancelReason, reason);
  context->SetString(SetupContextKeys::kCheckResult, SetupContextKeys::kResultCancel);
}

}  // namespace

void CheckKivoRunning::Run(task_object::RuntimeObject* /*object*/) {
  for (;;) {
    std::vector<DWORD> running;
    // A list that cannot be read leaves |running| empty: the run goes on.
    // A process list that cannot be read cannot tell that Kivo is closed:
    // the user is asked as when it runs.
    const bool listed = setup::FindKivoProcesses(GetCurrentProcessId(), &running);
    if (listed && running.empty()) {
      setup::KillProcessesByName(kProtectionExeName);
      SetupContext::GetInstance()->SetString(SetupContextKeys::kCheckResult,
                                             SetupContextKeys::kResultOK);
      return;
    }
    if (setup::IsSilentRun()) {
      // Nobody is there to close it, and a messenger is not closed under its
      // user: nothing is removed.
      LOG(WARNING) << "Kivo is running (" << running.size() << " process(es)"
                   << (listed ? "" : ", process list unreadable")
                   << "); a silent uninstall removes nothing";
      Cancel(SetupContextKeys::kCancelKivoRunning);
      return;
    }

    std::wstring caption = kRunningCaption;
    std::wstring text = kRunningText;
    setup::PrepareMessageTexts(kProductName, &caption, &text);
    // Waits for the user without a time limit, on purpose: nothing has been
    // removed yet, and only the user can close Kivo or give up.
    const int answer = MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                                   MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    LOG(INFO) << "Kivo is running: " << running.size() << " process(es), answered " << answer;
    if (answer != IDRETRY) {
      // Cancel, or no box at all: leave everything as it is.
      Cancel(SetupContextKeys::kCancelByUser);
      return;
    }
  }
}

}  // namespace uninstall
