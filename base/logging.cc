#include "base/logging.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/scoped_handle.h"
#include "base/utf_string_conversions.h"

namespace logging {

namespace {

// Process-wide settings. Written on the first thread before others exist
// (the program opens its log first thing); afterwards only read.
LoggingDestination g_logging_destination = LOG_ONLY_TO_FILE;
LogLockingState g_lock_log_file = LOCK_LOG_FILE;
std::wstring* g_log_file_name = nullptr;
// Owners made on first use and never destroyed: lines may be written until
// the process ends, after every destructor has run.
base::ScopedHandle& LogFile() {
  static base::ScopedHandle* file = new base::ScopedHandle();
  return *file;
}
base::ScopedHandle& LogMutex() {
  static base::ScopedHandle* mutex = new base::ScopedHandle();
  return *mutex;
}
// The file that the log mutex is named after.
std::wstring* g_log_mutex_file = nullptr;
CRITICAL_SECTION g_log_critical_section;
bool g_log_critical_section_ready = false;
bool g_log_process_id = false;
bool g_log_thread_id = false;
bool g_log_timestamp = true;
bool g_log_tickcount = false;
int g_min_log_level = 0;
bool g_debug_checks_enabled = false;

// Process exit code after a FATAL line.
const UINT kFatalExitCode = 3;
// Longest wait for the log's mutex before a line is written without it.
const DWORD kLogMutexWaitMs = 2000;

std::wstring DefaultLogFileName() {
  wchar_t module_name[MAX_PATH];
  DWORD len = GetModuleFileNameW(nullptr, module_name, MAX_PATH);
  std::wstring path(module_name, len < MAX_PATH ? len : 0);
  size_t slash = path.find_last_of(L'\\');
  path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  return path + L"debug.log";
}

void EnsureFileName() {
  if (!g_log_file_name) g_log_file_name = new std::wstring(DefaultLogFileName());
}

bool DestinationHasFile() {
  return g_logging_destination == LOG_ONLY_TO_FILE ||
         g_logging_destination == LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG;
}

bool DestinationHasDebugger() {
  return g_logging_destination == LOG_ONLY_TO_SYSTEM_DEBUG_LOG ||
         g_logging_destination == LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG;
}

// The named mutex is shared by every process writing the same file.
void EnsureLock() {
  if (g_lock_log_file == LOCK_LOG_FILE) {
    if (LogMutex().IsValid()) return;
    EnsureFileName();
    std::wstring name = L"Global\\" + *g_log_file_name;
    for (size_t i = 7; i < name.size(); ++i) {
      if (name[i] == L'\\') name[i] = L'/';
    }
    LogMutex().Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (LogMutex().IsValid()) {
      delete g_log_mutex_file;
      g_log_mutex_file = new std::wstring(*g_log_file_name);
    }
  } else if (!g_log_critical_section_ready) {
    InitializeCriticalSectionAndSpinCount(&g_log_critical_section, 2000);
    g_log_critical_section_ready = true;
  }
}

// Whether this thread's Lock() took the mutex, so that Unlock() releases
// only what it holds (after a time-out a line goes out without it).
thread_local bool t_holds_log_mutex = false;
// Set once a wait for the mutex ran out: another process holds it and does
// not let go (hung, or stopped in a debugger). From then on lines wait for it
// no longer, rather than each paying the full wait.
volatile LONG g_log_mutex_stuck = 0;

void Lock() {
  if (g_lock_log_file == LOCK_LOG_FILE) {
    t_holds_log_mutex = false;
    if (!LogMutex().IsValid()) return;
    // Bounded: a line is never worth a hang. Lines stay whole without the
    // mutex too, since the file is written in append mode (see
    // OpenFileForAppend); the mutex only keeps their order tidy.
    const DWORD wait_ms = g_log_mutex_stuck ? 0 : kLogMutexWaitMs;
    const DWORD result = WaitForSingleObject(LogMutex().get(), wait_ms);
    // An abandoned mutex is ours now: its holder ended.
    t_holds_log_mutex = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (result == WAIT_TIMEOUT && wait_ms != 0) InterlockedExchange(&g_log_mutex_stuck, 1);
    if (t_holds_log_mutex) InterlockedExchange(&g_log_mutex_stuck, 0);
  } else if (g_log_critical_section_ready) {
    EnterCriticalSection(&g_log_critical_section);
  }
}

void Unlock() {
  if (g_lock_log_file == LOCK_LOG_FILE) {
    if (LogMutex().IsValid() && t_holds_log_mutex) ReleaseMutex(LogMutex().get());
    t_holds_log_mutex = false;
  } else if (g_log_critical_section_ready) {
    LeaveCriticalSection(&g_log_critical_section);
  }
}

// Append mode (FILE_APPEND_DATA without FILE_WRITE_DATA): the system puts
// every write at the end of the file as one step, so lines of processes whose
// locks differ (a process that logged before opening the log names its mutex
// after another file) can never overwrite each other.
//
// The log lies where the user can write without elevation, and this process
// may be elevated: a link or a second name (hard link) planted under the
// log's name would have the lines appended to some other file. Only a plain
// file that has just this one name is used; anything else fails with
// ERROR_ACCESS_DENIED. (The name is looked at first as well, since not every
// system opens a link itself when asked to.)
HANDLE OpenFileForAppend(const wchar_t* name) {
  const DWORD kNotPlain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlain)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  base::ScopedHandle file(CreateFileW(name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!file.IsValid()) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & kNotPlain) ||
      info.nNumberOfLinks != 1) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file.Release();
}

// Called with the lock held.
bool InitializeLogFileHandle() {
  if (LogFile().IsValid()) return true;
  EnsureFileName();
  if (DestinationHasFile()) {
    // No fallback here: a name in the current folder is whatever folder the
    // program was started from. The caller picks another file if it wants.
    LogFile().Reset(OpenFileForAppend(g_log_file_name->c_str()));
  }
  return LogFile().IsValid();
}

// Text from outside (paths, registry values, other programs' properties)
// may hold line breaks; one message stays one line of the log.
std::string OneLine(std::string text) {
  size_t at = text.find_first_of("\r\n");
  while (at != std::string::npos) {
    text.replace(at, 1, text[at] == '\r' ? "\\r" : "\\n");
    at = text.find_first_of("\r\n", at + 2);
  }
  return text;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

void AppendTwoDigits(int value, std::string* out) {
  out->push_back(static_cast<char>('0' + (value / 10) % 10));
  out->push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

bool OpenLogDestination(const std::wstring& log_file, LoggingDestination destination,
                        LogLockingState lock, OldFileDeletionState old_file) {
  g_debug_checks_enabled = false;
  g_lock_log_file = lock;
  if (LogMutex().IsValid() && lock == LOCK_LOG_FILE && g_log_mutex_file &&
      *g_log_mutex_file != log_file) {
    // A line written before the log was opened named the mutex after the
    // default file. Every other writer of |log_file| takes the mutex named
    // after it, so that is the one to hold from now on. No other thread
    // logs yet: the log is opened first thing.
    LogMutex().Close();
  }
  if (!LogMutex().IsValid() && lock == LOCK_LOG_FILE) {
    // The mutex is named after the file it guards.
    delete g_log_file_name;
    g_log_file_name = new std::wstring(log_file);
  }
  EnsureLock();
  Lock();
  LogFile().Close();
  g_logging_destination = destination;
  delete g_log_file_name;
  g_log_file_name = new std::wstring(log_file);
  if (old_file == DELETE_OLD_LOG_FILE) DeleteFileW(log_file.c_str());
  bool open = InitializeLogFileHandle();
  Unlock();
  return open;
}

void SetLogItems(bool enable_process_id, bool enable_thread_id, bool enable_timestamp,
                 bool enable_tickcount) {
  g_log_process_id = enable_process_id;
  g_log_thread_id = enable_thread_id;
  g_log_timestamp = enable_timestamp;
  g_log_tickcount = enable_tickcount;
}

int GetMinLogLevel() { return g_min_log_level; }
bool DebugChecksEnabled() { return g_debug_checks_enabled; }
void SetDebugChecksEnabled(bool enabled) { g_debug_checks_enabled = enabled; }

std::wstring GetLogFileName() { return g_log_file_name ? *g_log_file_name : std::wstring(); }

std::string SeverityName(LogSeverity severity) {
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR", "ERROR_REPORT", "FATAL"};
  if (severity >= 0 && severity <= LOG_FATAL) return kNames[severity];
  if (severity < 0) return "VERBOSE" + std::to_string(-static_cast<long long>(severity));
  return "UNKNOWN";
}

std::string FormatLinePrefix(const LinePrefix& prefix) {
  std::string out = "[";
  if (prefix.with_process_id) out += std::to_string(prefix.process_id) + ":";
  if (prefix.with_thread_id) out += std::to_string(prefix.thread_id) + ":";
  if (prefix.with_timestamp) {
    AppendTwoDigits(prefix.local_time.tm_mon + 1, &out);
    AppendTwoDigits(prefix.local_time.tm_mday, &out);
    out += "/";
    AppendTwoDigits(prefix.local_time.tm_hour, &out);
    AppendTwoDigits(prefix.local_time.tm_min, &out);
    AppendTwoDigits(prefix.local_time.tm_sec, &out);
    out += ":";
  }
  if (prefix.with_tickcount) out += std::to_string(prefix.tick_count) + ":";
  out += SeverityName(prefix.severity);
  out += ":";
  out += BaseName(prefix.file);
  out += "(" + std::to_string(prefix.line) + ")] ";
  return out;
}

LogStream& LogStream::operator<<(const std::wstring& value) {
  out_ << base::WideToUTF8(value);
  return *this;
}

LogStream& LogStream::operator<<(const wchar_t* value) {
  if (value) out_ << base::WideToUTF8(value);
  return *this;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), file_(file), line_(line), last_error_(GetLastError()) {}

LogMessage::~LogMessage() {
  LinePrefix prefix;
  prefix.with_process_id = g_log_process_id;
  prefix.with_thread_id = g_log_thread_id;
  prefix.with_timestamp = g_log_timestamp;
  prefix.with_tickcount = g_log_tickcount;
  prefix.process_id = GetCurrentProcessId();
  prefix.thread_id = GetCurrentThreadId();
  if (g_log_timestamp) {
    time_t now = time(nullptr);
    const std::tm* local = localtime(&now);
    if (local) prefix.local_time = *local;
  }
  prefix.tick_count = GetTickCount();
  prefix.severity = severity_;
  prefix.file = file_;
  prefix.line = line_;
  std::string line = FormatLinePrefix(prefix) + OneLine(stream_.str()) + "\n";

  if (DestinationHasDebugger()) {
    OutputDebugStringA(line.c_str());
    fprintf(stderr, "%s", line.c_str());
    fflush(stderr);
  } else if (severity_ >= LOG_ERROR) {
    fprintf(stderr, "%s", line.c_str());
    fflush(stderr);
  }

  EnsureLock();
  if (DestinationHasFile()) {
    Lock();
    if (InitializeLogFileHandle()) {
      DWORD written = 0;
      WriteFile(LogFile().get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    Unlock();
  }

  if (severity_ == LOG_FATAL) TerminateProcess(GetCurrentProcess(), kFatalExitCode);
  SetLastError(last_error_);
}

}  // namespace logging
