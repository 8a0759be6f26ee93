#ifndef TESTS_FUZZ_FUZZ_INPUTS_H_
#define TESTS_FUZZ_FUZZ_INPUTS_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_random.h"
#include "tests/fuzz/xml_mutator.h"

namespace fuzz {

// The inputs of one run, numbered from 0: either generated from seed
// documents (a mutator, the run's seed and a count), or the files of a list
// taken as they are. Parent and child processes make the same list from the
// same arguments, so an index names one input in both.
class FuzzInputs {
 public:
  // Generated inputs.
  FuzzInputs(const std::string& kind, uint64_t seed, size_t count,
             std::unique_ptr<XmlMutator> mutator);
  // Fixed inputs: the files themselves.
  FuzzInputs(const std::string& kind, uint64_t seed, const std::vector<std::wstring>& files);

  size_t count() const { return count_; }
  bool generated() const { return mutator_ != nullptr; }
  // The file of a fixed input.
  const std::wstring& file(size_t index) const { return files_[index]; }

  // Input |index|; |random| is the input's own generator afterwards, for
  // what the target decides around it. False when a file cannot be read.
  bool Get(size_t index, std::string* input, FuzzRandom* random) const;

  // Every "*.xml" file in the folders and every file named in |paths|, a
  // list separated by ";", in order (each folder's files sorted by name).
  static std::vector<std::wstring> ListFiles(const std::wstring& paths);
  static bool ReadFile(const std::wstring& path, std::string* contents);

 private:
  std::string kind_;
  uint64_t seed_;
  size_t count_;
  std::unique_ptr<XmlMutator> mutator_;
  std::vector<std::wstring> files_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_INPUTS_H_
