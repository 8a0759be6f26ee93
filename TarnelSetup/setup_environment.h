#ifndef TARNELSETUP_SETUP_ENVIRONMENT_H_
#define TARNELSETUP_SETUP_ENVIRONMENT_H_

namespace setup {

// Finds the roaming application-data folder, makes sure the maker's log
// folder and the uninstaller's temporary folder exist, and publishes
// "AppdataPath", "LogPath", "SetupTempPath" (with "HasCreateWindowsTemp" when
// the fallback folder in the Windows temporary folder was used) and
// "SystemPath" in the setup context. Called once per process, first thing.
//
// Both folders lie in the user's application data. Each level is checked
// and held on the way (setup::UserPath); nothing found at their names is
// ever deleted. When the log folder cannot be used, "LogPath" is empty; when
// the temporary folder cannot, a new folder only administrators can use is
// made in the system's Temp folder instead ("kivo_setup_temp<n>").
void InitEnvironmentPaths();

// Where the log goes when its own name cannot be used.
enum class LogFallback {
  kNone,              // no log file (lines still go to the debugger output)
  kBesideTheProgram,  // kivo_uninstall.log in the running program's folder
};

// Opens "kivo_uninstall.log" in "LogPath" for appending, to the file and the
// debugger output under the named-mutex lock, with every line prefix item on.
// When that name cannot be used, |fallback| says what instead. Lines that
// InitEnvironmentPaths held back (its refusals) are written then.
void InitLogFile(LogFallback fallback);

}  // namespace setup

#endif  // TARNELSETUP_SETUP_ENVIRONMENT_H_
