#ifndef TARNELSETUP_TEMP_COPY_LAUNCHER_H_
#define TARNELSETUP_TEMP_COPY_LAUNCHER_H_

#include <string>

#include "base/command_line.h"

namespace setup {

// The line that starts the working copy: |copy_path| as the program and the
// switch "--temp", then "--silent" for a silent run; nothing else of the
// launcher's own line is passed on.
base::CommandLine GetTempCopyCommandLine(const std::wstring& copy_path, bool silent);

// Copies |exe_path| into a new folder made by MakeUniqueTempDir, under the
// same file name, and starts the copy. Returns the launcher's exit code:
// interactive, 0 once the copy was started (not waited for); silent, the
// copy's own exit code once it has ended. When the copy cannot be made or
// started (no folder, a path of 260 units or more, a failed copy or start),
// or ends without one of the run's codes, 1603 and the launcher's own
// result line. A folder made before a failure stays.
int LaunchTempCopyOf(const std::wstring& exe_path, bool silent);

// Launcher mode of the entry: LaunchTempCopyOf the running executable.
int LaunchTempCopy(bool silent);

}  // namespace setup

#endif  // TARNELSETUP_TEMP_COPY_LAUNCHER_H_
