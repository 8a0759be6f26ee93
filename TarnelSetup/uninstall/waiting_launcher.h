#ifndef TARNELSETUP_UNINSTALL_WAITING_LAUNCHER_H_
#define TARNELSETUP_UNINSTALL_WAITING_LAUNCHER_H_

#include <string>

#include "TarnelSetup/uninstall/removal_record.h"

namespace uninstall {

// A silent run's launcher waits for its working copy, so its file is in use
// for the whole removal: it can be renamed on its volume but not deleted.
// When the process that started this one still runs, was started before it,
// carries this program's file name and lies inside |install_dir|, its file
// is renamed into this program's own working folder (an administrators-only
// folder in the system's Temp, where it stays like the copy), and noted in
// |record| as removed. True when it was moved. Anything else is left to the
// removal: on another volume the rename fails, and the listed file then
// waits for the restart like any file in use.
//   INFO "launcher moved into the working folder : <from> -> <to>"
//   WARNING "launcher not moved into the working folder, error <n> : <path>"
bool MoveWaitingLauncherAside(const std::wstring& install_dir, RemovalRecord* record);

}  // namespace uninstall

#endif  // TARNELSETUP_UNINSTALL_WAITING_LAUNCHER_H_
