#ifndef TESTS_FUZZ_XML_MUTATOR_H_
#define TESTS_FUZZ_XML_MUTATOR_H_

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_random.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace fuzz {

// What one kind of document is made of: the names that elements and
// attributes are renamed to or added with, and values of that vocabulary
// (raw bytes, written into attribute values unescaped).
struct XmlVocabulary {
  std::vector<std::string> element_names;
  std::vector<std::string> attribute_names;
  std::vector<std::string> values;
};

// Makes damaged documents out of valid seeds: changes to the tree
// (duplicated, deleted, renamed and moved elements, attributes removed or
// set to hostile values, huge attributes, deep nesting) and to the bytes of
// the printed text (bit flips, truncation, inserted, repeated and removed
// pieces, other encodings).
class XmlMutator {
 public:
  XmlMutator(const std::vector<std::string>& seeds, const XmlVocabulary& vocabulary);

  // One input, decided by |random| alone.
  std::string Mutate(FuzzRandom* random) const;

  // Longest input made; longer results are cut.
  static const size_t kMaxInputBytes = 8 * 1024 * 1024;

 private:
  // Hostile values go into the tree as placeholders and replace them in the
  // printed text, so that the printer cannot escape them.
  struct RawValues {
    std::vector<std::string> values;
    std::string Placeholder(const std::string& raw);
    // |printed| with each placeholder replaced by its value; the result is
    // cut soon after kMaxInputBytes.
    std::string Fill(const std::string& printed) const;
  };

  void MutateTree(tinyxml2::XMLDocument* document, FuzzRandom* random, RawValues* raw) const;
  void MutateBytes(std::string* text, FuzzRandom* random) const;
  void Reencode(std::string* text, FuzzRandom* random) const;

  // A value for an attribute: a hostile fragment, a vocabulary value, or a
  // fragment put into the value the attribute had.
  std::string AttributeValue(const char* current, FuzzRandom* random) const;
  std::string HugeValue(FuzzRandom* random) const;
  const std::string& AnyValue(FuzzRandom* random) const;

  std::vector<std::string> seeds_;
  XmlVocabulary vocabulary_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_XML_MUTATOR_H_
