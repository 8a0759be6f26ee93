// Stands for a user who plants a file into another program's working folder
// while that program runs, and keeps it open: it watches the given folders
// for new subfolders named kivo_setup_<digits>, creates NAME in each as soon
// as it appears, and holds it open (shared for reading only, so nobody can
// delete or rename it) until the process is ended.
//
//   plant_held.exe --name NAME --ready FILE --report FILE FOLDER...
//
// --ready is written once the folders' present subfolders are noted (those
// are left alone). Each planted file adds one line "<tick count> <path>" to
// --report, the tick count (GetTickCount) taken once the file is held.
// Runs until it is ended.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tests/tools/tool_common.h"

namespace {

bool IsWorkingFolderName(const std::wstring& name) {
  const std::wstring prefix = L"kivo_setup_";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return false;
  }
  return true;
}

// The subfolders of |folder| that are working folders, as full paths.
std::vector<std::wstring> WorkingFolders(const std::wstring& folder) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\kivo_setup_*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsWorkingFolderName(data.cFileName))
      found.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring name, ready, report;
  std::vector<std::wstring> folders;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if ((arg == L"--name" || arg == L"--ready" || arg == L"--report") && i + 1 < argc) {
      (arg == L"--name" ? name : arg == L"--ready" ? ready : report) = argv[++i];
    } else {
      folders.push_back(arg);
    }
  }
  if (name.empty() || ready.empty() || report.empty() || folders.empty()) {
    tool::Complain(L"usage: plant_held.exe --name NAME --ready FILE --report FILE FOLDER...");
    return 64;
  }

  std::set<std::wstring> done;
  for (const std::wstring& folder : folders) {
    for (const std::wstring& path : WorkingFolders(folder)) done.insert(path);
  }
  tool::WriteFileAtomically(ready, "pid=" + tool::ToUtf8(tool::Decimal(GetCurrentProcessId())));

  for (;;) {
    for (const std::wstring& folder : folders) {
      for (const std::wstring& working : WorkingFolders(folder)) {
        if (done.count(working)) continue;
        const std::wstring path = working + L"\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;  // tried again on the next round
        const DWORD held_at = GetTickCount();
        const char content[] = "planted\n";
        DWORD written = 0;
        WriteFile(file, content, sizeof(content) - 1, &written, nullptr);
        // Kept open until the process ends.
        done.insert(working);
        tool::AppendToFile(report,
                           tool::ToUtf8(tool::Decimal(held_at)) + " " + tool::ToUtf8(path) + "\n");
      }
    }
    Sleep(1);
  }
}
