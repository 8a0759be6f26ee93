/*
 * Saves the system's PendingFileRenameOperations value under a cross-process lock, puts it back
 * when the guard goes, and lets the test read the list in between as source and target pairs. The
 * constructor takes the lock, opens the key, and records the value and how many pairs it held.
 * Added returns the pairs past that count, and DeletionsUnder returns the sources queued for
 * deletion under a prefix. If the lock or the key cannot be had, the guard reads nothing and
 * restores nothing.
 */
#include "tests/support/pending_renames.h"

#include <windows.h>

namespace {

const wchar_t kKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kValue[] = L"PendingFileRenameOperations";
// Sources in the list carry this prefix: PendingDelete adds it and DeletionsUnder strips it.
const wchar_t kNtPrefix[] = L"\\??\\";
// Every test program of a prefix shares the one list, and a guard puts back
// what it found: guards of different programs must not overlap.
const wchar_t kLockName[] = L"Global\\KivoTestPendingRenames";
// Up to two minutes for another program's guard to finish.
const DWORD kLockWaitMs = 120000;

}  // namespace

PendingRenamesGuard::PendingRenamesGuard() : lock_(CreateMutexW(nullptr, FALSE, kLockName)) {
  // An abandoned lock is ours: its holder ended, and what it left is saved
  // and put back like anything else.
  const DWORD wait = lock_ ? WaitForSingleObject(lock_, kLockWaitMs) : WAIT_FAILED;
  // On timeout or failure the lock is dropped and key_ stays unset, so the guard neither reads nor
  // restores.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    if (lock_) CloseHandle(lock_);
    lock_ = nullptr;
    return;
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
      ERROR_SUCCESS) {
    // With no key, reads return nothing and the destructor only releases the lock.
    key_ = nullptr;
    return;
  }
  had_value_ = Read(&original_, &original_type_);
  // Pairs present now are not the test's; Added counts from this point.
  original_count_ = Operations().size();
}

PendingRenamesGuard::~PendingRenamesGuard() {
  if (key_) Restore();
  if (lock_) {
    ReleaseMutex(lock_);
    CloseHandle(lock_);
  }
}

void PendingRenamesGuard::Restore() {
  // The original data goes back with its original type. If the value was absent before, it is
  // deleted, which drops anything added since.
  if (had_value_) {
    RegSetValueExW(key_, kValue, 0, original_type_, reinterpret_cast<const BYTE*>(original_.data()),
                   static_cast<DWORD>(original_.size() * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key_, kValue);
  }
  RegCloseKey(key_);
}

bool PendingRenamesGuard::Read(std::wstring* data, DWORD* type) const {
  DWORD size = 0;
  if (RegQueryValueExW(key_, kValue, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  // One extra character makes room for an odd byte count. After the second read the string is
  // trimmed to the size actually returned.
  data->assign(size / sizeof(wchar_t) + 1, L'\0');
  if (size && RegQueryValueExW(key_, kValue, nullptr, type, reinterpret_cast<BYTE*>(&(*data)[0]),
                               &size) != ERROR_SUCCESS) {
    return false;
  }
  data->resize(size / sizeof(wchar_t));
  return true;
}

std::vector<std::wstring> PendingRenamesGuard::Entries() const {
  std::vector<std::wstring> entries;
  std::wstring data;
  DWORD type = 0;
  if (!key_ || !Read(&data, &type)) return entries;
  size_t begin = 0;
  // Splits on null characters. Example: "A\0B\0C\0\0\0" gives A, B, C, "", ""; the odd trailing
  // empty string is dropped, leaving the pairs (A,B) and (C,""), which is a deletion of C.
  while (begin < data.size()) {
    size_t end = data.find(L'\0', begin);
    if (end == std::wstring::npos) end = data.size();
    entries.push_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  // The list ends with an empty string; a deletion's target is empty too,
  // so only the final terminator is dropped.
  if (entries.size() % 2 == 1 && entries.back().empty()) entries.pop_back();
  return entries;
}

std::vector<std::wstring> PendingRenamesGuard::DeletionsUnder(const std::wstring& prefix) const {
  std::vector<std::wstring> found;
  const std::vector<std::wstring> entries = Entries();
  // Only complete pairs are read; an odd leftover source is ignored.
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    // An empty target marks a deletion; renames are skipped.
    if (!entries[i + 1].empty()) continue;
    std::wstring source = entries[i];
    if (source.compare(0, 4, kNtPrefix) == 0) source = source.substr(4);
    // Case-insensitive compare of the first prefix.size() characters, so only the start of the
    // source has to match.
    if (source.size() >= prefix.size() &&
        CompareStringOrdinal(source.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
      found.push_back(source);
    }
  }
  return found;
}

std::vector<PendingRenamesGuard::Operation> PendingRenamesGuard::Operations() const {
  std::vector<Operation> operations;
  const std::vector<std::wstring> entries = Entries();
  for (size_t i = 0; i + 1 < entries.size(); i += 2)
    operations.emplace_back(entries[i], entries[i + 1]);
  return operations;
}

std::vector<PendingRenamesGuard::Operation> PendingRenamesGuard::Added() const {
  std::vector<Operation> all = Operations();
  // If the list shrank to its starting size or below, nothing counts as added; otherwise new pairs
  // are taken to follow the original ones.
  if (all.size() <= original_count_) return {};
  return std::vector<Operation>(all.begin() + original_count_, all.end());
}

PendingRenamesGuard::Operation PendingDelete(const std::wstring& path) {
  // Built in the form it takes in the list: the source with the NT prefix and an empty target.
  return PendingRenamesGuard::Operation(kNtPrefix + path, L"");
}
