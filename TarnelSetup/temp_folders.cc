#include "TarnelSetup/temp_folders.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/admin_only_folder.h"
#include "base/file_path_util.h"

namespace setup {

namespace {

const int kMaxTempDirAttempts = 50;
// Folder numbers are rand() modulo this, so from 0 to 32766.
const int kTempDirNumberRange = 0x7FFF;
const DWORD kLongPathBufferSize = 4096;

std::wstring RandomNumberText() { return std::to_wstring(rand() % kTempDirNumberRange); }

// Makes (|parent|)\(|prefix|)<n>, a new folder only administrators can use,
// in one step: a name that exists is never adopted, the next number is
// tried. False after kMaxTempDirAttempts taken names or at another failure.
bool MakeAdminOnlyFolderIn(const std::wstring& parent, const std::wstring& prefix,
                           std::wstring* out) {
  if (parent.empty()) return false;
  srand(static_cast<unsigned int>(time(nullptr)));
  for (int attempt = 0; attempt < kMaxTempDirAttempts; ++attempt) {
    const std::wstring candidate = base::JoinPath(parent, prefix + RandomNumberText());
    if (candidate.size() >= MAX_PATH) return false;
    const unsigned long error = base::CreateAdminOnlyFolder(candidate);
    if (error == ERROR_SUCCESS) {
      *out = candidate;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return false;
    }
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

}  // namespace

bool MakeUniqueTempDir(std::wstring* out) {
  if (!out) return false;
  // The system's Temp, not the user's: the copy runs elevated from there.
  return MakeAdminOnlyFolderIn(base::GetWindowsTempFolder(), L"kivo_setup_", out);
}

bool MakeTempDirWithPrefix(const std::wstring& prefix, std::wstring* out) {
  if (!out) return false;
  std::wstring made;
  if (!MakeAdminOnlyFolderIn(base::GetWindowsTempFolder(), prefix, &made)) return false;
  wchar_t long_path[kLongPathBufferSize];
  DWORD length = GetLongPathNameW(made.c_str(), long_path, kLongPathBufferSize);
  if (length == 0 || length >= kLongPathBufferSize) return false;
  out->assign(long_path, length);
  return true;
}

bool MakeRemovalTempDir(const std::wstring& install_dir, std::wstring* folder) {
  std::wstring install_root;
  if (!base::GetPathRoot(install_dir, &install_root)) return false;

  // Moving aside across volumes would copy; stay on the installation's.
  std::wstring base_folder = install_dir;
  const std::wstring temp = base::GetWindowsTempFolder();
  std::wstring temp_root;
  if (!temp.empty() && base::GetPathRoot(temp, &temp_root) &&
      base::SamePath(temp_root, install_root))
    base_folder = temp;
  return MakeAdminOnlyFolderIn(base_folder, L"kivo_setup_", folder);
}

}  // namespace setup
