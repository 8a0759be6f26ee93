#include "base/reg_key.h"

#include <windows.h>

#include <vector>

namespace base {

LONG RegKey::Open(HKEY root, const wchar_t* subkey, REGSAM access) {
  Close();
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(root, subkey, 0, access, &key);
  if (result == ERROR_SUCCESS) key_.Reset(key);
  return result;
}

void RegKey::Close() { key_.Close(); }

LONG RegKey::ReadValue(const wchar_t* name, std::wstring* out) const {
  if (!key_.IsValid()) return ERROR_INVALID_HANDLE;
  // One unit more than the largest value, always zero: stored strings need
  // not end in a terminator, and a full buffer must still read as a string.
  wchar_t raw[kMaxValueBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kMaxValueBytes;
  const LONG result =
      RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(raw), &size);
  if (result != ERROR_SUCCESS) return result;
  if (type == REG_SZ) {
    // A stray odd byte at the end is no part of a character.
    const size_t units = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < units && raw[length] != L'\0') ++length;
    out->assign(raw, length);
    return ERROR_SUCCESS;
  }
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[kMaxExpandedChars];
    const DWORD needed = ExpandEnvironmentStringsW(raw, expanded, kMaxExpandedChars);
    if (needed == 0 || needed > kMaxExpandedChars) return ERROR_MORE_DATA;
    out->assign(expanded);
    return ERROR_SUCCESS;
  }
  return ERROR_CANTREAD;
}

LONG RegKey::ReadRawString(const wchar_t* name, DWORD max_bytes, std::wstring* out,
                           DWORD* type) const {
  if (!key_.IsValid()) return ERROR_INVALID_HANDLE;
  // One unit more than is read, always zero: a value stored without its
  // terminator still ends inside the buffer.
  std::vector<wchar_t> raw(max_bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD stored_type = REG_NONE;
  DWORD size = max_bytes;
  const LONG result = RegQueryValueExW(key_.get(), name, nullptr, &stored_type,
                                       reinterpret_cast<BYTE*>(raw.data()), &size);
  if (result != ERROR_SUCCESS) return result;
  raw[size / sizeof(wchar_t)] = L'\0';
  out->assign(raw.data());
  if (type) *type = stored_type;
  return ERROR_SUCCESS;
}

bool RegKey::HasValue(const wchar_t* name) const {
  return key_.IsValid() &&
         RegQueryValueExW(key_.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// static
int RegKey::DeleteEmptyKeys(HKEY root, std::wstring path) {
  int deleted = 0;
  for (;;) {
    {
      RegKey key;
      if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS) return deleted;
      DWORD subkeys = 0;
      DWORD values = 0;
      if (RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                           &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
          subkeys != 0 || values != 0) {
        return deleted;
      }
    }
    if (RegDeleteKeyW(root, path.c_str()) != ERROR_SUCCESS) return deleted;
    ++deleted;
    // A path without "\" stays as it is; the next open then fails.
    const size_t last_separator = path.rfind(L'\\');
    if (last_separator != std::wstring::npos) path.resize(last_separator);
  }
}

}  // namespace base
