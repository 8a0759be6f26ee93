// Entry of the uninstaller. Started without "--temp" it relaunches itself
// from a temporary copy; with "--temp" it runs the task graph.
#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>

#include "TarnelSetup/run_mode.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/setup_environment.h"
#include "TarnelSetup/setup_main_loop.h"
#include "TarnelSetup/task_base.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/task_dispatcher.h"
#include "TarnelSetup/temp_copy_launcher.h"
#include "TarnelSetup/uninstall/removal_record.h"
#include "TarnelSetup/uninstall/run_outcome.h"
#include "Uninstall/task/complete_uninstall.h"
#include "Uninstall/uninstall_main_runner.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/message_loop.h"
#include "base/scoped_com_initializer.h"
#include "base/scoped_handle.h"

namespace {

// The program's task classes, in the order the registry holds them
// (whatever order the linker runs their registrations in). A new task class
// of the program gets its line here.
// clang-format off
const char* const kProgramTaskClasses[] = {
    "TaskExit",
    "ClearUninstallTempDir",
    "CheckKivoRunning",
    "ClearInstallDir",
    "CompleteUninstall",
    "RemotingMachineUninstall",
    "DeleteFiles",
    "GetUninstallEnvironment",
    "KillNorvaneProcess",
    "StartUninstall",
    "TaskbarUnpinShortLink",
    "UninstallVevuRe",
    "UninstallPellux",
    "UninstallUploadResult",
};
// clang-format on

// One line with the registry's classes in slot order, so that what the
// program can run is on record.
void LogTaskClasses() {
  const task::TaskClassRegistry& registry = task::TaskClassRegistry::Global();
  std::string names;
  for (int i = 0; i < registry.count(); ++i) {
    if (i > 0) names += ",";
    names += registry.info(i)->class_name;
  }
  LOG(INFO) << "task classes: " << names;
}

const WORD kTaskGraphResourceId = 4000;
const wchar_t kTaskGraphResourceType[] = L"XML";
// Bounded: a task still blocked when the loop quits must not hold the exit.
const unsigned long kEndStepWaitMs = 5000;

class UninstallMainRunnerImpl : public setup::UninstallMainRunner {
 public:
  UninstallMainRunnerImpl() = default;
  ~UninstallMainRunnerImpl() override {
    if (is_initialized_ && !is_shutdown_) Shutdown();
  }

  int Init(const setup::SetupMainParams& params) override {
    is_initialized_ = true;
    main_loop_.reset(new setup::SetupMainLoop(params));
    main_loop_->InitMainThread();
    com_.reset(new base::ScopedComInitializer());
    bool started = main_loop_->StartSubThreads();
    threads_created_ = true;
    if (!started) {
      // Without its threads the graph could never end; give up at once.
      LOG(ERROR) << "StartSubThreads failed";
      return 1;
    }
    int32_t module = 0;
    SetupContext::GetInstance()->GetInt(SetupContextKeys::kUninstallModuleHandle, &module);
    bool loaded = task::TaskDispatcher::GetInstance()->Init2(
        reinterpret_cast<HMODULE>(static_cast<intptr_t>(module)), kTaskGraphResourceId,
        kTaskGraphResourceType);
    return loaded ? -1 : 1;
  }

  int Run() override {
    base::MessageLoop* loop = base::MessageLoop::current();
    DCHECK(loop && loop->type() == base::MessageLoop::TYPE_UI);
    if (loop) loop->Run();
    // 1 when the graph stopped short of its exit task.
    return task::TaskDispatcher::GetInstance()->exit_code();
  }

  // Whether the graph got to its exit task; Run's result says so.
  static bool GraphFailed(int run_result) { return run_result != 0; }

  void Shutdown() override {
    if (threads_created_) {
      // The exit task's end step may still be on its way to Dispatch.
      task::TaskBase::WaitForEndSteps(kEndStepWaitMs);
      main_loop_->StopSubThreads();
    }
    com_.reset();
    main_loop_.reset();
    is_shutdown_ = true;
  }

 private:
  bool is_initialized_ = false;
  bool is_shutdown_ = false;
  bool threads_created_ = false;
  std::unique_ptr<setup::SetupMainLoop> main_loop_;
  std::unique_ptr<base::ScopedComInitializer> com_;
};

// Bounds the end of the process. Once the UI loop has returned, the setup
// threads are stopped and joined and the singletons destroyed; each step
// ends on its own (the threads have no work left, every task's waits are
// bounded), but should one ever hang, the uninstall is over anyway and the
// process must not linger: after kLimitMs it is ended with the run's exit
// code, its result line written first.
class ShutdownWatchdog {
 public:
  static const DWORD kLimitMs = 30000;

  ShutdownWatchdog(const uninstall::RunOutcome& outcome, const uninstall::RemovalCounts& counts)
      : outcome_(outcome), counts_(counts), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (done_.IsValid())
      thread_.Reset(CreateThread(nullptr, 0, &ShutdownWatchdog::Body, this, 0, nullptr));
  }
  ~ShutdownWatchdog() {
    if (done_.IsValid()) SetEvent(done_.get());
    // The body returns at once when the event is set.
    if (thread_.IsValid()) WaitForSingleObject(thread_.get(), INFINITE);
  }

 private:
  static DWORD WINAPI Body(void* param) {
    ShutdownWatchdog* self = static_cast<ShutdownWatchdog*>(param);
    if (WaitForSingleObject(self->done_.get(), kLimitMs) == WAIT_OBJECT_0) return 0;
    LOG(ERROR) << "shutdown did not end within " << kLimitMs << " ms; ending the process";
    self->outcome_.Log(self->counts_);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(self->outcome_.code()));
    return 0;
  }

  const uninstall::RunOutcome outcome_;
  const uninstall::RemovalCounts counts_;
  base::ScopedHandle done_;
  base::ScopedHandle thread_;

  ShutdownWatchdog(const ShutdownWatchdog&) = delete;
  ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;
};

// The worker runs elevated from a folder under the user's temporary folder:
// DLLs load from the system folder only, never from beside the exe.
void RestrictDllSearchToSystem32() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunc)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFunc>(
      kernel32 ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : nullptr);
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

// The folder the program was started from is anybody's; nothing of the run
// is to be found there.
void StartInTheSystemFolder() {
  wchar_t system_dir[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (length && length < MAX_PATH) SetCurrentDirectoryW(system_dir);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearchToSystem32();
  task::TaskClassRegistry::Global().SetClassOrder(
      kProgramTaskClasses, static_cast<int>(sizeof(kProgramTaskClasses) / sizeof(char*)));
  int exit_code = 0;
  std::unique_ptr<ShutdownWatchdog> watchdog;
  {
    base::AtExitManager exit_manager;
    if (!base::CommandLine::ForCurrentProcess()) base::CommandLine::Init();
    const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess();
    const bool is_worker = command_line->SwitchPresent("temp");
    const bool silent = setup::SilentSwitchPresent(*command_line);
    StartInTheSystemFolder();
    setup::InitEnvironmentPaths();
    // The worker runs from its own folder, which only administrators can
    // use: its log can go there when the user's log folder cannot be used.
    setup::InitLogFile(is_worker ? setup::LogFallback::kBesideTheProgram
                                 : setup::LogFallback::kNone);
    LOG(INFO) << "kivo_uninstall: " << GetCommandLineW();
    if (!is_worker) {
      exit_code = setup::LaunchTempCopy(silent);
    } else {
      LogTaskClasses();
      setup::NoteSilentRun(silent);
      SetupContext::GetInstance()->SetInt(
          SetupContextKeys::kUninstallModuleHandle,
          static_cast<int32_t>(reinterpret_cast<intptr_t>(instance)));
      setup::SetupMainParams params;
      params.command_line = command_line;
      std::unique_ptr<setup::UninstallMainRunner> runner(new UninstallMainRunnerImpl());
      const int init = runner->Init(params);
      bool graph_failed = true;
      if (init < 0) graph_failed = UninstallMainRunnerImpl::GraphFailed(runner->Run());
      // A graph that did not load or stopped short: no task got to say so.
      // The user hears it here, before the watchdog's time starts.
      if (graph_failed && !silent) uninstall::CompleteUninstall::ShowFailure();
      // The run is over: its one outcome, from what it did. The line goes
      // last into the log, after whatever the shutdown writes.
      const uninstall::RemovalCounts counts = uninstall::RemovalRecord::ForRun()->Counts();
      const uninstall::RunOutcome outcome = uninstall::RunOutcome::Decide(counts, graph_failed);
      if (init < 0) {
        // Covers the shutdown and the singletons' teardown below.
        watchdog.reset(new ShutdownWatchdog(outcome, counts));
        runner->Shutdown();
      }
      runner.reset();
      outcome.Log(counts);
      exit_code = outcome.code();
    }
  }
  watchdog.reset();
  return exit_code;
}
