/*
 * Reads the Windows version in two ways and keeps each result in its own function-local static, so
 * callers always get the same record. The first asks GetVersionExW with the extended record, then
 * with the plain one. The second calls RtlGetVersion, looked up in the already loaded ntdll. Both
 * fill the record through Numbers, and any failure gives a value-initialised record that is not
 * known and has every number zero.
 */
#include "base/os_version.h"

#include <windows.h>

namespace base {

namespace {

OSVersionNumbers Numbers(const OSVERSIONINFOW& info) {
  OSVersionNumbers numbers = {true, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                              info.dwPlatformId};
  return numbers;
}

OSVersionNumbers QueryOSVersionNumbers() {
  OSVERSIONINFOEXW info = {};
  static_assert(sizeof(info) == 284, "OSVERSIONINFOEXW");
  info.dwOSVersionInfoSize = sizeof(info);
  // The extended record starts with the plain record's fields, so one pointer serves both calls;
  // only dwOSVersionInfoSize tells the system which layout it got.
  OSVERSIONINFOW* plain = reinterpret_cast<OSVERSIONINFOW*>(&info);
  if (GetVersionExW(plain)) return Numbers(*plain);
  // Systems that know only the shorter record.
  info = OSVERSIONINFOEXW();
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (GetVersionExW(plain)) return Numbers(*plain);
  return OSVersionNumbers();
}

OSVersionNumbers QueryRealOSVersionNumbers() {
  typedef LONG(WINAPI * RtlGetVersionFunction)(RTL_OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return OSVersionNumbers();
  RtlGetVersionFunction rtl_get_version =
      reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion"));
  if (!rtl_get_version) return OSVersionNumbers();
  RTL_OSVERSIONINFOW info = {};
  static_assert(sizeof(info) == 276, "RTL_OSVERSIONINFOW");
  info.dwOSVersionInfoSize = sizeof(info);
  // RtlGetVersion returns zero on success; any other status leaves the result not known.
  if (rtl_get_version(&info) != 0) return OSVersionNumbers();
  return Numbers(info);
}

}  // namespace

// The version cannot change while the process runs; a function-local static
// is initialised once even when threads race for it.
const OSVersionNumbers& GetOSVersionNumbers() {
  static const OSVersionNumbers numbers = QueryOSVersionNumbers();
  return numbers;
}

const OSVersionNumbers& GetRealOSVersionNumbers() {
  static const OSVersionNumbers numbers = QueryRealOSVersionNumbers();
  return numbers;
}

}  // namespace base
