#include "tests/fuzz/xml_mutator.h"

#include <stdlib.h>

#include <algorithm>

#include "tinyxml2.h"

namespace fuzz {

namespace {

// Fragments for any kind of document: character references (the parser
// ends a value at a referenced zero), entities, quotes and markup that break
// out of the value, bytes that are no UTF-8 or another encoding's, paths of
// every form and path macros.
const char* const kHostileFragments[] = {
    "&#0;",
    "&#x0;",
    "&#00000000000000000000000000000065;",
    "&#x110000;",
    "&#xD800;",
    "&#xDFFF;",
    "&#xFFFE;",
    "&#xFEFF;",
    "&#x202E;",
    "&#4294967296;",
    "&#4294967295;",
    "&#2147483648;",
    "&#-1;",
    "&#x-1;",
    "&#;",
    "&#x;",
    "&#65",
    "&#x41",
    "&#9;&#10;&#13;",
    "&#x41;&#x0;B",
    "&#1114111;",
    "&amp;#0;",
    "&lt;",
    "&gt;",
    "&quot;",
    "&apos;",
    "&unknown;",
    "&",
    "&&",
    "&#",
    "&#x",
    "&amp",
    "\"",
    "'",
    "<",
    ">",
    "/>",
    "</",
    "]]>",
    "\"><File path=\"C:\\victim.txt\"/><x a=\"",
    "' b='",
    "\xC0\x80",
    "\xED\xA0\x80",
    "\xED\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF8\x88\x80\x80\x80",
    "\xFF\xFE",
    "\xFE\xFF",
    "\x80",
    "\xE4\xB8",
    "\xD6\xD0\xCE\xC4",
    "\xEF\xBB\xBF",
    "\x01\x02\x1F",
    "\t\r\n",
    "\r\n",
    "\n",
    " ",
    "",
    "victim.txt",
    "victimdir",
    "C:victim.txt",
    "\\victim.txt",
    "..\\..\\victim.txt",
    "C:\\",
    "C:",
    "\\\\?\\C:\\Windows\\victim.txt",
    "\\\\.\\PhysicalDrive0",
    "\\\\server\\share\\victim.txt",
    "\\??\\C:\\victim.txt",
    "C:\\users\\Public\\Documents",
    "C:/Windows/System32",
    "C:\\x::$DATA",
    "C:\\x.",
    "C:\\x ",
    " C:\\x",
    "CON",
    "NUL:",
    "%SystemRoot%\\x",
    "$intallpath$",
    "$common$",
    "$intallpath$$common$$intallpath$",
    "$intal$intallpath$lpath$",
    "$common$common$$",
    "$$",
    "$",
    "$INTALLPATH$",
    "$common$\\Norvane\\x.exe",
    "$intallpath$\\..\\..\\victim.txt",
};

// Bytes that matter to an XML reader.
const char kInterestingBytes[] = {'\0',   '<',    '>',    '&',    '"',    '\'',   '/',   '=',
                                  ';',    '#',    '?',    '!',    '[',    ']',    '-',   ' ',
                                  '\t',   '\n',   '\r',   '\\',   '$',    ':',    '.',   '\x80',
                                  '\xBF', '\xC0', '\xEF', '\xFE', '\xFF', '\x7F', '\x01'};

const char* const kInsertedMarkup[] = {
    "<",
    "</",
    "/>",
    ">",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<?xml version=\"1.0\"?>",
    "<?pi",
    "<!DOCTYPE Uninstall [<!ENTITY e \"x\">]>",
    "<!DOCTYPE x SYSTEM \"file:///C:/x\">",
    "<!ENTITY",
    "&e;",
    "&#0;",
    "&#x0;",
    "&",
    "&amp;",
    "\"",
    "'",
    "=",
    " a=\"b\"",
    " a='b'",
    "\xEF\xBB\xBF",
    "<x/>",
    "<x>",
    "</x>",
    "<a b=\"1\" b=\"2\"/>",
};

// The whole document's bytes given as UTF-16 or UTF-32 code units.
std::string Widen(const std::string& text, size_t width, bool big_endian) {
  std::string out;
  out.reserve(text.size() * width);
  for (unsigned char c : text) {
    std::string unit(width, '\0');
    unit[big_endian ? width - 1 : 0] = static_cast<char>(c);
    out += unit;
  }
  return out;
}

std::string EscapeForAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every element below |node|, in document order. Not recursive: trees here
// may be thousands of elements deep.
void CollectElements(tinyxml2::XMLNode* node, std::vector<tinyxml2::XMLElement*>* out) {
  tinyxml2::XMLElement* element = node->FirstChildElement();
  while (element) {
    out->push_back(element);
    if (element->FirstChildElement()) {
      element = element->FirstChildElement();
      continue;
    }
    while (element && !element->NextSiblingElement()) {
      tinyxml2::XMLNode* parent = element->Parent();
      element = parent && parent != node ? parent->ToElement() : nullptr;
    }
    if (element) element = element->NextSiblingElement();
  }
}

size_t Depth(const tinyxml2::XMLNode* node) {
  size_t depth = 0;
  for (; node; node = node->Parent()) ++depth;
  return depth;
}

// Levels of elements from |element| down, itself included.
size_t Height(tinyxml2::XMLElement* element) {
  std::vector<tinyxml2::XMLElement*> below;
  CollectElements(element, &below);
  const size_t base = Depth(element);
  size_t height = 1;
  for (const tinyxml2::XMLElement* e : below) height = std::max(height, Depth(e) - base + 1);
  return height;
}

bool IsInside(const tinyxml2::XMLNode* node, const tinyxml2::XMLNode* ancestor) {
  for (; node; node = node->Parent()) {
    if (node == ancestor) return true;
  }
  return false;
}

template <typename T>
const T& Pick(const std::vector<T>& items, FuzzRandom* random) {
  return items[random->Below(items.size())];
}

// The documents stay within reach: a duplicated subtree may add this many
// elements at most, and no element lies deeper than this (the parser stops
// at 100 levels; the mutator's tree library copies and frees recursively).
const size_t kMaxAddedElements = 20000;
const size_t kMaxDepth = 3000;

}  // namespace

std::string XmlMutator::RawValues::Placeholder(const std::string& raw) {
  values.push_back(raw);
  return "@@F" + std::to_string(values.size() - 1) + "@@";
}

std::string XmlMutator::RawValues::Fill(const std::string& printed) const {
  std::string out;
  size_t at = 0;
  while (at < printed.size() && out.size() <= kMaxInputBytes) {
    const size_t mark = printed.find("@@F", at);
    const size_t end = mark == std::string::npos ? std::string::npos : printed.find("@@", mark + 3);
    if (end == std::string::npos) {
      out.append(printed, at, std::string::npos);
      break;
    }
    out.append(printed, at, mark - at);
    const size_t index = strtoul(printed.c_str() + mark + 3, nullptr, 10);
    out += index < values.size() ? values[index] : printed.substr(mark, end + 2 - mark);
    at = end + 2;
  }
  return out;
}

XmlMutator::XmlMutator(const std::vector<std::string>& seeds, const XmlVocabulary& vocabulary)
    : seeds_(seeds), vocabulary_(vocabulary) {
  for (const char* fragment : kHostileFragments) vocabulary_.values.push_back(fragment);
  // A raw zero byte inside a path: the table above cannot hold one.
  static const char kZeroInPath[] = "C:\\users\\Public\\Documents\0\\Kivo\\x.dll";
  vocabulary_.values.push_back(std::string(kZeroInPath, sizeof(kZeroInPath) - 1));
}

const std::string& XmlMutator::AnyValue(FuzzRandom* random) const {
  return Pick(vocabulary_.values, random);
}

std::string XmlMutator::HugeValue(FuzzRandom* random) const {
  // 1 KiB to 1 MiB, now and then 4 MiB.
  const size_t size =
      random->OneIn(16) ? 4 * 1024 * 1024 : static_cast<size_t>(1024) << random->Below(11);
  std::string unit = random->OneIn(2) ? std::string("A") : AnyValue(random);
  if (unit.empty()) unit = "\\";
  std::string value;
  value.reserve(size + unit.size());
  while (value.size() < size) value += unit;
  return value;
}

std::string XmlMutator::AttributeValue(const char* current, FuzzRandom* random) const {
  const std::string& fragment = AnyValue(random);
  if (!current || random->OneIn(2)) return fragment;
  // The fragment inside the old value: a path cut short by a reference, a
  // macro in the middle, a quote that ends the value early.
  const std::string old = current;
  const size_t at = random->Below(old.size() + 1);
  return EscapeForAttribute(old.substr(0, at)) + fragment + EscapeForAttribute(old.substr(at));
}

std::string XmlMutator::Mutate(FuzzRandom* random) const {
  const std::string& seed = Pick(seeds_, random);
  if (random->OneIn(50)) return seed;

  const size_t mode = random->Below(10);
  std::string text = seed;
  if (mode < 8) {
    tinyxml2::XMLDocument document;
    if (document.Parse(seed.data(), seed.size()) == tinyxml2::XML_SUCCESS) {
      RawValues raw;
      const size_t changes = 1 + random->LogScaled(7);
      for (size_t i = 0; i < changes; ++i) MutateTree(&document, random, &raw);
      // Indented output of a deep tree would grow with the square of its
      // depth.
      std::vector<tinyxml2::XMLElement*> all;
      CollectElements(&document, &all);
      size_t depth = 0;
      for (const tinyxml2::XMLElement* e : all) depth = std::max(depth, Depth(e));
      tinyxml2::XMLPrinter printer(nullptr, depth > 50 || random->OneIn(2));
      document.Print(&printer);
      text = raw.Fill(std::string(printer.CStr(), printer.CStrSize() - 1));
    }
  }
  if (mode >= 5) {
    const size_t changes = 1 + random->LogScaled(7);
    for (size_t i = 0; i < changes && text.size() <= kMaxInputBytes; ++i) {
      MutateBytes(&text, random);
    }
  }
  if (random->OneIn(25)) Reencode(&text, random);
  if (text.size() > kMaxInputBytes) text.resize(kMaxInputBytes);
  return text;
}

void XmlMutator::MutateTree(tinyxml2::XMLDocument* document, FuzzRandom* random,
                            RawValues* raw) const {
  std::vector<tinyxml2::XMLElement*> elements;
  CollectElements(document, &elements);
  if (elements.empty()) return;
  tinyxml2::XMLElement* element = Pick(elements, random);
  // The root has no element parent: it is duplicated or removed at the
  // document's level.
  tinyxml2::XMLNode* parent = element->Parent();

  switch (random->Below(11)) {
    case 0: {  // duplicate an element, now and then very many times
      std::vector<tinyxml2::XMLElement*> subtree;
      CollectElements(element, &subtree);
      const size_t size = subtree.size() + 1;
      size_t copies = random->OneIn(10) ? 1 + random->LogScaled(5000) : 1;
      copies = std::min(copies, std::max<size_t>(1, kMaxAddedElements / size));
      for (size_t i = 0; i < copies; ++i) {
        parent->InsertAfterChild(element, element->DeepClone(document));
      }
      break;
    }
    case 1:  // delete an element
      parent->DeleteChild(element);
      break;
    case 2: {  // rename an element
      std::string name =
          random->OneIn(4) ? AnyValue(random) : Pick(vocabulary_.element_names, random);
      if (name.empty()) name = "x";
      element->SetName(name.c_str());
      break;
    }
    case 3: {  // move an element somewhere else
      tinyxml2::XMLElement* target = Pick(elements, random);
      if (element == document->FirstChildElement() || IsInside(target, element) ||
          Depth(target) + Height(element) > kMaxDepth) {
        break;
      }
      if (random->OneIn(2)) {
        target->InsertFirstChild(element);
      } else {
        target->InsertEndChild(element);
      }
      break;
    }
    case 4: {  // delete an attribute
      std::vector<std::string> names;
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        names.push_back(a->Name());
      }
      if (!names.empty()) element->DeleteAttribute(Pick(names, random).c_str());
      break;
    }
    case 5:
    case 6: {  // set an attribute to a hostile value
      std::vector<std::string> names = vocabulary_.attribute_names;
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        names.push_back(a->Name());
        names.push_back(a->Name());
      }
      const std::string& name = Pick(names, random);
      element->SetAttribute(
          name.c_str(),
          raw->Placeholder(AttributeValue(element->Attribute(name.c_str()), random)).c_str());
      break;
    }
    case 7: {  // a huge attribute
      const tinyxml2::XMLAttribute* first = element->FirstAttribute();
      const std::string name =
          first && random->OneIn(2) ? first->Name() : Pick(vocabulary_.attribute_names, random);
      element->SetAttribute(name.c_str(), raw->Placeholder(HugeValue(random)).c_str());
      break;
    }
    case 8: {  // deep nesting below an element, around the parser's limit or far beyond
      static const size_t kDepths[] = {10, 98, 99, 100, 101, 102, 200, 1000, 3000};
      const size_t room = kMaxDepth > Depth(element) ? kMaxDepth - Depth(element) : 0;
      const size_t depth =
          std::min(room, kDepths[random->Below(sizeof(kDepths) / sizeof(kDepths[0]))]);
      const std::string name =
          random->OneIn(2) ? element->Name() : Pick(vocabulary_.element_names, random);
      tinyxml2::XMLElement* at = element;
      for (size_t i = 0; i < depth; ++i) {
        tinyxml2::XMLElement* child = document->NewElement(name.c_str());
        at->InsertEndChild(child);
        at = child;
      }
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        at->SetAttribute(a->Name(), a->Value());
      }
      break;
    }
    case 9: {  // many attributes on one element, now and then a great many
      const size_t count = 1 + random->LogScaled(random->OneIn(10) ? 200000 : 200);
      // Written into one value's place, which its own quotes close: setting
      // them one by one would take the tree library quadratic time.
      std::string attributes = "v";
      for (size_t i = 0; i < count; ++i) attributes += "\" a" + std::to_string(i) + "=\"v";
      element->SetAttribute("a", raw->Placeholder(attributes).c_str());
      break;
    }
    default: {  // text, comment or raw markup inside an element
      const std::string content =
          random->OneIn(2)
              ? AnyValue(random)
              : kInsertedMarkup[random->Below(sizeof(kInsertedMarkup) / sizeof(char*))];
      element->InsertFirstChild(document->NewText(raw->Placeholder(content).c_str()));
      break;
    }
  }
}

void XmlMutator::MutateBytes(std::string* text, FuzzRandom* random) const {
  const size_t size = text->size();
  switch (random->Below(9)) {
    case 0:  // flip bits
      if (size) {
        const size_t flips = 1 + random->LogScaled(16);
        for (size_t i = 0; i < flips; ++i) {
          (*text)[random->Below(size)] ^= static_cast<char>(1 << random->Below(8));
        }
      }
      break;
    case 1:  // set bytes that matter to the reader
      if (size) {
        const size_t count = 1 + random->LogScaled(8);
        for (size_t i = 0; i < count; ++i) {
          (*text)[random->Below(size)] =
              kInterestingBytes[random->Below(sizeof(kInterestingBytes))];
        }
      }
      break;
    case 2:  // cut short anywhere, often near the end
      text->resize(random->OneIn(2) ? random->Below(size + 1) : size - random->LogScaled(size));
      break;
    case 3:  // insert markup
      text->insert(random->Below(size + 1),
                   kInsertedMarkup[random->Below(sizeof(kInsertedMarkup) / sizeof(char*))]);
      break;
    case 4:  // insert a hostile value
      text->insert(random->Below(size + 1), AnyValue(random));
      break;
    case 5: {  // repeat a piece
      const size_t from = random->Below(size + 1);
      const size_t length = random->LogScaled(size - from);
      const std::string piece = text->substr(from, length);
      const size_t times = random->OneIn(8) ? 1 + random->LogScaled(1000) : 1;
      std::string repeated;
      for (size_t i = 0; i < times && repeated.size() < kMaxInputBytes; ++i) repeated += piece;
      text->insert(random->Below(size + 1), repeated);
      break;
    }
    case 6: {  // remove a piece
      const size_t from = random->Below(size + 1);
      text->erase(from, random->LogScaled(size - from));
      break;
    }
    case 7: {  // the end of another seed after a cut
      const std::string& other = Pick(seeds_, random);
      text->resize(random->Below(size + 1));
      *text += other.substr(random->Below(other.size() + 1));
      break;
    }
    default:  // a byte of any value
      if (size) (*text)[random->Below(size)] = static_cast<char>(random->Below(256));
      break;
  }
}

void XmlMutator::Reencode(std::string* text, FuzzRandom* random) const {
  switch (random->Below(9)) {
    case 0:
      *text = "\xFF\xFE" + Widen(*text, 2, false);
      break;
    case 1:
      *text = "\xFE\xFF" + Widen(*text, 2, true);
      break;
    case 2:
      *text = Widen(*text, 2, false);
      break;
    case 3:
      *text = std::string("\xFF\xFE\0\0", 4) + Widen(*text, 4, false);
      break;
    case 4:
      *text = "\xEF\xBB\xBF\xEF\xBB\xBF" + *text;
      break;
    case 5:
      *text = " \t\r\n\xEF\xBB\xBF" + *text;
      break;
    case 6:
      *text = std::string(1 + random->Below(4), '\0') + *text;
      break;
    case 7:
      *text = "<?xml version=\"1.0\" encoding=\"GBK\"?>" + *text;
      break;
    default: {  // latin-1 bytes where UTF-8 was
      for (char& c : *text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = static_cast<char>(0xE9);
      }
      break;
    }
  }
}

}  // namespace fuzz
