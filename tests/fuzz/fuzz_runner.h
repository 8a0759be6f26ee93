#ifndef TESTS_FUZZ_FUZZ_RUNNER_H_
#define TESTS_FUZZ_FUZZ_RUNNER_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/fuzz_target.h"

namespace fuzz {

// Shared between the runner and the child that runs a batch: the child
// writes an input's index before it starts on it, so when the child dies
// the runner knows which input killed it.
struct BatchProgress {
  volatile LONG current;  // index being run; -1 before the first
  volatile LONG processed;
  volatile LONG loaded;
  volatile LONG problems;
  volatile LONG finished;  // 1 when the batch ran to its end
  volatile LONG exception_code;
};

struct FuzzSettings {
  std::string kind;
  uint64_t seed = 1;
  size_t count = 0;
  size_t first = 0;    // generated inputs before it are skipped (to run one again)
  std::wstring seeds;  // seed documents ("a;b": files or folders), for generated inputs
  std::wstring cases;  // fixed inputs instead, as they are
  std::wstring out_dir;
  size_t batch = 1000;
  DWORD input_timeout_ms = 60000;
  // Checks of the runner itself: at these inputs the child crashes, stops
  // making progress, or tries to start a program (SIZE_MAX: never).
  size_t crash_at = SIZE_MAX;
  size_t hang_at = SIZE_MAX;
  size_t start_at = SIZE_MAX;
};

// Runs the inputs batch by batch, each batch in a child process of this
// program whose imports that act are trapped (ImportTrap). A child that
// crashes, ends early or makes no progress for the input time-out has failed
// on its current input: the runner saves that input and carries on with the
// next one in a new child. Prints a line per failed input and a summary.
class FuzzRunner {
 public:
  FuzzRunner(const FuzzSettings& settings, const FuzzInputs& inputs);

  // The number of failed inputs, or -1 when the run could not be done.
  int Run();

 private:
  struct Batch;
  bool RunBatch(size_t from, size_t to, Batch* batch);
  std::wstring SaveInput(size_t index, const std::string& input) const;

  FuzzSettings settings_;
  const FuzzInputs& inputs_;
  std::wstring progress_name_;
  HANDLE progress_mapping_ = nullptr;
  BatchProgress* progress_ = nullptr;
};

// The child's side: runs inputs [from, to) through |target|, reporting in
// the shared progress named |progress_name|. Returns the exit code.
int RunBatchInChild(const FuzzSettings& settings, const FuzzInputs& inputs, FuzzTarget* target,
                    size_t from, size_t to, const std::wstring& progress_name);

// The children's current folder, also the target's folder for its files.
std::wstring FuzzWorkDir(const FuzzSettings& settings);

// The file an input that failed is kept in.
std::wstring FailedInputPath(const FuzzSettings& settings, size_t index);

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_RUNNER_H_
