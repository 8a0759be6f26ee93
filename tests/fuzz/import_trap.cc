/*
 * Rewrites the executable's own import table so that calls which delete, move, start, load, or
 * change registry state go to local traps instead. Each trap notes a problem for the current input
 * through NoteProblem and returns the failure value its real function uses, with
 * ERROR_ACCESS_DENIED set as the last error. Two traps pass some calls on: CreateFileW when it
 * does not ask for deletion, and TerminateProcess aimed at the current process. Both use the real
 * address saved while patching. Install must run before the code under test, and it fails when a
 * required import is missing.
 */
#include "tests/fuzz/import_trap.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <string.h>

#include <string>

#include "tests/fuzz/fuzz_target.h"

namespace fuzz {

namespace {

// The note becomes the input's problem only if none was noted earlier; the last error lets callers
// that check GetLastError see a denial.
void Refuse(const char* function) {
  NoteProblem(std::string("refused a call of ") + function + ": the fuzzer must not act");
  SetLastError(ERROR_ACCESS_DENIED);
}

// Each trap has the signature of the function it replaces: the callee pops
// the arguments.
BOOL WINAPI TrapDeleteFileW(LPCWSTR) {
  Refuse("DeleteFileW");
  return FALSE;
}
BOOL WINAPI TrapDeleteFileA(LPCSTR) {
  Refuse("DeleteFileA");
  return FALSE;
}
BOOL WINAPI TrapRemoveDirectoryW(LPCWSTR) {
  Refuse("RemoveDirectoryW");
  return FALSE;
}
BOOL WINAPI TrapMoveFileW(LPCWSTR, LPCWSTR) {
  Refuse("MoveFileW");
  return FALSE;
}
BOOL WINAPI TrapMoveFileExW(LPCWSTR, LPCWSTR, DWORD) {
  Refuse("MoveFileExW");
  return FALSE;
}
BOOL WINAPI TrapMoveFileWithProgressW(LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, DWORD) {
  Refuse("MoveFileWithProgressW");
  return FALSE;
}
BOOL WINAPI TrapReplaceFileW(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  Refuse("ReplaceFileW");
  return FALSE;
}
BOOL WINAPI TrapSetFileInformationByHandle(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) {
  Refuse("SetFileInformationByHandle");
  return FALSE;
}
// SHFileOperationW reports failure as a nonzero int, so the denial code itself is returned.
int WINAPI TrapSHFileOperationW(LPSHFILEOPSTRUCTW) {
  Refuse("SHFileOperationW");
  return ERROR_ACCESS_DENIED;
}

typedef HANDLE(WINAPI* CreateFileWFunction)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                            DWORD, HANDLE);
// Set by Install from the slot it replaces. CreateFileW is required, so a child that reaches its
// inputs always has this pointer.
CreateFileWFunction g_create_file = nullptr;

// Plain reading and writing go on to the real CreateFileW. DELETE access or delete-on-close would
// let the caller remove the file, so those are refused.
HANDLE WINAPI TrapCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE template_file) {
  if ((access & DELETE) || (flags & FILE_FLAG_DELETE_ON_CLOSE)) {
    Refuse("CreateFileW for deletion");
    return INVALID_HANDLE_VALUE;
  }
  return g_create_file(name, access, share, security, disposition, flags, template_file);
}

BOOL WINAPI TrapCreateProcessW(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                               DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  Refuse("CreateProcessW");
  return FALSE;
}
BOOL WINAPI TrapCreateProcessA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                               DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  Refuse("CreateProcessA");
  return FALSE;
}
UINT WINAPI TrapWinExec(LPCSTR, UINT) {
  Refuse("WinExec");
  return 0;
}
HINSTANCE WINAPI TrapShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  Refuse("ShellExecuteW");
  // ShellExecuteW signals failure with a value of 32 or less cast to HINSTANCE.
  return reinterpret_cast<HINSTANCE>(SE_ERR_ACCESSDENIED);
}
BOOL WINAPI TrapShellExecuteExW(SHELLEXECUTEINFOW*) {
  Refuse("ShellExecuteExW");
  return FALSE;
}
HMODULE WINAPI TrapLoadLibraryW(LPCWSTR) {
  Refuse("LoadLibraryW");
  return nullptr;
}
HMODULE WINAPI TrapLoadLibraryExW(LPCWSTR, HANDLE, DWORD) {
  Refuse("LoadLibraryExW");
  return nullptr;
}
HRESULT WINAPI TrapCoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object) {
  Refuse("CoCreateInstance");
  // The out pointer is nulled, so a caller that ignores the HRESULT finds no object.
  if (object) *object = nullptr;
  return E_ACCESSDENIED;
}

typedef BOOL(WINAPI* TerminateProcessFunction)(HANDLE, UINT);
// Null when the executable does not import TerminateProcess. In that case the trap is never
// installed, so it is set whenever the trap runs.
TerminateProcessFunction g_terminate_process = nullptr;

// A process may still end itself, while ending any other process is refused. Comparing ids also
// catches a real handle to this process, not only the pseudo-handle.
BOOL WINAPI TrapTerminateProcess(HANDLE process, UINT code) {
  if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId()) {
    return g_terminate_process(process, code);
  }
  Refuse("TerminateProcess");
  return FALSE;
}

LSTATUS WINAPI TrapRegDeleteValueW(HKEY, LPCWSTR) {
  Refuse("RegDeleteValueW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapRegDeleteKeyW(HKEY, LPCWSTR) {
  Refuse("RegDeleteKeyW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapRegDeleteKeyExW(HKEY, LPCWSTR, REGSAM, DWORD) {
  Refuse("RegDeleteKeyExW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapRegDeleteTreeW(HKEY, LPCWSTR) {
  Refuse("RegDeleteTreeW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapSHDeleteKeyW(HKEY, LPCWSTR) {
  Refuse("SHDeleteKeyW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapRegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) {
  Refuse("RegSetValueExW");
  return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI TrapRegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                                   LPSECURITY_ATTRIBUTES, PHKEY key, LPDWORD) {
  Refuse("RegCreateKeyExW");
  // The out key is nulled, so a caller that ignores the status holds no handle.
  if (key) *key = nullptr;
  return ERROR_ACCESS_DENIED;
}

struct Trap {
  const char* name;
  void* function;
  void** original;  // receives the real function, for traps that pass calls on
  bool required;    // Install fails unless this import was found
};

// clang-format off
const Trap kTraps[] = {
    {"DeleteFileW", reinterpret_cast<void*>(&TrapDeleteFileW), nullptr, true},
    {"DeleteFileA", reinterpret_cast<void*>(&TrapDeleteFileA), nullptr, false},
    {"RemoveDirectoryW", reinterpret_cast<void*>(&TrapRemoveDirectoryW), nullptr, false},
    {"MoveFileW", reinterpret_cast<void*>(&TrapMoveFileW), nullptr, false},
    {"MoveFileExW", reinterpret_cast<void*>(&TrapMoveFileExW), nullptr, false},
    {"MoveFileWithProgressW", reinterpret_cast<void*>(&TrapMoveFileWithProgressW), nullptr, false},
    {"ReplaceFileW", reinterpret_cast<void*>(&TrapReplaceFileW), nullptr, false},
    {"SetFileInformationByHandle", reinterpret_cast<void*>(&TrapSetFileInformationByHandle),
     nullptr, false},
    {"SHFileOperationW", reinterpret_cast<void*>(&TrapSHFileOperationW), nullptr, false},
    {"CreateFileW", reinterpret_cast<void*>(&TrapCreateFileW),
     reinterpret_cast<void**>(&g_create_file), true},
    {"CreateProcessW", reinterpret_cast<void*>(&TrapCreateProcessW), nullptr, true},
    {"CreateProcessA", reinterpret_cast<void*>(&TrapCreateProcessA), nullptr, false},
    {"WinExec", reinterpret_cast<void*>(&TrapWinExec), nullptr, false},
    {"ShellExecuteW", reinterpret_cast<void*>(&TrapShellExecuteW), nullptr, false},
    {"ShellExecuteExW", reinterpret_cast<void*>(&TrapShellExecuteExW), nullptr, false},
    {"LoadLibraryW", reinterpret_cast<void*>(&TrapLoadLibraryW), nullptr, false},
    {"LoadLibraryExW", reinterpret_cast<void*>(&TrapLoadLibraryExW), nullptr, false},
    {"CoCreateInstance", reinterpret_cast<void*>(&TrapCoCreateInstance), nullptr, false},
    {"TerminateProcess", reinterpret_cast<void*>(&TrapTerminateProcess),
     reinterpret_cast<void**>(&g_terminate_process), false},
    {"RegDeleteValueW", reinterpret_cast<void*>(&TrapRegDeleteValueW), nullptr, false},
    {"RegDeleteKeyW", reinterpret_cast<void*>(&TrapRegDeleteKeyW), nullptr, false},
    {"RegDeleteKeyExW", reinterpret_cast<void*>(&TrapRegDeleteKeyExW), nullptr, false},
    {"RegDeleteTreeW", reinterpret_cast<void*>(&TrapRegDeleteTreeW), nullptr, false},
    {"SHDeleteKeyW", reinterpret_cast<void*>(&TrapSHDeleteKeyW), nullptr, false},
    {"RegSetValueExW", reinterpret_cast<void*>(&TrapRegSetValueExW), nullptr, false},
    {"RegCreateKeyExW", reinterpret_cast<void*>(&TrapRegCreateKeyExW), nullptr, false},
};
// clang-format on

const size_t kTrapCount = sizeof(kTraps) / sizeof(kTraps[0]);

}  // namespace

// static
bool ImportTrap::Install() {
  // Only the executable's import table is rewritten, so the traps catch calls made through this
  // module's imports.
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew is the offset of the NT headers from the base.
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Without an import directory there is nothing to patch, and Install fails.
  if (!imports.VirtualAddress) return false;

  bool found[kTrapCount] = {};
  // Descriptors run until one whose Name is zero.
  for (const IMAGE_IMPORT_DESCRIPTOR* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name; ++library) {
    // The names stay in the original thunks; the slots hold the addresses.
    const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
    // slots moves in step with names, so the nth name belongs to the nth slot.
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // Imports by ordinal have no name to match and are left as they are.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      // Every import with a trapped name is patched, also when the name appears under more than
      // one library.
      for (size_t i = 0; i < kTrapCount; ++i) {
        if (strcmp(name, kTraps[i].name) != 0) continue;
        DWORD protection = 0;
        // An import slot may lie in read-only memory, so its page is made writable for the write
        // and its old protection is restored afterwards.
        if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                            &protection)) {
          // Slots patched before this point stay patched; Install fails, and the child then ends
          // with kChildSetupFailed.
          return false;
        }
        // The real address is kept before the slot is overwritten, for the traps that pass calls
        // on.
        if (kTraps[i].original) *kTraps[i].original = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(kTraps[i].function);
        VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
        found[i] = true;
      }
    }
  }
  // Only DeleteFileW, CreateFileW and CreateProcessW are required; the other traps are patched
  // where the import exists and skipped otherwise.
  for (size_t i = 0; i < kTrapCount; ++i) {
    if (kTraps[i].required && !found[i]) return false;
  }
  return true;
}

}  // namespace fuzz
