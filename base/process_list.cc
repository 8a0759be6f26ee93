/*
 * Walks a Toolhelp process snapshot and calls a visitor on each entry; ListProcesses builds a
 * vector from that walk. The snapshot handle is closed when ForEachProcess returns.
 */
#include "base/process_list.h"

#include "base/scoped_handle.h"

namespace base {

ProcessListResult ForEachProcess(const ProcessVisitor& visit) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid()) return ProcessListResult::kSnapshotFailed;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize is set first.
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) return ProcessListResult::kFirstEntryFailed;
  do {
    visit(entry);
  } while (Process32NextW(snapshot.get(), &entry));
  return ProcessListResult::kListed;
}

ProcessListResult ListProcesses(std::vector<PROCESSENTRY32W>* processes) {
  // The vector is cleared even when the snapshot then fails.
  processes->clear();
  return ForEachProcess([processes](const PROCESSENTRY32W& entry) { processes->push_back(entry); });
}

}  // namespace base
