#ifndef TARNELSETUP_TEMP_FOLDERS_H_
#define TARNELSETUP_TEMP_FOLDERS_H_

#include <string>

namespace setup {

// The working folders of the elevated run lie in the system's Temp folder
// (<Windows folder>\Temp, see base::GetWindowsTempFolder), never in the
// user's, and are made in one step with an access list that only SYSTEM and
// the administrators can use (base::CreateAdminOnlyFolder). A name that
// exists is never adopted.

// Makes a new, empty folder (system Temp)\kivo_setup_<n>, n from 0 to 32766,
// skipping names that exist; gives up after 50 tries. On success |out| names
// the folder.
bool MakeUniqueTempDir(std::wstring* out);

// Makes a new, empty folder named |prefix| followed by a number from 0 to
// 32766 directly in the system's Temp folder; gives up after 50 tries. On
// success |out| holds the folder's long-name form.
bool MakeTempDirWithPrefix(const std::wstring& prefix, std::wstring* out);

// Makes the removal temp folder of an uninstall: (base)\kivo_setup_<n>, n
// from 0 to 32766, a new folder only administrators can use; the base is the
// system's Temp folder when it lies on the same volume root as |install_dir|,
// otherwise |install_dir| itself. Gives up after 50 taken names. On failure
// |folder| is left unchanged.
bool MakeRemovalTempDir(const std::wstring& install_dir, std::wstring* folder);

}  // namespace setup

#endif  // TARNELSETUP_TEMP_FOLDERS_H_
