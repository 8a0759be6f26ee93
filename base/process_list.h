#ifndef BASE_PROCESS_LIST_H_
#define BASE_PROCESS_LIST_H_

#include <windows.h>

#include <tlhelp32.h>

#include <functional>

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

}  // namespace base

#endif  // BASE_PROCESS_LIST_H_
