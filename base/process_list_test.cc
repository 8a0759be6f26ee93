#include "base/process_list.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The snapshot holds this very process, under the name of its image, once.
TEST(ProcessList, ListsTheCallingProcessOnce) {
  int seen = 0;
  std::wstring name;
  EXPECT_EQ(base::ProcessListResult::kListed,
            base::ForEachProcess([&](const PROCESSENTRY32W& entry) {
              if (entry.th32ProcessID != GetCurrentProcessId()) return;
              ++seen;
              name = entry.szExeFile;
            }));
  EXPECT_EQ(1, seen);
  EXPECT_EQ(0, lstrcmpiW(name.c_str(), L"process_list_test.exe"));
}

}  // namespace
