#include "TarnelSetup/pre_install/kill_norvane_process.h"

#include <string>
#include <vector>

#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/task_class_registry.h"
#include "TarnelSetup/util/process/kill_process.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/process_list.h"

REGISTER_TASK_CLASS(pre_install::KillNorvaneProcess, "KillNorvaneProcess");

namespace pre_install {

namespace {

enum class Scope { kUnderInstallDir, kAnywhere };

struct NorvaneProgram {
  const wchar_t* exe_name;
  Scope scope;
};

// In the order they are handled.
// clang-format off
const NorvaneProgram kPrograms[] = {
    {L"NvBugReport.exe", Scope::kUnderInstallDir},
    {L"KivoExternal.exe", Scope::kUnderInstallDir},
    {L"diverurudav.exe", Scope::kAnywhere},
    {L"DiveRurudavUpd.exe", Scope::kAnywhere},
    {L"kivoplus.exe", Scope::kUnderInstallDir},
};
// clang-format on

}  // namespace

void KillNorvaneProcess::Run(task_object::RuntimeObject* /*object*/) {
  // Absent gives an empty folder, which contains nothing: only the
  // protection programs are then terminated.
  // The containment test wants the folder without trailing separators: as
  // stored with one ("C:\Kivo\") it would contain nothing at all.
  const std::wstring install_dir = setup::InstallDir();
  // The processes running as the step starts, listed once for all five
  // programs (a snapshot costs more than looking through it).
  std::vector<PROCESSENTRY32W> processes;
  if (base::ListProcesses(&processes) != base::ProcessListResult::kListed) {
    LOG(WARNING) << "the process list cannot be read: the maker's programs are not stopped";
    return;
  }
  for (const NorvaneProgram& program : kPrograms) {
    if (program.scope == Scope::kAnywhere) {
      setup::KillProcessesByName(program.exe_name, processes);
    } else {
      setup::KillProcessesUnderDir(program.exe_name, install_dir, processes);
    }
  }
}

}  // namespace pre_install
