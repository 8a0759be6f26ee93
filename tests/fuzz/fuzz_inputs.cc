/*
 * Supplies the numbered inputs of a fuzz run: Get reseeds the caller's generator from seed, kind
 * and index, then has the mutator build a document or reads the listed file. ListFiles turns a ";"
 * list of files and folders into that file list; ReadFile loads one file whole.
 */
#include "tests/fuzz/fuzz_inputs.h"

#include <windows.h>

#include <algorithm>

#include "base/file_path_util.h"

namespace fuzz {

FuzzInputs::FuzzInputs(const std::string& kind, uint64_t seed, size_t count,
                       std::unique_ptr<XmlMutator> mutator)
    : kind_(kind), seed_(seed), count_(count), mutator_(std::move(mutator)) {}

FuzzInputs::FuzzInputs(const std::string& kind, uint64_t seed,
                       const std::vector<std::wstring>& files)
    : kind_(kind), seed_(seed), count_(files.size()), files_(files) {}

bool FuzzInputs::Get(size_t index, std::string* input, FuzzRandom* random) const {
  *random = FuzzRandom::ForInput(seed_, kind_, index);
  if (mutator_) {
    *input = mutator_->Mutate(random);
    return true;
  }
  return ReadFile(files_[index], input);
}

// static
std::vector<std::wstring> FuzzInputs::ListFiles(const std::wstring& paths) {
  std::vector<std::wstring> files;
  size_t begin = 0;
  // The <= reaches the item after the last ";"; empty items (an empty list, a doubled or trailing
  // ";") are skipped.
  while (begin <= paths.size()) {
    size_t end = paths.find(L';', begin);
    if (end == std::wstring::npos) end = paths.size();
    const std::wstring item = paths.substr(begin, end - begin);
    begin = end + 1;
    if (item.empty()) continue;
    const DWORD attributes = GetFileAttributesW(item.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.push_back(item);
      continue;
    }
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    // Only direct entries matching *.xml; folders among them are skipped.
    HANDLE find = FindFirstFileW(base::JoinPath(item, L"*.xml").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        found.push_back(base::JoinPath(item, data.cFileName));
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorted so that parent and child agree on indices whatever order the search returned.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// static
bool FuzzInputs::ReadFile(const std::wstring& path, std::string* contents) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  contents->clear();
  char buffer[64 * 1024];
  DWORD read = 0;
  bool ok = true;
  // A zero-byte read ends the loop at end of file; a failed read ends it with ok false.
  while ((ok = ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) != FALSE) && read > 0) {
    contents->append(buffer, read);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace fuzz
