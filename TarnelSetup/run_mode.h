#ifndef TARNELSETUP_RUN_MODE_H_
#define TARNELSETUP_RUN_MODE_H_

#include "base/command_line.h"

namespace setup {

// The switch of a silent run, as the launcher passes it to its copy.
extern const char kSilentSwitch[];  // "silent"

// Whether |command_line| asks for a run without any box: the switch
// "silent" in any form the command line accepts ("--silent", "-silent",
// "/silent") or the short "/S", in either case.
bool SilentSwitchPresent(const base::CommandLine& command_line);

// Notes in the setup context whether this run is silent ("SilentMode").
void NoteSilentRun(bool silent);

// Whether this run is silent: no box is shown, the question counts as Yes,
// and whatever would need the user ends the run instead.
bool IsSilentRun();

}  // namespace setup

#endif  // TARNELSETUP_RUN_MODE_H_
