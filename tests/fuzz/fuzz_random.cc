/*
 * Derives one generator per input by chaining Next calls over seed, kind and index, and draws
 * bounded and log-scaled sizes from it.
 */
#include "tests/fuzz/fuzz_random.h"

namespace fuzz {

// static
FuzzRandom FuzzRandom::ForInput(uint64_t seed, const std::string& kind, uint64_t index) {
  FuzzRandom mixer(seed);
  uint64_t state = mixer.Next();
  for (unsigned char c : kind) state = FuzzRandom(state ^ c).Next();
  return FuzzRandom(FuzzRandom(state ^ index).Next());
}

uint64_t FuzzRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

size_t FuzzRandom::Below(size_t bound) {
  return bound == 0 ? 0 : static_cast<size_t>(Next() % bound);
}

size_t FuzzRandom::LogScaled(size_t limit) {
  size_t bits = 0;
  while (bits < 63 && (static_cast<uint64_t>(1) << bits) <= limit) ++bits;
  // For limit 20, bits becomes 5, top is 2 to a power picked uniformly from 0 to 5, and draws from
  // 21 to 31 are clamped to 20.
  const uint64_t top = static_cast<uint64_t>(1) << Below(bits + 1);
  const uint64_t value = Next() % top;
  return value > limit ? limit : static_cast<size_t>(value);
}

}  // namespace fuzz
