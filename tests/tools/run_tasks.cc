// Runs task classes of the product by name, one after the other, each on a
// thread of its own as the engine runs them, so that an end-to-end test can
// set up exactly the state the tasks find.
//
//   run_tasks.exe --log FILE --context FILE [--folders FILE] [TASK...]
//
// --context names a UTF-8 file of "Key=value" lines, set as wide strings in
// the setup context before the first task runs. The log goes to --log (with
// every line item, appended). --folders, when given, receives the shell
// folders the tasks see ("APPDATA=...", "LOCALAPPDATA=...",
// "COMMONFILES=..."). Exit code 0 when every task ran, 1 when something
// could not be set up or a task class is unknown, 64 for bad usage.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/task_base.h"
#include "TarnelSetup/task_class_registry.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/utf_string_conversions.h"

namespace {

std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return L"";
  return buffer;
}

int Fail(const std::string& what) {
  fprintf(stderr, "run_tasks: %s\n", what.c_str());
  return 1;
}

// Every "Key=value" line of |path| into the setup context.
bool LoadContext(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    SetupContext::GetInstance()->SetWString(line.substr(0, equals),
                                            base::UTF8ToWide(line.substr(equals + 1)));
  }
  return true;
}

bool WriteFolders(const std::wstring& path) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << "APPDATA=" << base::WideToUTF8(ShellFolder(CSIDL_APPDATA))
      << "\nLOCALAPPDATA=" << base::WideToUTF8(ShellFolder(CSIDL_LOCAL_APPDATA))
      << "\nCOMMONFILES=" << base::WideToUTF8(ShellFolder(CSIDL_PROGRAM_FILES_COMMON)) << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring log_file, context_file, folders_file;
  std::vector<std::wstring> tasks;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == L"--log" && has_value) {
      log_file = argv[++i];
    } else if (arg == L"--context" && has_value) {
      context_file = argv[++i];
    } else if (arg == L"--folders" && has_value) {
      folders_file = argv[++i];
    } else if (arg.compare(0, 2, L"--") == 0) {
      log_file.clear();
      break;
    } else {
      tasks.push_back(arg);
    }
  }
  if (log_file.empty() || context_file.empty()) {
    fprintf(stderr, "usage: run_tasks.exe --log FILE --context FILE [--folders FILE] [TASK...]\n");
    return 64;
  }

  if (!base::CreateDirectoryPath(base::GetParentPath(log_file))) {
    return Fail("cannot make the log's folder");
  }
  if (!logging::OpenLogDestination(log_file, logging::LOG_ONLY_TO_FILE, logging::LOCK_LOG_FILE,
                                   logging::APPEND_TO_OLD_LOG_FILE)) {
    return Fail("cannot open the log");
  }
  logging::SetLogItems(true, true, true, true);
  if (!LoadContext(context_file)) return Fail("cannot read the context file");
  if (!folders_file.empty() && !WriteFolders(folders_file)) {
    return Fail("cannot write the folders file");
  }

  for (const std::wstring& wide_name : tasks) {
    const std::string name = base::WideToUTF8(wide_name);
    std::unique_ptr<task::TaskBase> task(task::TaskClassRegistry::Global().CreateTask(name));
    if (!task) return Fail("no task class " + name);
    LOG(INFO) << "child: run " << name;
    std::thread([&task] { task->Run(nullptr); }).join();
  }
  return 0;
}
