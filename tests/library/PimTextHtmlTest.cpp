/*
 * Checks how HTML is reduced to its plain text and how libxml2's errors reach the log. The first
 * tests pass markup through PimText_removeHtml and compare the result, its ownership and the
 * silence of the log on broken HTML. The others provoke errors with malformed XML, or hand
 * PimXmlError a record directly, and read back what was logged. A log capture must exist before
 * the parsing starts, since the checks read its records afterwards.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <thread>

#include "library/PimTextHtml.h"
#include "tests/support/PimLogCapture.h"
#include "tests/type/PimTextTestSupport.h"

namespace {

using pim::test::Held;
using pim::test::show;
using TextHtml = pim::test::TextTest;

TEST_F(TextHtml, PlainContentOfHtml) {
  // Tags vanish without leaving a separator, so two paragraphs give "ab". Entities are decoded to
  // UTF-8, where \xC3\xA9 is one accented letter, and the contents of style and script are
  // dropped. A missing text stays missing, while an empty one stays empty.
  struct Case {
    const char *html;
    const char *expected;  // nullptr: the missing text
  } cases[] = {
      {nullptr, nullptr},
      {"", ""},
      {"plain words", "plain words"},
      {"<b>1</b>.5", "1.5"},
      {"a &amp; b", "a & b"},
      {"&lt;", "<"},
      {"<style>p{}</style><p>x</p><script>y()</script>", "x"},
      {"<p>a</p><p>b</p>", "ab"},
      {"<p>unclosed <i>tags", "unclosed tags"},
      {"<code>&#0;</code>", ""},  // the summary of the empty text
      {"<div>caf\xC3\xA9 &eacute;</div>", "caf\xC3\xA9 \xC3\xA9"},
  };
  for (const auto &c : cases) {
    Held text(PimText_removeHtml(c.html));
    if (c.expected)
      EXPECT_EQ(show(text), c.expected) << show(c.html);
    else
      EXPECT_EQ(text, nullptr) << show(c.html);
  }
}

TEST_F(TextHtml, TextWithoutMarkupIsCopiedNotReturned) {
  Held plain(PimText_make("plain words"));
  Held copy(PimText_removeHtml(plain));
  EXPECT_NE(copy, plain);
  // A count of 1 shows that the source was not retained by the call either.
  EXPECT_EQ(PimHeap_getReferenceCount(plain), 1);
}

TEST_F(TextHtml, ParsesMarkupWithoutLoggingErrors) {
  PimLogCapture log;
  Held text(PimText_removeHtml("<p><b>broken</p></i>&bogus;"));
  EXPECT_EQ(log.count(), 0u);
  // Adds the text of each stray record to the failure, which the count alone would not show.
  for (auto &r : log.records()) ADD_FAILURE() << r.text;
}

// What libxml2 still reports reaches the log on any thread, without its trailing line feed.
TEST(PimXmlError, LogsLibxmlErrorsOnEveryThread) {
  auto parseBrokenXml = [] {
    const char broken[] = "<a>\n<b>";
    xmlDocPtr document = xmlReadMemory(broken, sizeof broken - 1, "broken.xml", nullptr, 0);
    // A failed parse returns null, which xmlFreeDoc accepts.
    xmlFreeDoc(document);
  };
  // libxml2 can keep its error handler per thread, so a handler set on the main thread alone might
  // not serve a new one. The join makes sure that the records are complete before they are read.
  for (bool onOtherThread : {false, true}) {
    PimLogCapture log;
    if (onOtherThread)
      std::thread(parseBrokenXml).join();
    else
      parseBrokenXml();
    ASSERT_GT(log.count(), 0u) << onOtherThread;
    for (const auto &record : log.records()) {
      EXPECT_EQ(record.message.rfind("Error: ", 0), 0u) << record.message;
      EXPECT_NE(record.message.find(" (line 2)"), std::string::npos) << record.message;
      EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message;
    }
  }
}

TEST(PimXmlError, LogsARecordAsGiven) {
  PimLogCapture log;
  xmlError error{};
  error.message = const_cast<char *>("Something went wrong\n");
  error.line = 7;
  PimXmlError(nullptr, &error);
  // A record without a message is still logged, with nothing between the prefix and the line
  // number, hence the two spaces in the expected text.
  error.message = nullptr;
  error.line = 0;
  PimXmlError(nullptr, &error);
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Error: Something went wrong (line 7)");
  EXPECT_EQ(records[1].message, "Error:  (line 0)");
}

TEST(PimTextHtml, ModuleDetails) {
  EXPECT_STREQ(PimTextHtml__moduleDetails,
               "{ \"title\" : \"PimTextHtml\", \"dependencies\" : [ \"xml2\", \"z\", \"PimText\" ] }");
}

}  // namespace
