// Feeds damaged uninstall manifests and task graph documents through the
// product's readers in this process: the manifest reader (loading and every
// section), the path macros, the command lines built from module entries,
// and the graph loader. It only parses, reads and expands; nothing that
// removes, registers or starts anything is called.
//
//   kivo_fuzz --kind=manifest|graph --seeds=<files or folders, ";"-separated>
//             --out=<folder> [--seed=N] [--count=N] [--batch=N]
//             [--first=N] [--input-timeout-ms=N]
//       --count inputs made from the seed documents, deterministic for the
//       seed: input i is the same in every run. --first=N skips the inputs
//       before N (to run one input again: --first=N --count=N+1).
//   kivo_fuzz --kind=... --cases=<files or folders> --out=<folder>
//       The given files as they are (the fixed cases).
//   --crash-at=N, --hang-at=N, --start-at=N check the runner itself: input N
//   then crashes its child, stops it, or tries to start a program.
//
// Inputs run in batches, each in a child process; a failed input is saved
// in the --out folder as failed-<kind>-s<seed>-<index>.xml. Prints a
// "FAILED ..." line per failed input and a summary line
//   <kind>: <n> inputs, <p> passed, <f> failed; <l> loaded and read
//   through; <t> ms, <r> inputs/s
// Exit code: 0 when every input passed, 1 when one failed, 2 when the run
// could not be done.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/utf_string_conversions.h"
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/fuzz_runner.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_mutator.h"

namespace {

const int kUsageError = 2;

unsigned long long Number(const base::CommandLine& command_line, const char* name,
                          unsigned long long fallback) {
  const std::wstring value = command_line.GetSwitchValue(name);
  return value.empty() ? fallback : wcstoull(value.c_str(), nullptr, 10);
}

int Usage(const char* problem) {
  fprintf(stderr, "kivo_fuzz: %s\n", problem);
  return kUsageError;
}

}  // namespace

int wmain() {
  base::AtExitManager at_exit;
  const base::CommandLine command_line = base::CommandLine::FromString(GetCommandLineW());

  fuzz::FuzzSettings settings;
  settings.kind = base::WideToUTF8(command_line.GetSwitchValue("kind"));
  settings.seed = Number(command_line, "seed", 1);
  settings.count = static_cast<size_t>(Number(command_line, "count", 20000));
  settings.first = static_cast<size_t>(Number(command_line, "first", 0));
  settings.seeds = command_line.GetSwitchValue("seeds");
  settings.cases = command_line.GetSwitchValue("cases");
  settings.out_dir = command_line.GetSwitchValue("out");
  settings.batch = static_cast<size_t>(Number(command_line, "batch", 1000));
  settings.input_timeout_ms = static_cast<DWORD>(Number(command_line, "input-timeout-ms", 60000));
  settings.crash_at = static_cast<size_t>(Number(command_line, "crash-at", SIZE_MAX));
  settings.hang_at = static_cast<size_t>(Number(command_line, "hang-at", SIZE_MAX));
  settings.start_at = static_cast<size_t>(Number(command_line, "start-at", SIZE_MAX));
  if (settings.out_dir.empty()) return Usage("--out is required");
  if (settings.batch == 0) return Usage("--batch must be at least 1");
  if (settings.seeds.empty() == settings.cases.empty()) {
    return Usage("give either --seeds or --cases");
  }

  std::unique_ptr<fuzz::FuzzTarget> target =
      fuzz::MakeFuzzTarget(settings.kind, fuzz::FuzzWorkDir(settings));
  if (!target) return Usage("--kind must be manifest or graph");

  std::unique_ptr<fuzz::FuzzInputs> inputs;
  if (!settings.seeds.empty()) {
    std::vector<std::string> seeds;
    for (const std::wstring& file : fuzz::FuzzInputs::ListFiles(settings.seeds)) {
      std::string text;
      if (!fuzz::FuzzInputs::ReadFile(file, &text)) return Usage("a seed cannot be read");
      seeds.push_back(text);
    }
    if (seeds.empty()) return Usage("no seed documents");
    inputs.reset(new fuzz::FuzzInputs(
        settings.kind, settings.seed, settings.count,
        std::unique_ptr<fuzz::XmlMutator>(new fuzz::XmlMutator(seeds, target->Vocabulary()))));
  } else {
    const std::vector<std::wstring> files = fuzz::FuzzInputs::ListFiles(settings.cases);
    if (files.empty()) return Usage("no case files");
    inputs.reset(new fuzz::FuzzInputs(settings.kind, settings.seed, files));
  }

  if (command_line.SwitchPresent("child")) {
    const size_t to = static_cast<size_t>(Number(command_line, "to", 0));
    return fuzz::RunBatchInChild(
        settings, *inputs, target.get(), static_cast<size_t>(Number(command_line, "from", 0)),
        to < inputs->count() ? to : inputs->count(), command_line.GetSwitchValue("progress"));
  }
  fuzz::FuzzRunner runner(settings, *inputs);
  const int failed = runner.Run();
  if (failed < 0) return kUsageError;
  return failed == 0 ? 0 : 1;
}
