// The plain way to remove what a list names, as the yardstick for the
// uninstall's removal, which is handed its paths and lists no folder:
// DeleteFileW on every file, then RemoveDirectoryW on every folder, in the
// list's order (the caller puts the folders deepest first).
//
//   delete_list.exe LIST
//
// LIST is UTF-8, one entry a line: "F <path>" for a file, "D <path>" for a
// folder. The list is read before the clock starts. Prints "files=N dirs=N
// failed=N ms=N" (ms measured inside the process, without its start and the
// reading of the list) on stdout; exit code 0 when everything went, else 1.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/tools/tool_common.h"

namespace {

struct Entry {
  bool folder;
  std::wstring path;
};

bool ReadList(const std::wstring& list, std::vector<Entry>* entries) {
  HANDLE file =
      CreateFileW(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char block[64 * 1024];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof(block), &read, nullptr) && read > 0)
    bytes.append(block, read);
  CloseHandle(file);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'F' && line[0] != 'D')) continue;
    entries->push_back({line[0] == 'D', tool::FromUtf8(line.substr(2))});
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    tool::Complain(L"usage: delete_list.exe LIST");
    return 64;
  }
  std::vector<Entry> entries;
  if (!ReadList(argv[1], &entries)) {
    tool::Complain(L"cannot read the list");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  unsigned long files = 0, dirs = 0, failed = 0;
  for (const Entry& entry : entries) {
    if (entry.folder ? RemoveDirectoryW(entry.path.c_str()) : DeleteFileW(entry.path.c_str())) {
      ++(entry.folder ? dirs : files);
    } else {
      ++failed;
    }
  }
  QueryPerformanceCounter(&end);
  const unsigned long ms =
      static_cast<unsigned long>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
  std::string out =
      tool::ToUtf8(L"files=" + tool::Decimal(files) + L" dirs=" + tool::Decimal(dirs) +
                   L" failed=" + tool::Decimal(failed) + L" ms=" + tool::Decimal(ms) + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
  return failed == 0 ? 0 : 1;
}
