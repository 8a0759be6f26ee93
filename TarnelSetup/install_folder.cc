/*
 * Reads an install folder path from the setup context, either as stored or normalised; neither
 * function checks whether GetWString found the key.
 */
#include "TarnelSetup/install_folder.h"

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "base/file_path_util.h"

namespace setup {

std::wstring PreviousInstallPath() {
  std::wstring path;
  SetupContext::GetInstance()->GetWString(SetupContextKeys::kPreviousInstallPath, &path);
  return path;
}

std::wstring InstallDir(const char* key) {
  std::wstring path;
  SetupContext::GetInstance()->GetWString(key ? key : SetupContextKeys::kPreviousInstallPath,
                                          &path);
  // Normalised so that callers can join it with other paths and compare it with them.
  return base::NormalizePath(path);
}

}  // namespace setup
