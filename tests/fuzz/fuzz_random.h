#ifndef TESTS_FUZZ_FUZZ_RANDOM_H_
#define TESTS_FUZZ_FUZZ_RANDOM_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

// A small deterministic generator (SplitMix64). Every input of a run has a
// generator of its own, made from the run's seed, the kind and the input's
// index, so any input can be made again alone.
class FuzzRandom {
 public:
  explicit FuzzRandom(uint64_t state) : state_(state) {}

  static FuzzRandom ForInput(uint64_t seed, const std::string& kind, uint64_t index);

  uint64_t Next();
  // Uniform in [0, bound); 0 when |bound| is 0.
  size_t Below(size_t bound);
  // True once in |n| calls on average.
  bool OneIn(size_t n) { return Below(n) == 0; }
  // A size from 0 to |limit| whose order of magnitude is uniform, so that
  // small and large values are both common.
  size_t LogScaled(size_t limit);

 private:
  uint64_t state_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_RANDOM_H_
