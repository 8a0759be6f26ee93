#include "base/string_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf_string_conversions.h"

namespace {

// ASCII words compare with A-Z folded only; names compare as the file system
// does, every letter folded. The two differ on letters beyond ASCII.
TEST(StringCompare, AsciiWordsAndFileNames) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool ascii_equal;
    bool name_equal;
  } cases[] = {
      {L"Kivo.exe", L"KIVO.EXE", true, true},
      {L"temp", L"Temp", true, true},
      {L"", L"", true, true},
      {L"a", L"", false, false},
      {L"kivo", L"kivo.", false, false},
      {L"\u00c9t\u00e9", L"\u00e9T\u00c9", false, true},  // Été / éTÉ
      {L"\u0416", L"\u0436", false, true},                // Cyrillic Zhe
      {L"a\\b", L"A/B", false, false},                    // separators are not folded
      {L"[", L"{", false, false},                         // 0x5b is not 0x7b
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUTF8(c.a) + " ~ " + base::WideToUTF8(c.b));
    EXPECT_EQ(c.ascii_equal, base::EqualsIgnoringAsciiCase(c.a, c.b));
    EXPECT_EQ(c.name_equal, base::EqualsIgnoringCase(c.a, c.b));
  }
  // Only the given lengths take part.
  EXPECT_TRUE(base::EqualsIgnoringCase(L"KIVO\\x", 4, L"kivo\\y", 4));
  EXPECT_FALSE(base::EqualsIgnoringCase(L"KIVO", 4, L"kivo", 3));
}

}  // namespace
