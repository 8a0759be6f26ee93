#ifndef TESTS_FUZZ_MANIFEST_STAGES_H_
#define TESTS_FUZZ_MANIFEST_STAGES_H_

#include <stddef.h>

#include <string>

namespace uninstall {
class UninstallManifest;
}  // namespace uninstall

namespace fuzz {

// What a manifest stage works on: the loaded manifest, and the machine's
// values that the uninstall combines it with (varied from input to input).
struct ManifestStageInput {
  const uninstall::UninstallManifest* manifest;
  std::string previous_install_path;  // UTF-8, as "PreviousInstallPath" holds it
  std::string common_files;           // UTF-8; empty when the folder lookup failed
  bool is_backup;                     // taken from the backup place
};

// A stage reads the manifest the way the removal does, short of acting on
// it: it may parse, expand and check, never delete, register or start.
// Broken expectations go to NoteProblem (fuzz_target.h).
typedef void (*ManifestStage)(const ManifestStageInput& input);

struct NamedManifestStage {
  const char* name;
  ManifestStage run;
};

// Every manifest that loads goes through these, in order.
extern const NamedManifestStage kManifestStages[];
extern const size_t kManifestStageCount;

}  // namespace fuzz

#endif  // TESTS_FUZZ_MANIFEST_STAGES_H_
