/*
 * Scans XML text once, without parsing it, for the two shapes that XmlTextProblem names.
 * CheckXmlText walks byte by byte with a small state. Outside tags it skips comments, CDATA,
 * processing instructions, declarations and end tags whole, and a lone '<' opens a start tag.
 * Inside a start tag it tracks quotes and counts '=' outside values as attributes. "&#" is checked
 * wherever the scan stands, in attribute values and text alike.
 */
#include "TarnelSetup/xml_text_check.h"

#include <string.h>

#include <algorithm>

namespace setup {

namespace {

bool StartsWith(const char* p, const char* end, const char* prefix) {
  const size_t length = strlen(prefix);
  // The length is checked first, so memcmp never reads past |end|.
  return static_cast<size_t>(end - p) >= length && memcmp(p, prefix, length) == 0;
}

// Just after the first |terminator| at or after |p|; |end| when there is
// none.
const char* SkipPast(const char* p, const char* end, const char* terminator) {
  const size_t length = strlen(terminator);
  const char* found = std::search(p, end, terminator, terminator + length);
  // An unclosed section swallows the rest of the input, so the scan then ends with kNone.
  return found == end ? end : found + length;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// |p| is at "&#": just after the complete reference, or null.
const char* SkipCharacterReference(const char* p, const char* end) {
  const char* q = p + 2;
  // Only a lower-case 'x' marks hex: "&#X41;" has no decimal digits after "&#" and is refused.
  const bool hex = q < end && *q == 'x';
  if (hex) ++q;
  const char* const digits = q;
  while (q < end && (hex ? IsHexDigit(*q) : IsDecimalDigit(*q))) ++q;
  // Examples: "&#65" reaches |end| and "&#;" has no digits, so both give null; "&#x41;" returns
  // just after ';'.
  if (q == digits || q == end || *q != ';') return nullptr;
  return q + 1;
}

}  // namespace

XmlTextProblem CheckXmlText(const char* data, size_t size) {
  if (!data) return XmlTextProblem::kNone;
  const char* const end = data + size;
  const char* p = data;
  // Inside a start tag: its attributes so far, and the quote of the value
  // being read (0 outside values).
  bool in_tag = false;
  size_t attributes = 0;
  char quote = 0;
  while (p < end) {
    // Tested before the tag state so that a reference inside a quoted attribute value is checked
    // too.
    if (StartsWith(p, end, "&#")) {
      p = SkipCharacterReference(p, end);
      if (!p) return XmlTextProblem::kIncompleteCharacterReference;
    } else if (in_tag) {
      if (quote) {
        if (*p == quote) quote = 0;
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (*p == '=') {
        // '=' inside quotes is skipped above, so a="v=w" counts once.
        if (++attributes > kMaxAttributesPerElement) return XmlTextProblem::kTooManyAttributes;
      } else if (*p == '>') {
        in_tag = false;
      }
      ++p;
    } else if (StartsWith(p, end, "<!--")) {
      p = SkipPast(p + 4, end, "-->");
    } else if (StartsWith(p, end, "<![CDATA[")) {
      p = SkipPast(p + 9, end, "]]>");
    } else if (StartsWith(p, end, "<?")) {
      p = SkipPast(p + 2, end, "?>");
    } else if (StartsWith(p, end, "<!") || StartsWith(p, end, "</")) {
      p = SkipPast(p + 2, end, ">");
    } else {
      // Any '<' the cases above did not take opens a start tag, and the attribute count restarts
      // for each element.
      if (*p == '<') {
        in_tag = true;
        attributes = 0;
      }
      ++p;
    }
  }
  return XmlTextProblem::kNone;
}

}  // namespace setup
