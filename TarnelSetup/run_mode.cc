/*
 * Recognises the silent switch on the command line and records the answer in SetupContext under
 * SilentMode, so later steps can call IsSilentRun without the command line.
 */
#include "TarnelSetup/run_mode.h"

#include <string>

#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"

namespace setup {

namespace {

const char kShortSilentSwitch[] = "S";

}  // namespace

const char kSilentSwitch[] = "silent";

bool SilentSwitchPresent(const base::CommandLine& command_line) {
  return command_line.SwitchPresent(kSilentSwitch) ||
         command_line.SwitchPresent(kShortSilentSwitch);
}

void NoteSilentRun(bool silent) {
  SetupContext::GetInstance()->SetString(
      SetupContextKeys::kSilentMode, silent ? SetupContextKeys::kTrue : SetupContextKeys::kFalse);
}

bool IsSilentRun() {
  std::string value;
  SetupContext::GetInstance()->GetString(SetupContextKeys::kSilentMode, &value);
  // A run never noted leaves |value| empty, so it counts as not silent.
  return value == SetupContextKeys::kTrue;
}

}  // namespace setup
