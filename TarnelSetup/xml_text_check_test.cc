/*
 * Tests CheckXmlText on its own and through the task graph parser and the uninstall manifest. The
 * table test fixes which references and attribute counts pass. The loader tests feed
 * megabyte-sized inputs. They require rejection, or success for complete references, within
 * kQuickMs, together with the exact error lines logged.
 */
#include "TarnelSetup/xml_text_check.h"

#include <windows.h>

#include <string>
#include <vector>

#include "TarnelSetup/task_context.h"
#include "TarnelSetup/task_xml_parser.h"
#include "TarnelSetup/uninstall/uninstall_manifest.h"
#include "base/ref_counted.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "tinyxml2.h"

namespace {

using setup::XmlTextProblem;

std::string Attributes(size_t count) {
  std::string text;
  // Each value holds an '=', so only '=' outside quotes may be counted: Attributes(2) is  a0="v=w"
  // a1="v=w".
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v=w\"";
  return text;
}

TEST(XmlTextCheckTest, FindsIncompleteReferencesAndCrowdedElements) {
  const XmlTextProblem kNone = XmlTextProblem::kNone;
  const XmlTextProblem kReference = XmlTextProblem::kIncompleteCharacterReference;
  const XmlTextProblem kAttributes = XmlTextProblem::kTooManyAttributes;
  // Exactly kMaxAttributesPerElement attributes pass and one more fails, which fixes the limit as
  // inclusive.
  const std::string most = "<a" + Attributes(setup::kMaxAttributesPerElement) + "/>";
  const std::string one_more = "<a" + Attributes(setup::kMaxAttributesPerElement + 1) + "/>";
  const struct {
    std::string text;
    XmlTextProblem problem;
  } cases[] = {
      {"", kNone},
      {"<a b=\"C:\\Kivo\"/>", kNone},
      {"&#65;", kNone},
      {"<a b=\"&#x41;\">&#x4e2D;</a>", kNone},
      {"&#0;", kNone},  // complete; what it stands for is the readers' business
      {"&#0000000000000000065;", kNone},
      {"&amp;#65", kNone},
      {"&", kNone},
      {"<!-- &#x --> &#65;", kNone},
      {"<![CDATA[ &#x41 ]]>", kNone},
      {"<?pi &# ?><a/>", kNone},
      {"&#", kReference},
      {"&#;", kReference},
      {"&#x;", kReference},
      {"&#65", kReference},
      {"<a b=\"&#x41\"/>", kReference},
      {"&#x41&#x42;", kReference},
      {"&#X41;", kReference},
      {"&#x41 ;", kReference},
      {"&#6 5;", kReference},
      {"&#xg;", kReference},
      {"<!-- --> &#x41", kReference},
      {"<![CDATA[ ]]> &#", kReference},
      // Attributes are counted per element, by their "=" outside values.
      {most, kNone},
      {"<r>" + most + most + "</r>", kNone},
      {"<a>" + std::string(1000, '=') + "</a>", kNone},
      {"<!-- " + one_more + " -->", kNone},
      {one_more, kAttributes},
      {"<r>" + most + one_more + "</r>", kAttributes},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters, since |most| and |one_more| run long.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(c.problem, setup::CheckXmlText(c.text.data(), c.text.size()));
  }
  // The whole size counts, bytes after a zero too.
  const std::string with_zero("&#65;\0&#x41", 11);
  EXPECT_EQ(kReference, setup::CheckXmlText(with_zero.data(), with_zero.size()));
  // A null pointer counts as empty input.
  EXPECT_EQ(kNone, setup::CheckXmlText(nullptr, 0));
}

// A value of 4 MiB: minutes (tinyxml2 looks for each reference's ";" to the
// end of the value) without the check, well under a second with it.
std::string ManyReferences(const char* reference) {
  std::string value;
  while (value.size() < 4 * 1024 * 1024) value += reference;
  return value;
}

// Far above what the check takes, far below what tinyxml2 takes without it.
const DWORD kQuickMs = 10000;

TEST(XmlTextCheckTest, GraphLoaderRejectsSlowTextAtOnce) {
  LogCapture capture;
  ASSERT_TRUE(capture.ok());
  // 100,000 attributes take tinyxml2 about 20 s, ten times as many half an
  // hour.
  for (const std::string& in :
       {"<In param=\"" + ManyReferences("&#x41") + "\"/>", "<In" + Attributes(100000) + "/>"}) {
    // The slow part sits in an otherwise valid one-task graph, so it is the only thing that can
    // make the parse fail.
    const std::string document =
        "<Tasks start=\"A\"><Task name=\"A\" class=\"TaskExit\"><RuntimeObject name=\"A\">" + in +
        "</RuntimeObject></Task></Tasks>";
    scoped_refptr<task_object::TaskContext> context(new task_object::TaskContext());
    const DWORD started = GetTickCount();
    EXPECT_FALSE(TaskXmlParser::ParseDocument(document.data(), document.size(), context.get()));
    // Unsigned subtraction keeps the difference right even if the tick count wraps once in
    // between.
    EXPECT_LT(GetTickCount() - started, kQuickMs);
  }
  // Each of the two inputs logs the same single error line, and nothing else is logged.
  EXPECT_EQ(std::vector<std::string>({"[ERROR:task_xml_parser.cc] ErrorID = 17",
                                      "[ERROR:task_xml_parser.cc] ErrorID = 17"}),
            capture.LinesWithSource());
}

TEST(XmlTextCheckTest, ManifestWithIncompleteReferencesIsRejectedAtOnce) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  // The process id keeps test runs in parallel from sharing one file.
  const std::wstring path = std::wstring(temp) + L"kivo_reference_check_" +
                            std::to_wstring(GetCurrentProcessId()) + L".xml";
  const struct {
    const char* reference;
    int error;
  } cases[] = {{"&#x41", tinyxml2::XML_ERROR_PARSING}, {"&#x41;", tinyxml2::XML_SUCCESS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    ASSERT_TRUE(test_files::WriteBytes(
        path, "<Uninstall><Version versionnum=\"1.0\"/><Files><File path=\"" +
                  ManyReferences(c.reference) + "\"/></Files></Uninstall>"));
    LogCapture capture;
    ASSERT_TRUE(capture.ok());
    uninstall::UninstallManifest manifest;
    const DWORD started = GetTickCount();
    EXPECT_EQ(c.error == tinyxml2::XML_SUCCESS, manifest.Open(path));
    size_t files = 0;
    // The walk is inside the timed span, so a slow pass over the loaded value would fail the test
    // too.
    manifest.ForEachFile([&files](const std::wstring& file) { files += file.size(); });
    EXPECT_LT(GetTickCount() - started, kQuickMs);
    EXPECT_EQ(c.error, manifest.load_error());
    if (c.error == tinyxml2::XML_SUCCESS) {
      EXPECT_EQ(std::vector<std::string>(), capture.LinesWithSource());
      // One "A" per reference.
      EXPECT_EQ(ManyReferences(c.reference).size() / strlen(c.reference), files);
    } else {
      EXPECT_EQ(std::vector<std::string>(
                    {"[ERROR:uninstall_manifest.cc] ErrorID = " + std::to_string(c.error)}),
                capture.LinesWithSource());
    }
  }
  DeleteFileW(path.c_str());
}

}  // namespace
