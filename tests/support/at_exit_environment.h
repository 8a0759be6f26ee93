#ifndef TESTS_SUPPORT_AT_EXIT_ENVIRONMENT_H_
#define TESTS_SUPPORT_AT_EXIT_ENVIRONMENT_H_

#include <memory>

#include "base/at_exit.h"
#include "gtest/gtest.h"

// The program's singletons (setup context, dispatcher) register their
// destruction with the at-exit manager; a test program that runs graphs has
// one for its whole run, as the product's entry has:
//   ::testing::AddGlobalTestEnvironment(new AtExitEnvironment);
class AtExitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { at_exit_.reset(new base::AtExitManager()); }
  void TearDown() override { at_exit_.reset(); }

 private:
  std::unique_ptr<base::AtExitManager> at_exit_;
};

#endif  // TESTS_SUPPORT_AT_EXIT_ENVIRONMENT_H_
