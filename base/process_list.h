#ifndef BASE_PROCESS_LIST_H_
#define BASE_PROCESS_LIST_H_

#include <windows.h>

#include <tlhelp32.h>

#include <functional>
#include <vector>

namespace base {

// Told of each process of a snapshot (its id, its image name as listed).
typedef std::function<void(const PROCESSENTRY32W& entry)> ProcessVisitor;

enum class ProcessListResult {
  kListed,
  // CreateToolhelp32Snapshot failed.
  kSnapshotFailed,
  // The snapshot's first entry could not be read.
  kFirstEntryFailed,
};

// Visits every process running when the snapshot is taken. Logs nothing.
ProcessListResult ForEachProcess(const ProcessVisitor& visit);

// The processes running when the snapshot is taken, in its order, for a
// caller that looks through them more than once. Logs nothing.
ProcessListResult ListProcesses(std::vector<PROCESSENTRY32W>* processes);

}  // namespace base

#endif  // BASE_PROCESS_LIST_H_
