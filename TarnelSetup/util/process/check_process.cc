/*
 * Finds running processes listed under the name in kKivoExeName whose executable's version data
 * names kNorvaneCompanyName as its company. FindKivoProcesses walks the process list through
 * base::ForEachProcess and filters by listed name. It then asks IsNorvaneKivo, which opens the
 * process, turns its device-form image path into a drive path with DevicePathToDosPath, and reads
 * CompanyName with GetVerInfoString. An image or version resource that cannot be read counts as a
 * match.
 */
#include "TarnelSetup/util/process/check_process.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <string>

#include "TarnelSetup/util/process/device_path.h"
#include "TarnelSetup/util/process/version_info.h"
#include "base/logging.h"
#include "base/process_list.h"
#include "base/scoped_handle.h"
#include "base/string_compare.h"

namespace setup {

const wchar_t kKivoExeName[] = L"Kivo.exe";
const wchar_t kNorvaneCompanyName[] = L"Norvane";

namespace {

// OpenProcess grants all of these or nothing, so a process that denies any one of them is left out
// of the result.
const DWORD kQueryAccess =
    PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;

// Whether the "Kivo.exe" process |pid| is the maker's; every doubt says yes.
bool IsNorvaneKivo(DWORD pid) {
  base::ScopedHandle process(OpenProcess(kQueryAccess, FALSE, pid));
  if (!process.IsValid()) {
    // Not ours to judge: a process this one may not open is left alone.
    LOG(ERROR) << "OpenProcess failed.";
    return false;
  }
  wchar_t image[MAX_PATH] = {};
  // The name comes back in device form (\Device\HarddiskVolumeN\...), which the version lookup
  // cannot open; hence the conversion that follows.
  if (!K32GetProcessImageFileNameW(process.get(), image, MAX_PATH)) {
    LOG(ERROR) << "GetProcessImageFileName failed.";
    return true;
  }
  const std::wstring dos_path = DevicePathToDosPath(image);
  if (dos_path.empty()) {
    LOG(ERROR) << "DevicePathToDosPath failed.";
    return true;
  }
  // Only the path is needed from here on: the version data is read from the file on disk.
  process.Close();

  std::wstring company;
  if (!GetVerInfoString(dos_path, L"CompanyName", &company)) {
    LOG(ERROR) << "GetVerInfoCompanyName(" << image << ") failed.";
    return true;
  }
  if (base::EqualsIgnoringAsciiCase(company, kNorvaneCompanyName)) return true;
  LOG(ERROR) << "CompanyName = " << company;
  return false;
}

}  // namespace

bool FindKivoProcesses(DWORD excluded_pid, std::vector<DWORD>* pids) {
  switch (base::ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID == excluded_pid) return;
    if (!base::EqualsIgnoringCase(entry.szExeFile, kKivoExeName)) return;
    // With pids null each candidate is still checked, and the call only tells whether the list
    // could be read.
    if (IsNorvaneKivo(entry.th32ProcessID) && pids) pids->push_back(entry.th32ProcessID);
  })) {
    case base::ProcessListResult::kSnapshotFailed:
      LOG(ERROR) << "CreateToolhelp32Snapshot failed.";
      return false;
    case base::ProcessListResult::kFirstEntryFailed:
      LOG(ERROR) << "Process32First failed.";
      return false;
    case base::ProcessListResult::kListed:
      break;
  }
  return true;
}

}  // namespace setup
