#ifndef TARNELSETUP_INSTALL_FOLDER_H_
#define TARNELSETUP_INSTALL_FOLDER_H_

#include <string>

namespace setup {

// The installation folder that the lookup stored ("PreviousInstallPath"),
// exactly as read from the registry (expanded; it may end in a separator).
// Empty when there is none.
std::wstring PreviousInstallPath();

// A folder stored in the setup context under |key| ("PreviousInstallPath"
// by default), normalised: "\" only, no trailing separator, so that joining
// and containment tests work on it. Empty when there is none.
std::wstring InstallDir(const char* key = nullptr);

}  // namespace setup

#endif  // TARNELSETUP_INSTALL_FOLDER_H_
