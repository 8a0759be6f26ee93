/*
 * Implements the setup context as two maps guarded by one lock, one for strings and one for 32-bit
 * integers, each keyed by the name hash of the key. The shared templates SetValue and GetValue do
 * the lookup for either map. The wide-string calls go through the string calls as UTF-8.
 */
#include "TarnelSetup/setup_context.h"

#include <windows.h>

#include "base/auto_lock.h"
#include "base/logging.h"
#include "base/name_hash.h"
#include "base/singleton.h"
#include "base/utf_string_conversions.h"

namespace {

// Returns true only when the hash was not yet in the table; an existing entry is overwritten in
// place, even one written under another key with the same hash.
template <typename Table, typename Value>
bool SetValue(Table* table, const std::string& key, const Value& value) {
  const uint32_t hash = base::NameHash(key);
  auto found = table->find(hash);
  if (found != table->end()) {
    found->second = value;
    return false;
  }
  table->emplace(hash, value);
  return true;
}

template <typename Table, typename Value>
bool GetValue(const Table& table, const std::string& key, Value* value) {
  auto found = table.find(base::NameHash(key));
  if (found == table.end()) return false;
  *value = found->second;
  return true;
}

}  // namespace

// static
SetupContext* SetupContext::GetInstance() { return base::Singleton<SetupContext>::Get(); }

SetupContext::SetupContext() = default;

SetupContext::~SetupContext() = default;

bool SetupContext::SetString(const std::string& key, const std::string& value) {
  base::AutoLock hold(lock_);
  return SetValue(&string_values_, key, value);
}

bool SetupContext::GetString(const std::string& key, std::string* vaule) {
  DCHECK(vaule);
  // The DCHECK only logs when debug checks are enabled, and the call still returns false here.
  if (!vaule) return false;
  base::AutoLock hold(lock_);
  return GetValue(string_values_, key, vaule);
}

bool SetupContext::SetWString(const std::string& key, const std::wstring& value) {
  return SetString(key, base::WideToUTF8(value));
}

bool SetupContext::GetWString(const std::string& key, std::wstring* value) {
  if (!value) return false;
  std::string utf8;
  // When the key is absent |utf8| stays empty, so *value is cleared rather than left as it was.
  bool present = GetString(key, &utf8);
  *value = base::UTF8ToWide(utf8);
  return present;
}

bool SetupContext::Erase(const std::string& key) {
  // Hashed before the lock is taken; both erases always run, so a key held in both tables leaves
  // both.
  const uint32_t hash = base::NameHash(key);
  base::AutoLock hold(lock_);
  const bool had_string = string_values_.erase(hash) != 0;
  const bool had_int = int_values_.erase(hash) != 0;
  return had_string || had_int;
}

bool SetupContext::SetInt(const std::string& key, int32_t value) {
  base::AutoLock hold(lock_);
  return SetValue(&int_values_, key, value);
}

bool SetupContext::GetInt(const std::string& key, int32_t* vaule) {
  DCHECK(vaule);
  if (!vaule) return false;
  base::AutoLock hold(lock_);
  return GetValue(int_values_, key, vaule);
}
