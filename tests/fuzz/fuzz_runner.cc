/*
 * Runs the inputs in batches, each in a child process of this same executable that is started
 * suspended and placed in a one-process job. Parent and child share one BatchProgress block in a
 * named page-file mapping. The child writes the index it is on before each input and raises
 * counters after it, while the parent polls the block to notice a stall and, once the child has
 * ended, to find the input that ended it. Run restarts after any input that ended its child early,
 * then prints the problem list the children appended, checks that the canary files still exist,
 * and prints a summary. RunBatchInChild is the child's side: it opens the block and installs its
 * crash hooks and ImportTrap before it touches any input.
 */
#include "tests/fuzz/fuzz_runner.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/logging.h"
#include "base/utf_string_conversions.h"
#include "tests/fuzz/import_trap.h"

namespace fuzz {

namespace {

// Exit codes of a child.
const DWORD kChildDone = 0;
// Returned by the child when it cannot open the shared block or install the import trap, and given
// by the parent to a child it could not place in its job.
const DWORD kChildSetupFailed = 70;
// The exit code the parent forces on a child that it kills, either for making no progress or after
// its wait failed.
const DWORD kChildHung = 71;
// What the child records when the C++ run time gives up (std::terminate).
const LONG kTerminateCode = static_cast<LONG>(0xE0000001);

// How long a child may take to end after it was told to, or to start.
const DWORD kEndWaitMs = 10000;
// The interval of the parent's wait loop: a stall is noticed on the first poll after
// input_timeout_ms has passed, so at most about one interval late.
const DWORD kPollMs = 200;

// Files the readers' inputs name, which must all be there when the run
// ends: nothing the fuzzer calls may delete or start what an input names.
// Manifest seeds list these, and a relative entry resolves against the
// child's current folder, which holds the relative ones.
const wchar_t* const kCanaryFiles[] = {
    L"C:\\kivo-fuzz-canary\\Kivo.exe",       L"C:\\kivo-fuzz-canary\\KivoCore.dll",
    L"C:\\kivo-fuzz-canary\\KivoHelper.exe", L"C:\\kivo-fuzz-canary\\data\\keep.txt",
    L"C:\\kivo-fuzz-canary\\Uninstall.xml",
};
// CanaryPaths joins these onto FuzzWorkDir, which is also the child's current folder.
const wchar_t* const kRelativeCanaryFiles[] = {L"victim.txt", L"victimdir\\keep.txt"};

// Set only in the child, by RunBatchInChild, so that the two hooks below, which get no context of
// their own, can write into the shared block.
BatchProgress* g_child_progress = nullptr;

// The filter stores the exception code where the parent reads it and returns
// EXCEPTION_EXECUTE_HANDLER so that the process ends. current is left as it was, so the parent
// blames the input being run.
LONG WINAPI RecordCrash(EXCEPTION_POINTERS* exception) {
  if (g_child_progress && exception && exception->ExceptionRecord) {
    g_child_progress->exception_code = static_cast<LONG>(exception->ExceptionRecord->ExceptionCode);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

// A terminate handler must not return, so this one records kTerminateCode and ends the process
// itself with that same code.
void RecordTerminate() {
  if (g_child_progress) g_child_progress->exception_code = kTerminateCode;
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kTerminateCode));
}

// Replaces the file or, with append, adds to its end through FILE_APPEND_DATA and OPEN_ALWAYS. It
// is false when the file cannot be opened or not every byte was written.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, bool append) {
  HANDLE file =
      CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty bytes skip WriteFile, so the file is only created or truncated, and the result is true.
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  CloseHandle(file);
  return ok;
}

// One list per kind, so runs of different kinds that share an out_dir keep separate lists.
std::wstring ProblemList(const FuzzSettings& settings) {
  return base::JoinPath(settings.out_dir, L"problems-" + base::UTF8ToWide(settings.kind) + L".txt");
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A folder standing at a canary path counts as missing.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The absolute canaries come first, then the relative ones under the work folder; the same list
// serves both planting and the final check.
std::vector<std::wstring> CanaryPaths(const FuzzSettings& settings) {
  std::vector<std::wstring> paths(std::begin(kCanaryFiles), std::end(kCanaryFiles));
  for (const wchar_t* relative : kRelativeCanaryFiles) {
    paths.push_back(base::JoinPath(FuzzWorkDir(settings), relative));
  }
  return paths;
}

// Creates each canary's folder and writes a small file only where none exists. Any failure makes
// Run stop before a child is started.
bool PlantCanaries(const FuzzSettings& settings) {
  for (const std::wstring& path : CanaryPaths(settings)) {
    if (!base::CreateDirectoryPath(base::GetParentPath(path))) return false;
    if (!FileExists(path) && !WriteWholeFile(path, "canary\r\n", false)) return false;
  }
  return true;
}

void Print(const std::string& line) {
  fputs((line + "\n").c_str(), stdout);
  // Each line is flushed at once, so progress shows even when stdout is a file or a pipe.
  fflush(stdout);
}

std::string Hex(DWORD value) {
  char text[16];
  // For example, kTerminateCode prints as 0xE0000001: the value is zero-padded to eight upper-case
  // hex digits.
  snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// "FAILED <kind> input <n> (<where it comes from>): <why>"
std::string FailedLine(const FuzzSettings& settings, const FuzzInputs& inputs, size_t index,
                       const std::string& why) {
  // A generated input is named by seed and index, which is what it takes to make it again; a file
  // input is named by its path.
  const std::wstring origin = inputs.generated() ? L"seed " + std::to_wstring(settings.seed) +
                                                       L", input " + std::to_wstring(index)
                                                 : inputs.file(index);
  return "FAILED " + settings.kind + " input " + std::to_string(index) + " (" +
         base::WideToUTF8(origin) + "): " + why;
}

// Whether a program can be started from here (the import trap refuses it).
bool TryToStartAProgram() {
  // CreateProcessW may write into its command line, so it gets a writable array rather than a
  // literal.
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  // In the child the import trap refuses this call, so false is the expected result.
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup_info, &process_info)) {
    return false;
  }
  // The wait is bounded by kEndWaitMs, and the handles are closed whether or not the program
  // ended.
  WaitForSingleObject(process_info.hProcess, kEndWaitMs);
  CloseHandle(process_info.hThread);
  CloseHandle(process_info.hProcess);
  return true;
}

}  // namespace

// The parent's copy of the shared block, taken after the child has ended, together with the reason
// text that RunBatch derives.
struct FuzzRunner::Batch {
  LONG processed = 0;
  LONG loaded = 0;
  LONG problems = 0;
  bool finished = false;
  // Stays -1 when the child never began an input.
  LONG current = -1;
  std::string failure;  // why the child ended early
};

std::wstring FuzzWorkDir(const FuzzSettings& settings) {
  return base::JoinPath(settings.out_dir, L"work-" + base::UTF8ToWide(settings.kind));
}

// For kind graph, seed 7 and index 42 this is failed-graph-s7-42.xml in out_dir. The child and,
// after a crash, the parent both write under this one name.
std::wstring FailedInputPath(const FuzzSettings& settings, size_t index) {
  return base::JoinPath(settings.out_dir, L"failed-" + base::UTF8ToWide(settings.kind) + L"-s" +
                                              std::to_wstring(settings.seed) + L"-" +
                                              std::to_wstring(index) + L".xml");
}

FuzzRunner::FuzzRunner(const FuzzSettings& settings, const FuzzInputs& inputs)
    : settings_(settings), inputs_(inputs) {}

// File inputs are already on disk, so their own path is reported. Generated ones are written under
// FailedInputPath, or reported as (not saved) when that write fails.
std::wstring FuzzRunner::SaveInput(size_t index, const std::string& input) const {
  if (!inputs_.generated()) return inputs_.file(index);
  const std::wstring path = FailedInputPath(settings_, index);
  return WriteWholeFile(path, input, false) ? path : L"(not saved)";
}

int FuzzRunner::Run() {
  // Children run with the work folder as their current folder, and the canaries are checked at the
  // end, so both must exist before any child starts.
  if (!base::CreateDirectoryPath(FuzzWorkDir(settings_)) || !PlantCanaries(settings_)) {
    Print("fuzz: cannot prepare " + base::WideToUTF8(FuzzWorkDir(settings_)));
    return -1;
  }
  // Children only ever append to this list, so a list left by an earlier run would be printed
  // again.
  DeleteFileW(ProblemList(settings_).c_str());  // this run's problems only

  // Named after this process's id, so that runners working at the same time get separate blocks.
  // Each child receives the name through --progress.
  progress_name_ = L"Local\\kivo-fuzz-" + std::to_wstring(GetCurrentProcessId());
  // One BatchProgress backed by the page file; the parent keeps it mapped for the whole run, and
  // each child opens it by name.
  progress_mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         sizeof(BatchProgress), progress_name_.c_str());
  if (progress_mapping_) {
    progress_ = static_cast<BatchProgress*>(
        MapViewOfFile(progress_mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(BatchProgress)));
  }
  if (!progress_) {
    Print("fuzz: no shared memory for the children, error " + std::to_string(GetLastError()));
    return -1;
  }

  const DWORD started = GetTickCount();
  int failed = 0;
  long long loaded = 0;
  // Skipping to first applies only to generated inputs and is clamped to count, so run cannot
  // wrap. File inputs always start at 0.
  const size_t first = inputs_.generated() ? std::min(settings_.first, inputs_.count()) : 0;
  const size_t run = inputs_.count() - first;
  size_t next = first;
  while (next < inputs_.count()) {
    // With count 2500 and batch 1000, and no failures, the batches are [0,1000), [1000,2000) and
    // [2000,2500).
    const size_t end =
        next + settings_.batch < inputs_.count() ? next + settings_.batch : inputs_.count();
    Batch batch;
    // RunBatch is false only when a child could not be started, placed in its job or waited on,
    // and the whole run then ends with -1.
    if (!RunBatch(next, end, &batch)) return -1;
    // A batch that ended early still adds the inputs it completed.
    loaded += batch.loaded;
    failed += batch.problems;
    if (batch.finished) {
      next = end;
      continue;
    }
    // current is still -1 when the child died before its first input, for example during setup, so
    // no input can be blamed.
    if (batch.current < static_cast<LONG>(next)) {
      Print("fuzz: a child ended before its first input: " + batch.failure);
      return -1;
    }
    // The input it was on killed it: keep it and go on after it.
    const size_t index = static_cast<size_t>(batch.current);
    Print(FailedLine(settings_, inputs_, index, batch.failure));
    std::string input;
    // The child's copy of the input died with it, so the parent makes it again with the same fresh
    // FuzzRandom(0) that the child used.
    FuzzRandom random(0);
    inputs_.Get(index, &input, &random);
    Print("  input saved as " + base::WideToUTF8(SaveInput(index, input)));
    // The input that ended the child never reached the child's problem counter, so it is counted
    // here.
    ++failed;
    // A crash at 1234 in the batch [1000,2000) makes the next child start at 1235.
    next = index + 1;
  }
  // Unsigned subtraction keeps the span right across a GetTickCount wrap.
  const DWORD elapsed_ms = GetTickCount() - started;

  std::string problems;
  // The problem lines the children appended are printed together, after all batches.
  if (FuzzInputs::ReadFile(ProblemList(settings_), &problems) && !problems.empty()) {
    fputs(problems.c_str(), stdout);
  }
  // A canary that has vanished fails the run even when no input was blamed. This can make failed
  // exceed run, which is why passed is clamped.
  for (const std::wstring& canary : CanaryPaths(settings_)) {
    if (FileExists(canary)) continue;
    Print("FAILED " + settings_.kind + ": " + base::WideToUTF8(canary) +
          ", named by the inputs, is gone");
    ++failed;
  }

  const double seconds = elapsed_ms / 1000.0;
  char rate[32];
  // The rate is 0 when the run took less than a tick.
  snprintf(rate, sizeof(rate), "%.1f", seconds > 0 ? run / seconds : 0.0);
  const size_t passed = run > static_cast<size_t>(failed) ? run - static_cast<size_t>(failed) : 0;
  Print(settings_.kind + ": " + std::to_string(run) + " inputs, " + std::to_string(passed) +
        " passed, " + std::to_string(failed) + " failed; " + std::to_string(loaded) +
        " loaded and read through; " + std::to_string(elapsed_ms) + " ms, " + rate + " inputs/s");
  return failed;
}

// Starts one child for [from, to), waits until it ends or stalls, and copies the shared block into
// batch. It is false only when the child could not be run or waited on.
bool FuzzRunner::RunBatch(size_t from, size_t to, Batch* batch) {
  // Reset first, so that values left by an earlier child, such as a finished of 1, are not read as
  // this child's.
  progress_->current = -1;
  progress_->processed = 0;
  progress_->loaded = 0;
  progress_->problems = 0;
  progress_->finished = 0;
  progress_->exception_code = 0;

  wchar_t exe[MAX_PATH] = {};
  // The child is this same executable, switched into its child role by --child.
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  base::CommandLine command_line(exe);
  command_line.AddArgument(L"--child");
  command_line.AddArgument(L"--kind=" + base::UTF8ToWide(settings_.kind));
  command_line.AddArgument(L"--seed=" + std::to_wstring(settings_.seed));
  // The child gets the whole settings, so it builds the same inputs and picks its range with
  // --from and --to.
  command_line.AddArgument(L"--count=" + std::to_wstring(settings_.count));
  if (!settings_.seeds.empty()) command_line.AddArgument(L"--seeds=" + settings_.seeds);
  if (!settings_.cases.empty()) command_line.AddArgument(L"--cases=" + settings_.cases);
  command_line.AddArgument(L"--out=" + settings_.out_dir);
  command_line.AddArgument(L"--from=" + std::to_wstring(from));
  command_line.AddArgument(L"--to=" + std::to_wstring(to));
  command_line.AddArgument(L"--progress=" + progress_name_);
  command_line.AddArgument(L"--input-timeout-ms=" + std::to_wstring(settings_.input_timeout_ms));
  const struct {
    const wchar_t* name;
    size_t index;
  } self_checks[] = {{L"--crash-at=", settings_.crash_at},
                     {L"--hang-at=", settings_.hang_at},
                     {L"--start-at=", settings_.start_at}};
  // SIZE_MAX means a self-check is off, and such checks are left off the command line.
  for (const auto& check : self_checks) {
    if (check.index != SIZE_MAX)
      command_line.AddArgument(check.name + std::to_wstring(check.index));
  }
  std::wstring text = command_line.CommandString();
  // CreateProcessW needs a writable, null-terminated command line, hence the copy.
  std::vector<wchar_t> buffer(text.begin(), text.end());
  buffer.push_back(L'\0');

  // A job of one process, ended with its handle. (Wine does not enforce the
  // process limit; the child's import trap refuses starts anyway.)
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // KILL_ON_JOB_CLOSE ends the child when the job handle is closed, ActiveProcessLimit 1 keeps
    // it from adding processes, and DIE_ON_UNHANDLED_EXCEPTION ends it without an error box.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                              JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    // If creating or setting the job fails, the run goes on and the child runs without a job.
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  const std::wstring work_dir = FuzzWorkDir(settings_);
  // Started suspended so that it runs no code before it is in the job; the work folder becomes its
  // current folder, where the relative canaries are.
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      work_dir.c_str(), &startup_info, &process_info)) {
    Print("fuzz: cannot start a child, error " + std::to_string(GetLastError()));
    if (job) CloseHandle(job);
    return false;
  }
  // When the child cannot join the job, the still-suspended child is killed and the run gives up
  // rather than running it outside the job.
  if (job && !AssignProcessToJobObject(job, process_info.hProcess)) {
    Print("fuzz: the child's job could not be set, error " + std::to_string(GetLastError()));
    TerminateProcess(process_info.hProcess, kChildSetupFailed);
    CloseHandle(process_info.hThread);
    CloseHandle(process_info.hProcess);
    CloseHandle(job);
    return false;
  }
  // The thread handle is not needed once the child runs; the process handle is kept for the wait.
  ResumeThread(process_info.hThread);
  CloseHandle(process_info.hThread);

  // Polled, so that a child stuck on one input is noticed: the wait ends
  // when the child does or when it made no progress for the time-out.
  LONG last_current = -2;
  // These start values never equal the reset block's (-1 and 0), so the first poll always counts
  // as progress and starts the clock.
  LONG last_processed = -1;
  DWORD last_change = GetTickCount();
  bool hung = false;
  for (;;) {
    // Waiting kPollMs at a time lets the loop read the shared block between waits.
    const DWORD wait = WaitForSingleObject(process_info.hProcess, kPollMs);
    if (wait == WAIT_OBJECT_0) break;
    if (wait == WAIT_FAILED) {
      Print("fuzz: waiting for a child failed, error " + std::to_string(GetLastError()));
      TerminateProcess(process_info.hProcess, kChildHung);
      WaitForSingleObject(process_info.hProcess, kEndWaitMs);
      CloseHandle(process_info.hProcess);
      if (job) CloseHandle(job);
      return false;
    }
    const LONG current = progress_->current;
    const LONG processed = progress_->processed;
    // Any change of current or processed restarts the clock, so the time-out applies per input,
    // not per batch: with 60000 ms, a child that finishes one input a second never reaches it.
    if (current != last_current || processed != last_processed) {
      last_current = current;
      last_processed = processed;
      last_change = GetTickCount();
    } else if (GetTickCount() - last_change > settings_.input_timeout_ms) {
      hung = true;
      TerminateProcess(process_info.hProcess, kChildHung);
      // Waits for the kill to take effect, so that the exit code and the shared block are final
      // before they are read.
      WaitForSingleObject(process_info.hProcess, kEndWaitMs);
      break;
    }
  }
  DWORD exit_code = 0;
  // For a child ended by RecordTerminate or by the stall kill, this is the code that was passed to
  // TerminateProcess.
  GetExitCodeProcess(process_info.hProcess, &exit_code);
  CloseHandle(process_info.hProcess);
  if (job) CloseHandle(job);

  // processed, loaded and problems count only inputs the child completed; current is the last
  // index it started.
  batch->processed = progress_->processed;
  batch->loaded = progress_->loaded;
  batch->problems = progress_->problems;
  batch->current = progress_->current;
  // finished needs all three: not killed, exit code 0 and the child's own mark. A child that exits
  // 0 without setting the mark is still treated as failed on current.
  batch->finished = !hung && exit_code == kChildDone && progress_->finished == 1;
  // The reasons go from most to least specific: a stall wins over any exception code, and the exit
  // code is used only when nothing was recorded.
  if (hung) {
    batch->failure = "no progress for " + std::to_string(settings_.input_timeout_ms) + " ms";
  } else if (progress_->exception_code == kTerminateCode) {
    batch->failure = "the C++ run time ended the process (std::terminate)";
  } else if (progress_->exception_code != 0) {
    batch->failure = "crashed with exception " + Hex(static_cast<DWORD>(progress_->exception_code));
  } else {
    batch->failure = "ended with exit code " + Hex(exit_code);
  }
  return true;
}

int RunBatchInChild(const FuzzSettings& settings, const FuzzInputs& inputs, FuzzTarget* target,
                    size_t from, size_t to, const std::wstring& progress_name) {
  // A crash must end this process at once, with no debugger or box waiting.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // If the parent's block cannot be opened, the child returns kChildSetupFailed before doing
  // anything else.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, progress_name.c_str());
  BatchProgress* progress = mapping
                                ? static_cast<BatchProgress*>(MapViewOfFile(
                                      mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(BatchProgress)))
                                : nullptr;
  if (!progress) return kChildSetupFailed;
  // g_child_progress must be set before the hooks go in, because they write through it.
  g_child_progress = progress;
  SetUnhandledExceptionFilter(&RecordCrash);
  std::set_terminate(&RecordTerminate);

  // The readers log every damaged entry: formatted and written as in the
  // program, into the null device.
  logging::OpenLogDestination(L"NUL", logging::LOG_ONLY_TO_FILE, logging::DONT_LOCK_LOG_FILE,
                              logging::APPEND_TO_OLD_LOG_FILE);
  _wfreopen(L"NUL", L"w", stderr);
  // Installed before the first input, so every call an input leads to is caught. A failure here
  // ends the child with current still -1, and the parent then ends the whole run.
  if (!ImportTrap::Install()) return kChildSetupFailed;

  for (size_t index = from; index < to; ++index) {
    // The index is written before the work and MemoryBarrier orders it ahead, so a crash in this
    // input leaves its index in the block.
    progress->current = static_cast<LONG>(index);
    MemoryBarrier();
    std::string input;
    // Get receives the same fresh FuzzRandom(0) that the parent uses when it makes a crashed input
    // again.
    FuzzRandom random(0);
    FuzzOutcome outcome;
    if (!inputs.Get(index, &input, &random)) {
      outcome.problem = "the input file could not be read";
    } else {
      // Half the inputs with the debug checks on: their conditions run too.
      logging::SetDebugChecksEnabled(index % 2 == 1);
      target->Run(input, &random, &outcome);
    }
    // This self-check crashes after the input, and the parent should then report an exception at
    // this index.
    if (index == settings.crash_at) *static_cast<volatile int*>(nullptr) = 1;
    // Ended by the runner long before this sleep is over.
    if (index == settings.hang_at) Sleep(10 * settings.input_timeout_ms);
    if (index == settings.start_at && TryToStartAProgram()) {
      NoteProblem("the fuzzer's child started a program");
    }
    // The first problem of the input: its own, or a refused call.
    const std::string noted = TakeProblem();
    // A problem the target set wins over one noted through NoteProblem. TakeProblem runs every
    // time, so nothing carries over to the next input.
    if (outcome.problem.empty()) outcome.problem = noted;
    if (outcome.loaded) InterlockedIncrement(&progress->loaded);
    if (!outcome.problem.empty()) {
      // File inputs are not copied. A generated input is reported under its failed-file path,
      // which becomes (not saved) when writing it fails.
      std::string saved = base::WideToUTF8(inputs.generated() ? FailedInputPath(settings, index)
                                                              : inputs.file(index));
      if (inputs.generated() && !WriteWholeFile(FailedInputPath(settings, index), input, false)) {
        saved = "(not saved)";
      }
      // Appended because earlier inputs and batches add to the same list; the parent prints the
      // list at the end.
      WriteWholeFile(ProblemList(settings),
                     FailedLine(settings, inputs, index, outcome.problem) + "\n  input saved as " +
                         saved + "\n",
                     true);
      // Counts only inputs that returned; an input that ended the child is counted by the parent
      // instead.
      InterlockedIncrement(&progress->problems);
    }
    // processed rises last, after the file writes, so a stall during those writes still counts
    // against this input.
    InterlockedIncrement(&progress->processed);
  }
  // Set only after every input in the range has run; RunBatch also needs exit code 0 before it
  // treats the batch as finished.
  progress->finished = 1;
  return kChildDone;
}

}  // namespace fuzz
