// The plain way to remove what a list names, as the yardstick for the
// uninstall's removal, which is handed its paths and lists no folder:
// DeleteFileW on every file, then RemoveDirectoryW on every folder, in the
// list's order (the caller puts the folders deepest first).
//
//   delete_list.exe [--way plain|attributes|quick|product] LIST
//
// --way picks how each entry goes, to see what the removal's per-entry path
// costs: "plain" (the default) as above; "attributes" the same after a
// GetFileAttributesW; "quick" GetFileAttributesW and the removal's quick
// delete (base::DeleteIfNotOpenElsewhere); "product" the uninstall's own
// steps for a File and a Dir entry (uninstall::RemoveListedFile and
// RemoveListedDir, with LIST.aside as their removal temp folder).
//
// LIST is UTF-8, one entry a line: "F <path>" for a file, "D <path>" for a
// folder. The list is read before the clock starts. Prints "files=N dirs=N
// failed=N ms=N files_ms=N" (ms measured inside the process, without its
// start and the reading of the list; files_ms until the first folder) on
// stdout (an entry counts as gone when its call said so; for the product's
// steps, when nothing is at its path afterwards);
// exit code 0 when everything went, else 1.
#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/uninstall/removal_record.h"
#include "TarnelSetup/uninstall/remove_files.h"
#include "base/delete_no_follow.h"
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

// How each entry is deleted.
enum class Way {
  kPlain,       // DeleteFileW / RemoveDirectoryW
  kAttributes,  // the same after a GetFileAttributesW
  kQuick,       // GetFileAttributesW, then the removal's quick delete
  kProduct,     // the uninstall's own per-entry steps
};

bool ParseWay(const std::wstring& text, Way* way) {
  if (text == L"plain")
    *way = Way::kPlain;
  else if (text == L"attributes")
    *way = Way::kAttributes;
  else if (text == L"quick")
    *way = Way::kQuick;
  else if (text == L"product")
    *way = Way::kProduct;
  else
    return false;
  return true;
}

// Whether the entry went, as the call said; the product's steps say nothing
// (the caller looks at the path afterwards).
bool Delete(const Entry& entry, Way way, const std::wstring& aside_folder,
            uninstall::RemovalRecord* record) {
  const wchar_t* path = entry.path.c_str();
  switch (way) {
    case Way::kAttributes:
      GetFileAttributesW(path);
      [[fallthrough]];
    case Way::kPlain:
      return entry.folder ? RemoveDirectoryW(path) != FALSE : DeleteFileW(path) != FALSE;
    case Way::kQuick:
      GetFileAttributesW(path);
      return base::DeleteIfNotOpenElsewhere(entry.path, entry.folder);
    case Way::kProduct:
      if (entry.folder) {
        uninstall::RemoveListedDir(entry.path, aside_folder, record);
      } else {
        uninstall::RemoveListedFile(entry.path, aside_folder, record);
      }
      return true;
  }
  return false;
}

int wmain(int argc, wchar_t** argv) {
  Way way = Way::kPlain;
  if (argc == 4 && std::wstring(argv[1]) == L"--way" && ParseWay(argv[2], &way)) {
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    tool::Complain(L"usage: delete_list.exe [--way plain|attributes|quick|product] LIST");
    return 64;
  }
  std::vector<Entry> entries;
  if (!ReadList(argv[1], &entries)) {
    tool::Complain(L"cannot read the list");
    return 2;
  }
  // The product's steps move what they cannot delete at once into a folder
  // of their own, as the uninstall does.
  const std::wstring aside_folder = std::wstring(argv[1]) + L".aside";
  if (way == Way::kProduct) CreateDirectoryW(aside_folder.c_str(), nullptr);
  uninstall::RemovalRecord record;

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  unsigned long files = 0, dirs = 0, failed = 0;
  LARGE_INTEGER folders_start = {};
  std::vector<bool> said_gone(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].folder && !folders_start.QuadPart) QueryPerformanceCounter(&folders_start);
    said_gone[i] = Delete(entries[i], way, aside_folder, &record);
  }
  QueryPerformanceCounter(&end);
  for (size_t i = 0; i < entries.size(); ++i) {
    // A look at a missing path costs a folder listing under Wine: only the
    // product's steps, which say nothing, are looked after.
    const bool gone = way == Way::kProduct
                          ? GetFileAttributesW(entries[i].path.c_str()) == INVALID_FILE_ATTRIBUTES
                          : said_gone[i];
    if (gone) {
      ++(entries[i].folder ? dirs : files);
    } else {
      ++failed;
    }
  }
  if (!folders_start.QuadPart) folders_start = end;
  const unsigned long ms =
      static_cast<unsigned long>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
  const unsigned long files_ms = static_cast<unsigned long>(
      (folders_start.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
  std::string out =
      tool::ToUtf8(L"files=" + tool::Decimal(files) + L" dirs=" + tool::Decimal(dirs) +
                   L" failed=" + tool::Decimal(failed) + L" ms=" + tool::Decimal(ms) +
                   L" files_ms=" + tool::Decimal(files_ms) + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
  return failed == 0 ? 0 : 1;
}
