#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/PimHeap.h"
#include "tests/type/PimTextTestSupport.h"
#include "type/PimText.h"
#include "type/list/PimList_PimText.h"

namespace {

using pim::test::Held;
using pim::test::show;
using pim::test::taken;
using pim::test::TextTest;

const char *const invalidUtf8 = "\xFF\xFE";

// --- making ---

TEST_F(TextTest, MakeCopiesBytesAndNoBytesGiveTheEmptyText) {
  Held made(PimText_make("héllo"));
  EXPECT_EQ(show(made), "héllo");
  EXPECT_EQ(PimHeap_getReferenceCount(made), 1);  // registered unheld, then held once here

  Held none(PimText_make(nullptr));
  ASSERT_NE(none.text, nullptr);
  EXPECT_EQ(show(none), "");

  Held invalid(PimText_make(invalidUtf8));
  EXPECT_EQ(show(invalid), invalidUtf8);  // stored unchecked
}

TEST_F(TextTest, MakeWithMaxLengthStopsAtTheLimitOrTheTerminator) {
  struct Case {
    const char *bytes;
    uint64_t max;
    const char *expected;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"ab", 100, "ab"},  // a short text is not read past its end
      {"abc", 0, ""},       {nullptr, 5, ""},  {"a\0b", 3, "a"},   {"abc", UINT64_MAX, "abc"},
      {"\xC3\xA9", 1, "\xC3"},  // the cut is by bytes
  };
  for (const auto &c : cases) EXPECT_EQ(show(Held(PimText_makeWithMaxLength(c.bytes, c.max))), c.expected) << c.max;

  // Exactly max bytes with no terminator within them, the last one readable.
  std::unique_ptr<char[]> unterminated(new char[4]{'w', 'x', 'y', 'z'});
  EXPECT_EQ(show(Held(PimText_makeWithMaxLength(unterminated.get(), 4))), "wxyz");
}

TEST_F(TextTest, MakeFromDataAcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string bytes;
    uint64_t size;
    const char *expected;  // nullptr: the missing text
  } cases[] = {
      {"ab", 2, "ab"},
      {std::string("ab\0cd", 5), 5, "ab"},
      {"\xC0\x80", 2, nullptr},           // overlong NUL
      {"\xED\xA0\x80", 3, nullptr},       // surrogate
      {"\xF4\x90\x80\x80", 4, nullptr},   // above U+10FFFF
      {"\x80", 1, nullptr},               // stray continuation byte
      {"\xE0\x9F\xBF", 3, nullptr},       // overlong three-byte form
      {"\xF5\x80\x80\x80", 4, nullptr},   // no such lead byte
      {"\xE2\x82", 2, "\xE2\x82"},        // cut short by the end of the scan
      {"\xE2\x82\xAC", 2, "\xE2\x82"},    // bytes at and beyond the size are not read
      {"\xE2\x82" "x", 3, nullptr},       // cut short by a byte that can't continue it
      {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
      {"", 0, nullptr},
  };
  for (const auto &c : cases) {
    Held text(PimText_makeFromData(c.bytes.data(), c.size));
    if (c.expected) EXPECT_EQ(show(text), c.expected) << testing::PrintToString(c.bytes);
    else EXPECT_EQ(text.text, nullptr) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(PimText_makeFromData(nullptr, 4), nullptr);
}

// --- value-type family ---

TEST_F(TextTest, JsonAndStringForms) {
  EXPECT_EQ(Held(PimText_makeFromString("\"a\\\"b\"")).str(), "a\"b");
  EXPECT_EQ(PimText_makeFromString("5"), nullptr);
  EXPECT_EQ(PimText_makeFromString("not json"), nullptr);
  EXPECT_EQ(PimText_makeFromString(nullptr), nullptr);
  EXPECT_EQ(PimText_makeFromJson(nullptr), nullptr);

  EXPECT_EQ(PimText_getJson(nullptr), nullptr);
  EXPECT_EQ(taken(PimText_getString(nullptr)), "null");
  Held text(PimText_make("say \"hi\""));
  EXPECT_EQ(taken(PimText_getString(text)), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(Held(PimText_makeFromString(taken(PimText_getString(text)).c_str())).str(), "say \"hi\"");
}

TEST_F(TextTest, Summaries) {
  std::string thousand(1024, 'x');
  struct Case {
    std::string text;
    bool missing;
    std::string expected;
  } cases[] = {
      {"", true, "<code>&#0;</code>"},
      {"", false, "<code>&#0;</code>"},
      {"a<b&c>", false, "<code>a&lt;b&amp;c></code>"},
      {"&lt;", false, "<code>&amp;lt;</code>"},
      {"\"q\"", false, "<code>\"q\"</code>"},
      {thousand, false, "<code>" + thousand + "</code>"},
      {thousand + "x", false, "<code>" + thousand + "\u2026</code>"},
      {invalidUtf8, false, std::string("<code>") + invalidUtf8 + "</code>"},
  };
  for (const auto &c : cases) {
    Held text(c.missing ? nullptr : PimText_make(c.text.c_str()));
    EXPECT_EQ(taken(PimText_getSummary(text)), c.expected) << c.text.substr(0, 20);
    if (text.text) {
      EXPECT_EQ(PimHeap_getReferenceCount(text), 1);  // the summary left the input alone
    }
  }
}

TEST_F(TextTest, ModuleDetailsParseAsJson) {
  json_object *details = json_tokener_parse(PimText__moduleDetails);
  // The dependency list ends with a comma, which json-c's parser tolerates.
  ASSERT_NE(details, nullptr);
  json_object *title = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Text");
  json_object_put(details);
  EXPECT_NE(std::string(PimText__moduleDetails).find("\"PimList_PimText\", ] }"), std::string::npos);
}

// --- queries ---

TEST_F(TextTest, LengthsCountUtf16UnitsAndBytes) {
  struct Case {
    const char *text;
    uint64_t length, bytes;
    bool empty;
  } cases[] = {
      {nullptr, 0, 0, true},      {"", 0, 0, true},          {"abc", 3, 3, false},
      {"é", 1, 2, false},         {"😀", 2, 4, false},        {invalidUtf8, 0, 2, false},
      {"e\u0301", 2, 3, false},
  };
  for (const auto &c : cases) {
    Held text(c.text ? PimText_make(c.text) : nullptr);
    EXPECT_EQ(PimText_length(text), c.length) << show(text);
    EXPECT_EQ(PimText_byteCount(text), c.bytes) << show(text);
    EXPECT_EQ(PimText_isEmpty(text), c.empty) << show(text);
    EXPECT_EQ(PimText_isPopulated(text), !c.empty) << show(text);
  }
}

// --- comparison ---

TEST_F(TextTest, EqualityFoldsCanonicalFormsAndWidthOnly) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"\u00E9", "e\u0301", true},       // precomposed and decomposed
      {"A", "\uFF21", true},             // full-width
      {"\uFF76", "\u30AB", true},        // half-width katakana
      {"\uFF76\uFF9E", "\u30AC", true},  // half-width with its voicing mark, and the composed form
      {"a", "A", false},
      {"e", "\u00E9", false},
      {"\uFB01", "fi", false},           // a ligature is not a width variant
      {nullptr, "", false},
      {nullptr, nullptr, true},
      {invalidUtf8, "\xFF\xFE", false},  // invalid bytes equal nothing but themselves
  };
  for (const auto &c : cases) {
    Held a(c.a ? PimText_make(c.a) : nullptr), b(c.b ? PimText_make(c.b) : nullptr);
    EXPECT_EQ(PimText_areEqual(a, b), c.equal) << show(a) << " = " << show(b);
    EXPECT_EQ(PimText_areEqual(b, a), c.equal) << show(b) << " = " << show(a);
  }
  Held invalid(PimText_make(invalidUtf8));
  EXPECT_TRUE(PimText_areEqual(invalid, invalid));
}

TEST_F(TextTest, OrderingPutsMissingTextsLast) {
  struct Case {
    const char *a, *b;
    bool less, lessIgnoringCase;
  } cases[] = {
      {"b", nullptr, true, true},     {nullptr, "b", false, false}, {nullptr, nullptr, false, false},
      {"B", "a", true, false},        {"a", "B", false, true},      {"a", "a", false, false},
      {"a", "ab", true, true},        {"", "a", true, true},        {"e\u0301", "\u00E9", false, false},
      {"\uFF21", "B", true, true},    {invalidUtf8, "a", false, false}, {"a", invalidUtf8, false, false},
      {"\uFFFD", "😀", true, true},   // by code point, not by UTF-16 unit
  };
  for (const auto &c : cases) {
    Held a(c.a ? PimText_make(c.a) : nullptr), b(c.b ? PimText_make(c.b) : nullptr);
    EXPECT_EQ(PimText_isLessThan(a, b), c.less) << show(a) << " < " << show(b);
    EXPECT_EQ(PimText_isLessThanCaseInsensitive(a, b), c.lessIgnoringCase) << show(a) << " < " << show(b);
  }
}

// --- text lists ---

TEST_F(TextTest, TextListsHoldTheirTextsAndSortThem) {
  PimList_PimText list = PimListCreate_PimText();
  PimList_PimText_retain(list);
  PimText b = PimText_make("b"), a = PimText_make("a");
  PimListAppendValue_PimText(list, b);
  PimListAppendValue_PimText(list, nullptr);
  PimListAppendValue_PimText(list, a);
  EXPECT_EQ(PimHeap_getReferenceCount(a), 1);

  EXPECT_EQ(taken(PimList_PimText_getString(list)), "[\"b\",null,\"a\"]");
  PimListSort_PimText(list);
  EXPECT_EQ(taken(PimList_PimText_getString(list)), "[\"a\",\"b\",null]");
  EXPECT_EQ(taken(PimList_PimText_getSummary(list)),
            "List containing 3 items: <ul><li><code>a</code></li><li><code>b</code></li>"
            "<li><code>&#0;</code></li></ul>");

  PimList_PimText back = PimList_PimText_makeFromString("[\"x\",null]");
  PimList_PimText_retain(back);
  ASSERT_EQ(PimListGetCount_PimText(back), 2u);
  EXPECT_EQ(PimListGetValue_PimText(back, 2), nullptr);
  PimList_PimText_release(back);

  PimListSetValue_PimText(list, a, 1, false);  // storing the text already there
  EXPECT_EQ(PimHeap_getReferenceCount(a), 1);
  PimList_PimText_release(list);
}

TEST_F(TextTest, RemovingDuplicateTextsKeepsOneReference) {
  PimList_PimText list = PimListCreate_PimText();
  PimList_PimText_retain(list);
  PimText first = PimText_make("\u00E9");
  PimListAppendValue_PimText(list, first);
  PimListAppendValue_PimText(list, PimText_make("e\u0301"));
  PimListAppendValue_PimText(list, PimText_make("\u00E9"));
  PimList_PimText unique = PimListRemoveDuplicates_PimText(list);
  PimList_PimText_retain(unique);
  ASSERT_EQ(PimListGetCount_PimText(unique), 1u);
  EXPECT_EQ(PimListGetValue_PimText(unique, 1), first);
  EXPECT_EQ(PimHeap_getReferenceCount(first), 2);
  PimList_PimText_release(unique);
  PimList_PimText_release(list);
}

}  // namespace
