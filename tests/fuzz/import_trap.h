#ifndef TESTS_FUZZ_IMPORT_TRAP_H_
#define TESTS_FUZZ_IMPORT_TRAP_H_

namespace fuzz {

// Makes sure that nothing the fuzzer calls can remove, change or start
// anything: in this program's import table, every function that deletes or
// moves files, writes or deletes registry entries, starts a program, loads
// a library or creates a COM object is replaced by a trap. A trapped call
// fails with ERROR_ACCESS_DENIED and is noted as a problem of the current
// input (NoteProblem), so the input fails. Opening a file for deletion is
// trapped too; other opens go through. Ending this process stays possible.
//
// Calls made from inside system libraries do not pass through this table;
// the runner's canary files catch what they would do.
class ImportTrap {
 public:
  // Patches the table. False unless at least the program start and the file
  // deletion functions were found and trapped.
  static bool Install();
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_IMPORT_TRAP_H_
