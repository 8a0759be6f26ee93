#ifndef UNINSTALLCUSTOMACTION_TASK_INSTALL_FOLDER_CHECK_H_
#define UNINSTALLCUSTOMACTION_TASK_INSTALL_FOLDER_CHECK_H_

#include <string>

namespace uninstall {

// Whether |install_dir|, the installation folder the registry names, can be
// an installation folder at all. Everything the removal does is bounded by
// that folder, so a value that names a drive root, the Windows folder,
// Program Files (either view), ProgramData, the Users folder or a user's
// profile folder, or that is not a full path on a drive, would put the
// whole of it in scope: such a value is refused.
bool CanBeInstallFolder(const std::wstring& install_dir);

}  // namespace uninstall

#endif  // UNINSTALLCUSTOMACTION_TASK_INSTALL_FOLDER_CHECK_H_
