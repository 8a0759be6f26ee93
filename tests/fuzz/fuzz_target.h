#ifndef TESTS_FUZZ_FUZZ_TARGET_H_
#define TESTS_FUZZ_FUZZ_TARGET_H_

#include <memory>
#include <string>

#include "tests/fuzz/fuzz_random.h"
#include "tests/fuzz/xml_mutator.h"

namespace fuzz {

// What became of one input.
struct FuzzOutcome {
  // The document was accepted and went through every reading stage.
  bool loaded = false;
  // An expectation that did not hold (the input then counts as failed);
  // empty when all held. The runner fills it from NoteProblem.
  std::string problem;
};

// One kind of input and the product code it is fed through, in this
// process. A target only parses, reads and expands: nothing it calls
// deletes, registers or starts anything.
class FuzzTarget {
 public:
  virtual ~FuzzTarget() = default;

  // "manifest" or "graph".
  virtual std::string kind() const = 0;
  // The names and values its documents are made of.
  virtual XmlVocabulary Vocabulary() const = 0;
  // Feeds |input| through the readers. |random| decides what the machine
  // around it looks like (paths the readers combine the input with).
  // Broken expectations go to NoteProblem.
  virtual void Run(const std::string& input, FuzzRandom* random, FuzzOutcome* outcome) = 0;
};

// The target for |kind|, or null. |work_dir| is a folder of the target's own
// for files it must read the input from.
std::unique_ptr<FuzzTarget> MakeFuzzTarget(const std::string& kind, const std::wstring& work_dir);
// The two targets (manifest_target.cc, graph_target.cc).
std::unique_ptr<FuzzTarget> MakeManifestTarget(const std::wstring& work_dir);
std::unique_ptr<FuzzTarget> MakeGraphTarget();

// For the stages: a broken expectation of the current input, kept short
// and on one line.
void NoteProblem(const std::string& problem);
// The first problem noted since the last call, and forgets it.
std::string TakeProblem();

// Keeps the results of a reading alive, so that nothing is optimised away
// and every byte of them is touched.
void Consume(const std::string& text);
void Consume(const std::wstring& text);

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_TARGET_H_
