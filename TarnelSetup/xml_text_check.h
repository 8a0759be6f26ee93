#ifndef TARNELSETUP_XML_TEXT_CHECK_H_
#define TARNELSETUP_XML_TEXT_CHECK_H_

#include <stddef.h>

namespace setup {

// What makes an XML text unfit for tinyxml2, found before it is parsed.
// Both would take the parser time that grows with the square of the
// input's size (minutes for one megabyte, hours within a size limit of tens
// of megabytes):
enum class XmlTextProblem {
  kNone,
  // "&#" not followed by decimal digits and ";", or by "x", hexadecimal
  // digits and ";". Not well-formed; tinyxml2 keeps such a reference as
  // text, but first looks for its ";" through the rest of the value.
  kIncompleteCharacterReference,
  // An element with more than kMaxAttributesPerElement attributes:
  // tinyxml2 compares each attribute's name with all before it.
  kTooManyAttributes,
};

// Far more than any element of the task graph or the manifest has (four).
const size_t kMaxAttributesPerElement = 64;

// Scans |size| bytes of |data| once. Comments, CDATA sections, processing
// instructions and declarations are skipped: "&#" is plain text there.
XmlTextProblem CheckXmlText(const char* data, size_t size);

}  // namespace setup

#endif  // TARNELSETUP_XML_TEXT_CHECK_H_
