#include "Uninstall/task/start_uninstall.h"

#include <windows.h>

#include <string>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "base/logging.h"

REGISTER_TASK_CLASS(uninstall::StartUninstall, "StartUninstall");

namespace uninstall {

namespace {

const wchar_t kNoticeCaption[] = L"提示";
const wchar_t kAlreadyRunningText[] = L"已有安装程序正在运行，请稍后卸载。";
const wchar_t kConfirmText[] = L"您确定要卸载此产品吗？";

}  // namespace

const wchar_t StartUninstall::kInstanceMutexName[] = L"_NV~KIVO~0824";

void StartUninstall::Run(task_object::RuntimeObject* /*object*/) {
  // Deliberately never closed: the mutex marks this process as a running
  // setup until it exits.
  HANDLE instance_mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  const DWORD error = GetLastError();
  const bool silent = setup::IsSilentRun();
  SetupContext* context = SetupContext::GetInstance();

  const char* result = SetupContextKeys::kResultCancel;
  const char* reason = SetupContextKeys::kCancelByUser;
  if (instance_mutex && error == ERROR_ALREADY_EXISTS) {
    LOG(INFO) << "Another setup program is running";
    reason = SetupContextKeys::kCancelAnotherSetup;
    // This and the question below wait for the user without a time limit, on
    // purpose: nothing has been changed yet, and only the user can decide.
    if (!silent)
      MessageBoxW(nullptr, kAlreadyRunningText, kNoticeCaption, MB_OK | MB_ICONINFORMATION);
  } else if (silent) {
    // No handle at all is not reported: the uninstall goes on as if no other
    // setup ran.
    LOG(INFO) << "Silent run: the confirmation counts as Yes";
    result = SetupContextKeys::kResultOK;
  } else {
    const int answer =
        MessageBoxW(nullptr, kConfirmText, kNoticeCaption, MB_YESNO | MB_ICONINFORMATION);
    if (answer == IDYES) result = SetupContextKeys::kResultOK;
    LOG(INFO) << "Uninstall confirmation answered " << answer;
  }
  if (result == SetupContextKeys::kResultCancel)
    context->SetString(SetupContextKeys::kCancelReason, reason);
  context->SetString(SetupContextKeys::kCheckResult, result);
}

}  // namespace uninstall
