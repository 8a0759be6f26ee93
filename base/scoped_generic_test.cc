#include "base/scoped_generic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A resource of plain numbers: -1 is none; each give-back is recorded.
std::vector<int> g_freed;

struct NumberTraits {
  static int InvalidValue() { return -1; }
  static bool IsValid(int value) { return value != -1; }
  static void Free(int value) { g_freed.push_back(value); }
};
typedef base::ScopedGeneric<int, NumberTraits> ScopedNumber;

// Every resource is given back exactly once, and never one that was handed
// over or never held.
TEST(ScopedGeneric, GivesEachResourceBackOnce) {
  g_freed.clear();
  {
    ScopedNumber none;
    EXPECT_FALSE(none.IsValid());
    ScopedNumber one(1);
    ScopedNumber two(2);
    EXPECT_EQ(2, two.Release());
    EXPECT_FALSE(two.IsValid());
    ScopedNumber three(3);
    three.Reset(4);  // 3 goes now
    three.Reset(4);  // the same again: kept, not given back
    ScopedNumber five(5);
    five.Close();
    five.Close();
    EXPECT_EQ(-1, five.get());
  }
  EXPECT_EQ(std::vector<int>({3, 5, 4, 1}), g_freed);
}

}  // namespace
