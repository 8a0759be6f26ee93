#include "base/os_version.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The manifest caps what GetVersionExW reports; the real version is never
// older than that, and both are known on any system this runs on.
TEST(OSVersion, RealVersionIsNeverBelowTheReportedOne) {
  const base::OSVersionNumbers& reported = base::GetOSVersionNumbers();
  const base::OSVersionNumbers& real = base::GetRealOSVersionNumbers();
  ASSERT_TRUE(reported.known);
  ASSERT_TRUE(real.known);
  EXPECT_EQ(static_cast<unsigned long>(VER_PLATFORM_WIN32_NT), reported.platform_id);
  EXPECT_GE(reported.major, 5u);
  EXPECT_TRUE(real.major > reported.major ||
              (real.major == reported.major && real.minor >= reported.minor))
      << real.major << "." << real.minor << " below " << reported.major << "." << reported.minor;
  // Asked once and kept.
  EXPECT_EQ(&reported, &base::GetOSVersionNumbers());
}

}  // namespace
