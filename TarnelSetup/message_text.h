#ifndef TARNELSETUP_MESSAGE_TEXT_H_
#define TARNELSETUP_MESSAGE_TEXT_H_

#include <string>

namespace setup {

// Replaces every occurrence of |pattern| in |text|, in place, and returns
// how many were replaced. The search goes on after the inserted text, so a
// replacement that contains the pattern is never searched again. An empty
// pattern replaces nothing.
int ReplaceSubstrings(std::wstring* text, const std::wstring& pattern,
                      const std::wstring& replacement);
int ReplaceSubstrings(std::string* text, const std::string& pattern,
                      const std::string& replacement);

// The placeholder that message texts carry for the product's name.
extern const wchar_t kProductNamePlaceholder[];  // "[ProductName]"

// Readies a message box's texts: "[ProductName]" becomes |product_name| in
// both; then, in the body only, each two-character sequence backslash and
// "n" becomes a line feed.
void PrepareMessageTexts(const std::wstring& product_name, std::wstring* caption,
                         std::wstring* body);

}  // namespace setup

#endif  // TARNELSETUP_MESSAGE_TEXT_H_
