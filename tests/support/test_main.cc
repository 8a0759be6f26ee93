// The entry point of every unit-test program, in place of gtest_main: ctest
// reads exit code 77 as "skipped" (SKIP_RETURN_CODE), which gtest_main never
// returns, so a program whose tests only skipped would count as passed.
#include <gtest/gtest.h>

namespace {

// What ctest's SKIP_RETURN_CODE of the unit-test programs is set to.
const int kSkippedExitCode = 77;

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A failure beats a skip: RUN_ALL_TESTS is 1 when anything failed.
  if (result != 0) return result;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkippedExitCode : 0;
}
