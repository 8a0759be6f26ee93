/*
 * Fills in message box texts: a replace-all loop, used for wide and narrow strings, puts the
 * product name into caption and body, then turns escaped line breaks in the body into real ones.
 */
#include "TarnelSetup/message_text.h"

#include <string>

namespace setup {

const wchar_t kProductNamePlaceholder[] = L"[ProductName]";

namespace {

template <typename String>
int ReplaceAll(String* text, const String& pattern, const String& replacement) {
  // An empty pattern would match everywhere, forever.
  if (!text || pattern.empty()) return 0;
  int count = 0;
  size_t position = text->find(pattern);
  while (position != String::npos) {
    text->replace(position, pattern.size(), replacement);
    ++count;
    // Resumes after the inserted text: replacing "a" by "aa" in "a" yields "aa" and a count of 1,
    // not an endless loop.
    position = text->find(pattern, position + replacement.size());
  }
  return count;
}

}  // namespace

int ReplaceSubstrings(std::wstring* text, const std::wstring& pattern,
                      const std::wstring& replacement) {
  return ReplaceAll(text, pattern, replacement);
}

int ReplaceSubstrings(std::string* text, const std::string& pattern,
                      const std::string& replacement) {
  return ReplaceAll(text, pattern, replacement);
}

void PrepareMessageTexts(const std::wstring& product_name, std::wstring* caption,
                         std::wstring* body) {
  if (caption) ReplaceSubstrings(caption, kProductNamePlaceholder, product_name);
  if (body) {
    ReplaceSubstrings(body, kProductNamePlaceholder, product_name);
    // Runs after the name is put in, so a product name holding backslash-n also becomes a line
    // break.
    ReplaceSubstrings(body, L"\\n", L"\n");
  }
}

}  // namespace setup
