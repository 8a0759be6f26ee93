#ifndef TARNELSETUP_UNINSTALL_REMOVE_FILES_H_
#define TARNELSETUP_UNINSTALL_REMOVE_FILES_H_

#include <string>

#include "TarnelSetup/uninstall/removal_record.h"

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

// What a folder holds, as far as the removal is concerned.
enum class FolderContent {
  kUnlistable,  // its listing failed or ended in an error: it may hold anything
  kEmpty,
  kOnlyWaitingForRestart,  // every entry was registered by this run for the restart
  kOther,                  // something else too
};

// One listing of |folder|. |also_waiting|, when given, is an entry that
// counts as waiting for the restart (the removal temp folder inside the
// installation folder, which goes at the end).
FolderContent LookInto(const std::wstring& folder, const RemovalRecord& record,
                       const std::wstring& also_waiting = std::wstring());

// Registers |path| for deletion at the next restart (base::ScheduleDeleteOnReboot)
// and, when that worked, notes it in |record|. A failed registration is
// logged at WARNING "MoveFileEx( <path>, delete at restart ) failed with
// error : <n>".
bool ScheduleDeleteAtRestart(const std::wstring& path, RemovalRecord* record);

// One "File" entry: moves the file aside into |aside_folder| and deletes it
// there; when the move fails, deletes it in place; whatever cannot be
// deleted is registered for deletion at the next restart. A folder or a
// link named by a File entry stays where it is (WARNING "exist dir to
// delete a file : <path>"; counted as skipped). A file that can be neither
// deleted nor registered is a failure (ERROR "listed file stays, neither
// removed nor scheduled : <path>").
void RemoveListedFile(const std::wstring& path, const std::wstring& aside_folder,
                      RemovalRecord* record);

// One "Dir" entry: an empty folder is moved aside and removed there, or
// removed in place when the move fails. A folder whose remaining entries
// were all registered for deletion at the next restart by this run is
// registered too, after them (one WARNING line). A folder holding anything
// else is left, silently. A file named by a Dir entry is moved aside; a link
// stays where it is (WARNING "dir is a link, left in place : <path>").
// Notes |path| in |record| as a listed folder; every move aside and every
// restart registration is noted there too.
void RemoveListedDir(const std::wstring& path, const std::wstring& aside_folder,
                     RemovalRecord* record);

// The end of the removal: each listed folder that no step settled yet is
// looked at once more, children first. Gone counts as removed; registered
// for the restart is fine; emptied by a later step, it is removed now;
// holding only what waits for the restart, it is registered after it (as at
// its entry); holding what the manifest did not list (someone else's
// files), it is left and counted as skipped (INFO "listed dir holds what the
// manifest did not list, left in place : <path>"). Anything else (it cannot
// be removed or registered, listed, or is no folder) is a failure (ERROR
// "listed dir stays, neither removed nor scheduled : <path>").
void SettleListedDirs(RemovalRecord* record);

// (Documents)\"Norvane Files\Kivo\global\nt_data\MiniApp", recursively,
// when no folder on the way is a link (setup::UserPath; a refused path
// counts as skipped in |record|).
void RemoveMiniAppFolder(RemovalRecord* record);

// (AppData)\"Kivo\versions", recursively, when no folder on the way is a
// link (setup::UserPath; a refused path counts as skipped in |record|);
// stores AppData under "AppdataPath" in the setup context.
void RemoveAppDataVersions(RemovalRecord* record);

// (install directory)\|relative_path| ("resources\app\versions" or
// "versions"), recursively.
void RemoveInstallVersions(const std::wstring& relative_path);

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_REMOVE_FILES_H_
