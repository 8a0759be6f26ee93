#ifndef BASE_SCOPED_HANDLE_H_
#define BASE_SCOPED_HANDLE_H_

#include <windows.h>

#include "base/scoped_generic.h"

namespace base {

// A kernel handle (a process, a snapshot, a file), closed with CloseHandle.
// Both null and INVALID_HANDLE_VALUE count as no handle, since OpenProcess
// fails with the one and CreateToolhelp32Snapshot and CreateFileW with the
// other.
struct KernelHandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { CloseHandle(handle); }
};
typedef ScopedGeneric<HANDLE, KernelHandleTraits> ScopedHandle;

// A folder search of FindFirstFileW / FindFirstFileExW, ended with FindClose.
struct FindHandleTraits {
  static HANDLE InvalidValue() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  static void Free(HANDLE handle) { FindClose(handle); }
};
typedef ScopedGeneric<HANDLE, FindHandleTraits> ScopedFindHandle;

// A handle of the service control manager or of one service.
struct ServiceHandleTraits {
  static SC_HANDLE InvalidValue() { return nullptr; }
  static bool IsValid(SC_HANDLE handle) { return handle != nullptr; }
  static void Free(SC_HANDLE handle) { CloseServiceHandle(handle); }
};
typedef ScopedGeneric<SC_HANDLE, ServiceHandleTraits> ScopedServiceHandle;

// A module loaded by LoadLibrary(Ex)W, freed with FreeLibrary.
struct LibraryTraits {
  static HMODULE InvalidValue() { return nullptr; }
  static bool IsValid(HMODULE module) { return module != nullptr; }
  static void Free(HMODULE module) { FreeLibrary(module); }
};
typedef ScopedGeneric<HMODULE, LibraryTraits> ScopedLibrary;

}  // namespace base

#endif  // BASE_SCOPED_HANDLE_H_
