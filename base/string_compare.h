#ifndef BASE_STRING_COMPARE_H_
#define BASE_STRING_COMPARE_H_

#include <stddef.h>

#include <string>

namespace base {

// Whether |c| is one of A-Z or a-z.
bool IsAsciiLetter(wchar_t c);

// Equal when only the case of A-Z differs: for switch names, process image
// names and other fixed ASCII words.
bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b);

// Equal as the file system compares names: without regard to case, the
// whole of Unicode folded (CompareStringOrdinal). For file names and paths.
bool EqualsIgnoringCase(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);
bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b);

// |text| in upper case as the file system folds names (the invariant
// locale's mapping), for keys that must compare as names do; unchanged when
// it cannot be mapped.
std::wstring FoldCase(const std::wstring& text);

}  // namespace base

#endif  // BASE_STRING_COMPARE_H_
