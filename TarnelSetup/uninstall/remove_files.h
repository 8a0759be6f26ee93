#ifndef TARNELSETUP_UNINSTALL_REMOVE_FILES_H_
#define TARNELSETUP_UNINSTALL_REMOVE_FILES_H_

#include <string>

// File and folder removal of the uninstall: objects that cannot go now are
// moved aside, under a free name, into the removal temp folder, and deleted
// there or at the next restart. All paths are UTF-16; a path of 260 or more
// units is never deleted or scheduled.
namespace uninstall {

// Deletes a file, or a folder (with |recursive| the whole tree, without it
// only an empty one), never following a link (base::DeleteWithoutFollowing).
// True when the object is gone; a missing path counts as gone. Logs at
// WARNING "DeleteFile( <path> ) failed with error : <n>" when the first
// attempt at a file failed and "SHFileOperation( <path> ) failed with error
// : <n>" when something is left.
bool DeletePathLogged(const std::wstring& path, bool recursive);

// True when |folder| has no entries besides "." and "..": its listing ran
// to its end and found none. A folder that cannot be listed is not empty.
bool IsFolderEmpty(const std::wstring& folder);

// Registers |path| for deletion at the next restart (base::ScheduleDeleteOnReboot)
// and, when that worked, remembers it as registered by this run.
bool ScheduleDeleteAtRestart(const std::wstring& path);

// Whether this run registered |path| for deletion at the next restart
// through ScheduleDeleteAtRestart (compared without regard to case, "/" and
// "\" alike, trailing separators ignored).
bool IsScheduledAtRestart(const std::wstring& path);

// Tests only: forgets every path ScheduleDeleteAtRestart remembered.
void ForgetScheduledAtRestart();

// Remembers |path| as listed by a Dir entry of this run's manifest;
// RemoveListedDir does so for each entry it gets.
void RememberListedDir(const std::wstring& path);

// Whether |path| was remembered so (compared as IsScheduledAtRestart
// compares).
bool WasListedAsDir(const std::wstring& path);

// Tests only: forgets every path RememberListedDir remembered.
void ForgetListedDirs();

// Tests only: forgets which aside names this process's moves left taken
// (RemoveListedFile and RemoveListedDir guess the next free one from them
// before they list the folder).
void ForgetAsideNames();

// One "File" entry: moves the file aside into |aside_folder| and deletes it
// there; when the move fails, deletes it in place; whatever cannot be
// deleted is registered for deletion at the next restart. A folder or a
// link named by a File entry stays where it is (WARNING "exist dir to
// delete a file : <path>").
void RemoveListedFile(const std::wstring& path, const std::wstring& aside_folder);

// One "Dir" entry: an empty folder is moved aside and removed there, or
// removed in place when the move fails. A folder whose remaining entries
// were all registered for deletion at the next restart by this run is
// registered too, after them (one WARNING line). A folder holding anything
// else is left, silently. A file named by a Dir entry is moved aside; a link
// stays where it is (WARNING "dir is a link, left in place : <path>").
// Remembers |path| (WasListedAsDir).
void RemoveListedDir(const std::wstring& path, const std::wstring& aside_folder);

// (Documents)\"Norvane Files\Kivo\global\nt_data\MiniApp", recursively.
void RemoveMiniAppFolder();

// (AppData)\"Kivo\versions", recursively; stores AppData under
// "AppdataPath" in the setup context.
void RemoveAppDataVersions();

// (install directory)\|relative_path| ("resources\app\versions" or
// "versions"), recursively.
void RemoveInstallVersions(const std::wstring& relative_path);

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_REMOVE_FILES_H_
