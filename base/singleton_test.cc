#include "base/singleton.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};

class Counted {
 public:
  static Counted* GetInstance() { return base::Singleton<Counted>::Get(); }

 private:
  friend class base::Singleton<Counted>;
  Counted() {
    ++g_made;
    Sleep(20);  // a slow constructor, so that the other threads arrive meanwhile
  }
  ~Counted() { ++g_destroyed; }
};

struct Race {
  HANDLE start;
  Counted* seen;
};

DWORD WINAPI AskFor(void* argument) {
  Race* race = static_cast<Race*>(argument);
  WaitForSingleObject(race->start, 10000);
  race->seen = Counted::GetInstance();
  return 0;
}

// Threads that ask at the same moment all get the one instance, made once;
// the at-exit run destroys it, and the next ask makes a new one.
TEST(Singleton, OneInstanceForRacingThreadsUntilTheExitRun) {
  {
    base::AtExitManager exit_manager;
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, start);
    std::vector<Race> races(8, Race{start, nullptr});
    std::vector<HANDLE> threads;
    for (Race& race : races) threads.push_back(CreateThread(nullptr, 0, AskFor, &race, 0, nullptr));
    SetEvent(start);
    ASSERT_EQ(
        static_cast<DWORD>(WAIT_OBJECT_0),
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000));
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(start);

    EXPECT_EQ(1, g_made.load());
    for (const Race& race : races) EXPECT_EQ(Counted::GetInstance(), race.seen);
    EXPECT_EQ(0, g_destroyed.load());
  }
  EXPECT_EQ(1, g_destroyed.load());
  base::AtExitManager exit_manager;
  Counted::GetInstance();
  EXPECT_EQ(2, g_made.load());
}

}  // namespace
