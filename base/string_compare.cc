/*
 * Compares wide strings without regard to case in two ways: by folding only ASCII letters by hand,
 * or by full ordinal folding through CompareStringOrdinal. FoldCase uppercases text with the
 * invariant locale.
 */
#include "base/string_compare.h"

#include <windows.h>

#include <vector>

namespace base {

namespace {

// Only A to Z change; e.g. L'Ä' stays as it is.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

}  // namespace

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool EqualsIgnoringCase(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  if (a_length != b_length) return false;
  // Two empty strings are equal without a call to the system.
  if (a_length == 0) return true;
  // Lengths beyond int are no names; they compare as different.
  if (a_length > 0x7fffffff) return false;
  // TRUE makes the comparison ignore case ordinally, with no locale rules.
  return CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) ==
         CSTR_EQUAL;
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return EqualsIgnoringCase(a.data(), a.size(), b.data(), b.size());
}

std::wstring FoldCase(const std::wstring& text) {
  if (text.empty()) return text;
  std::vector<wchar_t> upper(text.size());
  const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                                   static_cast<int>(text.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // The buffer is only as long as the input, so a failed or longer mapping (0 or another count)
  // returns the text unchanged.
  return mapped == static_cast<int>(text.size()) ? std::wstring(upper.data(), upper.size()) : text;
}

}  // namespace base
