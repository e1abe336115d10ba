/*
 * Runs the PimText functions over tables of inputs and compares the texts, counts and pointers
 * that come back, from making and JSON through editing, comparing, matching and searching to case
 * and lists. A new text arrives with no reference; Held takes one and drops it at the end of its
 * scope, and show turns a text into a string for comparing, with null as "(missing)". Positions
 * count UTF-16 units from 1. Three odd inputs recur, null, the empty text and invalid UTF-8, and
 * the functions often treat them differently from one another.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/support/PimLogCapture.h"
#include "tests/type/PimTextTestSupport.h"
#include "type/PimText.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimText.h"

namespace {

using pim::test::Held;
using pim::test::show;
using pim::test::taken;
using pim::test::TextTest;

// Neither byte can occur anywhere in UTF-8, so decoding fails at the very first one.
const char *const invalidUtf8 = "\xFF\xFE";

// --- making ---

TEST_F(TextTest, MakeCopiesBytesAndNoBytesGiveTheEmptyText) {
  Held made(PimText_make("héllo"));
  EXPECT_EQ(show(made), "héllo");
  EXPECT_EQ(PimHeap_getReferenceCount(made), 1);  // registered unheld, then held once here

  // Null bytes give a real text of length zero, not the missing text.
  Held none(PimText_make(nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(show(none), "");

  Held invalid(PimText_make(invalidUtf8));
  EXPECT_EQ(show(invalid), invalidUtf8);  // stored unchecked
}

// The result ends at max bytes or at the first NUL, whichever comes first. UINT64_MAX is a row
// because the limit plus one for a terminator would wrap to 0 if it were taken as the size to
// allocate.
TEST_F(TextTest, MakeWithMaxLengthStopsAtTheLimitOrTheTerminator) {
  struct Case {
    const char *bytes;
    uint64_t max;
    const char *expected;
  } cases[] = {
      {"abcdef", 3, "abc"},    {"abc", 3, "abc"}, {"ab", 100, "ab"},  // a short text is not read past its end
      {"abc", 0, ""},          {nullptr, 5, ""},  {"a\0b", 3, "a"},  {"abc", UINT64_MAX, "abc"},
      {"\xC3\xA9", 1, "\xC3"},  // the cut is by bytes
  };
  for (const auto &c : cases) EXPECT_EQ(show(Held(PimText_makeWithMaxLength(c.bytes, c.max))), c.expected) << c.max;

  // A short text in a block of its own, and a limit far beyond it: nothing past its end is read.
  std::unique_ptr<char[]> shortText(new char[3]{'a', 'b', 0});
  // The block is exactly three bytes, so a read of a fourth would leave it; a memory checker shows
  // that even where the comparison still passes.
  EXPECT_EQ(show(Held(PimText_makeWithMaxLength(shortText.get(), 100))), "ab");
  // Exactly max bytes with no terminator within them.
  std::unique_ptr<char[]> unterminated(new char[4]{'w', 'x', 'y', 'z'});
  // All four bytes are content, so the function has to add the terminator itself, and a plain
  // strlen on the input would run off the block.
  EXPECT_EQ(show(Held(PimText_makeWithMaxLength(unterminated.get(), 4))), "wxyz");
}

// A sequence cut off by the end of the data passes, but one broken by another byte fails: E2 82
// with size 2 is kept, while E2 82 followed by "x" with size 3 gives null. Size 0 also gives null,
// unlike PimText_makeWithMaxLength, where a maximum of 0 gives the empty text.
TEST_F(TextTest, MakeFromDataAcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string bytes;
    uint64_t size;
    const char *expected;  // nullptr: the missing text
  } cases[] = {
      {"ab", 2, "ab"},
      {std::string("ab\0cd", 5), 5, "ab"},
      {"\xC0\x80", 2, nullptr},          // overlong NUL
      {"\xED\xA0\x80", 3, nullptr},      // surrogate
      {"\xF4\x90\x80\x80", 4, nullptr},  // above U+10FFFF
      {"\x80", 1, nullptr},              // stray continuation byte
      {"\xE0\x9F\xBF", 3, nullptr},      // overlong three-byte form
      {"\xF5\x80\x80\x80", 4, nullptr},  // no such lead byte
      {"\xE2\x82", 2, "\xE2\x82"},       // cut short by the end of the scan
      {"\xE2\x82\xAC", 2, "\xE2\x82"},   // bytes at and beyond the size are not read
      {"\xE2\x82"
       "x",
       3, nullptr},  // cut short by a byte that can't continue it
      {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
      {"", 0, nullptr},
  };
  for (const auto &c : cases) {
    Held text(PimText_makeFromData(c.bytes.data(), c.size));
    if (c.expected)
      EXPECT_EQ(show(text), c.expected) << testing::PrintToString(c.bytes);
    else
      EXPECT_EQ(text, nullptr) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(PimText_makeFromData(nullptr, 4), nullptr);
}

TEST_F(TextTest, MakeFromOtherEncodings) {
  const char16_t utf16[] = {u'a', 0xD83D, 0xDE00, 0xD83D};  // a, an emoji, then a lone lead surrogate
  EXPECT_EQ(show(Held(PimText_makeFromUtf16(utf16, 3))), "a😀");
  // UTF-16 is repaired unit by unit: the fourth unit has no partner, so it alone becomes U+FFFD
  // and the text before it survives.
  EXPECT_EQ(show(Held(PimText_makeFromUtf16(utf16, 4))), "a😀\uFFFD");
  EXPECT_EQ(show(Held(PimText_makeFromUtf16(utf16, 0))), "");
  EXPECT_EQ(PimText_makeFromUtf16(nullptr, 0), nullptr);

  // UTF-32 is all or nothing. Two points convert, but a count of 3 takes in 0xD800 and loses the
  // two good ones as well. 0x110000 is one past the last code point and fails in the same way.
  const uint32_t points[] = {0x61, 0x1F600, 0xD800, 0x110000};
  EXPECT_EQ(show(Held(PimText_makeFromUtf32(points, 2))), "a😀");
  EXPECT_EQ(show(Held(PimText_makeFromUtf32(points, 3))), "");  // a surrogate isn't UTF-32
  EXPECT_EQ(show(Held(PimText_makeFromUtf32(points + 3, 1))), "");
  EXPECT_EQ(show(Held(PimText_makeFromUtf32(points, 0))), "");

  EXPECT_EQ(show(Held(PimText_makeFromMacRoman("caf\x8E \xA5 \xF0"))), "café • \uF8FF");
  EXPECT_EQ(show(Held(PimText_makeFromMacRoman(""))), "");
  EXPECT_EQ(PimText_makeFromMacRoman(nullptr), nullptr);
}

TEST_F(TextTest, Utf32ValuesOut) {
  struct Case {
    const char *text;
    std::vector<uint32_t> values;
  } cases[] = {
      {"a😀", {0x61, 0x1F600}}, {"é", {0xE9}}, {"", {}}, {invalidUtf8, {}}, {nullptr, {}},
  };
  for (const auto &c : cases) {
    Held text(c.text ? PimText_make(c.text) : nullptr);
    // Starts at 99 so that the expected 0 for empty, invalid and missing texts proves the count
    // was written.
    uint64_t count = 99;
    // The caller owns the array and frees it with free; unique_ptr skips the deleter when the
    // result is null.
    std::unique_ptr<uint32_t, decltype(&std::free)> values(PimText_getUtf32Values(text, &count), &std::free);
    EXPECT_EQ(count, c.values.size()) << show(text);
    if (c.values.empty()) {
      EXPECT_EQ(values.get(), nullptr);
      continue;
    }
    ASSERT_NE(values.get(), nullptr);
    EXPECT_EQ(std::vector<uint32_t>(values.get(), values.get() + count), c.values);
  }
}

// --- value-type family ---

TEST_F(TextTest, JsonAndStringForms) {
  // The argument is JSON source, so a text needs its own quotes inside the literal; a valid value
  // of another type, such as 5, gives null just as broken JSON does.
  EXPECT_EQ(show(Held(PimText_makeFromString("\"a\\\"b\""))), "a\"b");
  EXPECT_EQ(PimText_makeFromString("5"), nullptr);
  EXPECT_EQ(PimText_makeFromString("not json"), nullptr);
  EXPECT_EQ(PimText_makeFromString(nullptr), nullptr);
  EXPECT_EQ(PimText_makeFromJson(nullptr), nullptr);

  EXPECT_EQ(PimText_getJson(nullptr), nullptr);
  EXPECT_EQ(taken(PimText_getString(nullptr)), "null");
  Held text(PimText_make("say \"hi\""));
  EXPECT_EQ(taken(PimText_getString(text)), "\"say \\\"hi\\\"\"");
  // Writing and then parsing must undo the escaping exactly, or a text with quotes would change on
  // each trip.
  EXPECT_EQ(show(Held(PimText_makeFromString(taken(PimText_getString(text)).c_str()))), "say \"hi\"");
}

// Up to 1024 characters are kept: 1024 come back whole, and 1025 are cut to 1024 plus an ellipsis.
// The ampersand has to be escaped before "<", or the "&lt;" made from "<" would turn into
// "&amp;lt;". A missing text and an empty one give the same summary.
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
    if (text) {
      EXPECT_EQ(PimHeap_getReferenceCount(text), 1);  // the summary left the input alone
    }
  }
}

TEST_F(TextTest, ModuleDetailsParseAsJson) {
  json_object *details = json_tokener_parse(PimText__moduleDetails);
  // The dependency list ends with a comma, which json-c's parser tolerates.
  ASSERT_NE(details, nullptr);
  // The lookup lends title without adding a reference; it belongs to details, so the single put
  // below frees both and has to come after the last use of title.
  json_object *title = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Text");
  json_object_put(details);
  // The raw string is searched too, since the comma is lost once the list is parsed.
  EXPECT_NE(std::string(PimText__moduleDetails).find("\"PimList_PimText\", ] }"), std::string::npos);
}

// --- queries ---

TEST_F(TextTest, LengthsCountUtf16UnitsAndBytes) {
  struct Case {
    const char *text;
    uint64_t length, bytes;
    bool empty;
  } cases[] = {
      {nullptr, 0, 0, true}, {"", 0, 0, true},           {"abc", 3, 3, false},     {"é", 1, 2, false},
      {"😀", 2, 4, false},    {invalidUtf8, 0, 2, false}, {"e\u0301", 2, 3, false},
  };
  // Emptiness goes by bytes, not by length: the invalid text has length 0 but two bytes, so it
  // counts as populated. A length of 0 therefore doesn't prove that a text is empty.
  for (const auto &c : cases) {
    Held text(c.text ? PimText_make(c.text) : nullptr);
    EXPECT_EQ(PimText_length(text), c.length) << show(text);
    EXPECT_EQ(PimText_byteCount(text), c.bytes) << show(text);
    EXPECT_EQ(PimText_isEmpty(text), c.empty) << show(text);
    EXPECT_EQ(PimText_isPopulated(text), !c.empty) << show(text);
  }
}

// --- editing ---

// A list of texts made from the entries (nullptr: the missing text), held for the scope.
struct TextList {
  pim::Held<PimList_PimText> list{PimListCreate_PimText()};
  explicit TextList(std::initializer_list<const char *> items) {
    // A fresh text has no holder, so the list's reference is its only one and the text goes when
    // the list does. With no items the loop adds nothing, and TextList{} is an empty list, not a
    // null one.
    for (const char *item : items) PimListAppendValue_PimText(list, item ? PimText_make(item) : nullptr);
  }
};

// The range runs from start to start + length - 1 and is clipped to the text, not shifted into it.
// On "hello", (0, 3) covers 0 to 2, of which 1 and 2 exist, giving "he"; (-5, 3) covers -5 to -3
// and gives the empty text. In "a😀b" the emoji fills units 2 and 3, so starting at 3 keeps half a
// pair, which turns into U+FFFD.
TEST_F(TextTest, Substrings) {
  struct Case {
    const char *text;
    int32_t start, length;
    const char *expected;
  } cases[] = {
      {"hello", 0, 3, "he"},
      {"hello", -2, 5, "he"},
      {"hello", 4, 10, "lo"},
      {"hello", 5, 1, "o"},
      {"hello", 6, 1, ""},
      {"hello", 2, -1, ""},
      {"hello", 2, 0, ""},
      {"hello", 1, 5, "hello"},
      {"hello", -5, 3, ""},
      {nullptr, 1, 1, ""},
      {invalidUtf8, 1, 2, ""},
      {"", 0, 5, ""},
      {"a😀b", 2, 2, "😀"},
      {"a😀b", 3, 2, "\uFFFDb"},
      {"a😀b", 1, 2, "a\uFFFD"},         // cuts through a pair
      {"hello", 2, INT32_MAX, "ello"},  // start + length - 1 leaves 32 bits
      {"hello", INT32_MIN, INT32_MAX, ""},
      {"hello", INT32_MAX, INT32_MAX, ""},
  };
  // The text goes in as a bare, unregistered literal. That relies on the function returning a new
  // text, since Held would otherwise count references on the literal itself.
  for (const auto &c : cases)
    EXPECT_EQ(show(Held(PimText_substring(c.text, c.start, c.length))), c.expected)
        << show(c.text) << " (" << c.start << ", " << c.length << ")";
}

TEST_F(TextTest, AppendSkipsMissingAndInvalidTexts) {
  Held a(PimText_make("a")), b(PimText_make("b")), invalid(PimText_make(invalidUtf8));
  PimText texts[] = {a, nullptr, invalid, b};
  EXPECT_EQ(show(Held(PimText_append(texts, 4))), "ab");
  // A count of 0 gives null, while a list whose texts are all skipped gives the empty text, as the
  // next case shows.
  EXPECT_EQ(PimText_append(texts, 0), nullptr);
  PimText nothing[] = {nullptr, invalid};
  EXPECT_EQ(show(Held(PimText_append(nothing, 2))), "");

  Held one(PimText_append(texts, 1));
  EXPECT_NE(one, a);  // always a new text
}

// With includeEmptyParts a missing item counts as an empty part, so "a", null, "b" gives "a,,b".
// Without it empty parts go before joining, and if none are left the result is null rather than
// the empty text. A missing or invalid separator joins the parts with nothing between them.
TEST_F(TextTest, AppendWithSeparator) {
  struct Case {
    TextList items;
    const char *separator;
    bool includeEmptyParts;
    const char *expected;  // nullptr: the missing text
  };
  Case cases[] = {
      {TextList{"a", "", "b"}, ",", false, "a,b"},
      {TextList{"a", "", "b"}, ",", true, "a,,b"},
      {TextList{"a", nullptr, "b"}, ",", true, "a,,b"},
      {TextList{"a", nullptr, "b"}, ",", false, "a,b"},
      {TextList{"", ""}, ",", false, nullptr},
      {TextList{"", ""}, ",", true, ","},
      {TextList{}, ",", true, nullptr},
      {TextList{"a", "b"}, nullptr, false, "ab"},
      {TextList{"a", "b"}, invalidUtf8, false, "ab"},
      {TextList{"a"}, ", ", true, "a"},
  };
  // A null expectation is compared as the word that show gives for null, because a std::string
  // can't be compared with a null char pointer.
  for (const auto &c : cases)
    EXPECT_EQ(show(Held(PimText_appendWithSeparator(c.items.list, c.separator, c.includeEmptyParts))),
              c.expected ? c.expected : "(missing)")
        << c.includeEmptyParts;
  EXPECT_EQ(PimText_appendWithSeparator(nullptr, ",", true), nullptr);
}

// The new text goes in before the unit at position, which is held between 1 and length + 1: for
// "abc", 3 gives "abXc" and 99 acts as 4, giving "abcX". An invalid text on either side counts as
// empty. No row has a null text or insertion, because those calls return an input itself, which
// the next test covers.
TEST_F(TextTest, Insert) {
  struct Case {
    const char *text;
    int32_t position;
    const char *inserted;
    const char *expected;
  } cases[] = {
      {"abc", 0, "X", "Xabc"},         {"abc", 1, "X", "Xabc"},        {"abc", 3, "X", "abXc"},
      {"abc", 4, "X", "abcX"},         {"abc", 99, "X", "abcX"},       {"abc", -7, "X", "Xabc"},
      {"abc", INT32_MAX, "X", "abcX"}, {invalidUtf8, 2, "X", "X"},     {invalidUtf8, 0, "X", "X"},
      {"abc", 2, invalidUtf8, "abc"},  {"😀", 2, "X", "\uFFFDX\uFFFD"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(show(Held(PimText_insert(c.text, c.position, c.inserted))), c.expected)
        << show(c.text) << " at " << c.position;
}

// The texts that an operation may hand back as its own result: a caller that releases
// results must not release them a second time.
TEST_F(TextTest, OperationsThatReturnAnInputItself) {
  Held text(PimText_make("abc")), x(PimText_make("X")), invalid(PimText_make(invalidUtf8));
  EXPECT_EQ(PimText_insert(nullptr, 1, x), x);
  EXPECT_EQ(PimText_insert(text, 1, nullptr), text);
  EXPECT_EQ(PimText_insert(nullptr, 1, nullptr), nullptr);
  // "abc" is exactly 3 units long, so nothing has to be cut and no copy is made. The invalid text
  // below has length 0 and so fits even a maximum of 0.
  EXPECT_EQ(PimText_truncateWithEllipsis(text, 3, 1), text);
  EXPECT_EQ(PimText_truncateWithEllipsis(text, -1, 1), text);  // a negative maximum never cuts
  EXPECT_EQ(PimText_truncateWithEllipsis(invalid, 0, 1), invalid);
  EXPECT_EQ(PimText_replace(text, nullptr, x), text);
  EXPECT_EQ(PimText_replace(nullptr, x, x), nullptr);
  EXPECT_EQ(PimText_replace(text, invalid, x), text);
  EXPECT_EQ(PimText_replace(text, x, invalid), text);
  // Each count is still the one taken by Held, so handing an input back adds no reference; a
  // caller that keeps such a result must retain it.
  for (PimText held : {text.get(), x.get(), invalid.get()}) EXPECT_EQ(PimHeap_getReferenceCount(held), 1);
}

// The range is clipped as in PimText_substring: (0, 2) on "abcdef" covers 0 and 1 and removes just
// "a", while (-1, 2) ends at 0 and removes nothing. Invalid bytes are copied whole here, where
// PimText_substring gives the empty text.
TEST_F(TextTest, RemoveAt) {
  struct Case {
    const char *text;
    int32_t start, length;
    const char *expected;
  } cases[] = {
      {"abcdef", 2, 3, "aef"},
      {"abcdef", 0, 2, "bcdef"},
      {"abc", 4, 1, "abc"},
      {"abc", 2, 0, "abc"},
      {"abc", 2, 99, "a"},
      {"abc", -1, 2, "abc"},
      {"abc", 3, 1, "ab"},
      {nullptr, 1, 1, ""},
      {invalidUtf8, 1, 1, invalidUtf8},  // a copy of such bytes, unchanged
      {"abc", 2, INT32_MAX, "a"},        // start + length leaves 32 bits
      {"abc", INT32_MIN, INT32_MAX, "abc"},
      {"a😀", 2, 1, "a\uFFFD"},
  };
  for (const auto &c : cases) {
    Held removed(PimText_removeAt(c.text, c.start, c.length));
    EXPECT_EQ(show(removed), c.expected) << show(c.text) << " (" << c.start << ", " << c.length << ")";
    // Pointers are compared because the contents can be equal: a removal that takes nothing out
    // still has to return a new text.
    EXPECT_NE(removed, c.text);
  }
}

// Matches are taken from left to right without overlap, so "aaa" with "aa" to "b" gives "ba".
// Composed and decomposed forms match each other, but a full-width letter doesn't match its plain
// one, although PimText_areEqual treats those as equal. An empty find gives a copy; a null find
// returns the text itself, as tested above.
TEST_F(TextTest, Replace) {
  struct Case {
    const char *text, *find, *replacement, *expected;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"a-b-c", "-", nullptr, "abc"},  // a missing replacement removes
      {"aaaa", "aa", "b", "bb"},       // without overlaps
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"caf\u00E9!", "e\u0301", "E", "cafE!"},  // a precomposed character and its decomposition
      {"cafe\u0301!", "\u00E9", "E", "cafE!"},
      {"cafe\u0301", "e", "E", "cafe\u0301"},  // not inside a character
      {"A", "\uFF21", "x", "A"},               // width counts here
      {invalidUtf8, "a", "b", ""},
      {"a😀b😀", "😀", "-", "a-b-"},
  };
  for (const auto &c : cases) {
    Held text(PimText_make(c.text));
    Held replaced(PimText_replace(text, c.find, c.replacement));
    EXPECT_EQ(show(replaced), c.expected) << c.text << " / " << c.find;
    EXPECT_NE(replaced, text);
  }
}

TEST_F(TextTest, Split) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char *text, *separator;
    bool includeEmptyParts;
    Parts expected;
  } cases[] = {
      {"a,b,", ",", true, {"a", "b", ""}},
      {"a,b,", ",", false, {"a", "b"}},
      {",a", ",", true, {"", "a"}},
      {",a", ",", false, {"a"}},
      {",", ",", true, {"", ""}},
      {",", ",", false, {}},
      {"abc", "", false, {"a", "b", "c"}},
      {"", ",", true, {}},
      {"a,,b", ",", true, {"a", "", "b"}},
      {"a--b", "--", false, {"a", "b"}},
      {"aXb", "x", false, {"aXb"}},            // literal: case counts
      {"😀", "", false, {"\uFFFD", "\uFFFD"}},  // unit by unit
  };
  for (const auto &c : cases) {
    uint64_t count = 99;
    // The array and the texts in it are owned separately: free releases the array alone, and each
    // text has no reference until the Held in the loop takes it up and drops it.
    std::unique_ptr<PimText, decltype(&std::free)> parts(
        PimText_split(c.text, c.separator, c.includeEmptyParts, &count), &std::free);
    // A split with no parts, such as "," without empty parts, still returns an array, with a count
    // of 0. Null marks a missing or invalid argument, not an empty result.
    ASSERT_NE(parts.get(), nullptr) << c.text;
    Parts got;
    for (uint64_t i = 0; i < count; ++i) got.push_back(show(Held(parts.get()[i])));
    EXPECT_EQ(got, c.expected) << c.text << " at '" << c.separator << "' " << c.includeEmptyParts;
  }
  for (auto [text, separator] :
       {std::pair<PimText, PimText>{nullptr, ","}, {"a", nullptr}, {invalidUtf8, ","}, {"a", invalidUtf8}}) {
    // After a null result the count keeps its old value, so a caller must test the pointer first.
    // PimText_getUtf32Values differs: it writes 0.
    uint64_t count = 99;
    EXPECT_EQ(PimText_split(text, separator, true, &count), nullptr);
    EXPECT_EQ(count, 99u);  // not written
  }
}

// A text of white space alone becomes the empty text, while null stays null.
TEST_F(TextTest, TrimRemovesAsciiWhiteSpaceOnly) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"  a b \n", "a b"},
      {"   ", ""},
      {"", ""},
      {"\t\v\f\rx\r", "x"},
      {"\u00A0a", "\u00A0a"},  // a no-break space stays
      {"x", "x"},
      {nullptr, nullptr},
  };
  for (const auto &c : cases)
    EXPECT_EQ(show(Held(PimText_trim(c.text))), c.expected ? c.expected : "(missing)") << show(c.text);
}

// The maximum counts UTF-16 units and leaves out the ellipsis, so "abcdef" cut to 3 has four
// units. Where 1 keeps the beginning and 0 keeps the end. "a😀" is three units long, so a maximum
// of 2 splits the pair and leaves U+FFFD before the ellipsis.
TEST_F(TextTest, TruncateWithEllipsis) {
  struct Case {
    const char *text;
    int32_t max, where;
    const char *expected;
  } cases[] = {
      {"abcdef", 3, 1, "abc\u2026"}, {"abcdef", 3, 0, "\u2026def"}, {"abcdef", 0, 1, "\u2026"},
      {nullptr, 3, 1, ""},           {"a😀", 2, 1, "a\uFFFD\u2026"}, {"😀a", 2, 0, "\u2026\uFFFDa"},
  };
  for (const auto &c : cases) {
    Held text(c.text ? PimText_make(c.text) : nullptr);
    Held cut(PimText_truncateWithEllipsis(text, c.max, c.where));
    EXPECT_EQ(show(cut), c.expected) << show(c.text) << " " << c.max << " " << c.where;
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
      {"\uFB01", "fi", false},     // a ligature is not a width variant
      {"\uFFE3", "\u00AF", true},  // full-width macron: one step to its normal form, no further
      {"\uFFE3", " \u0304", false},
      {nullptr, "", false},
      {nullptr, nullptr, true},
      {invalidUtf8, "\xFF\xFE", false},  // invalid bytes equal nothing but themselves
  };
  for (const auto &c : cases) {
    Held a(c.a ? PimText_make(c.a) : nullptr), b(c.b ? PimText_make(c.b) : nullptr);
    EXPECT_EQ(PimText_areEqual(a, b), c.equal) << show(a) << " = " << show(b);
    // Run both ways round, so that folding just one of the two sides would show up as a failure.
    EXPECT_EQ(PimText_areEqual(b, a), c.equal) << show(b) << " = " << show(a);
  }
  // It is the pointer that makes these equal: the last row above holds the same bytes in two
  // separate texts and expects false.
  Held invalid(PimText_make(invalidUtf8));
  EXPECT_TRUE(PimText_areEqual(invalid, invalid));
}

// An invalid text is less than nothing, and nothing here is less than it, so neither order holds
// against "a". Width is folded before comparing; otherwise U+FF21 would come after "B". U+FFFD
// comes before the emoji by code point, but by UTF-16 unit the emoji's lead 0xD83D would come
// first.
TEST_F(TextTest, OrderingPutsMissingTextsLast) {
  struct Case {
    const char *a, *b;
    bool less, lessIgnoringCase;
  } cases[] = {
      {"b", nullptr, true, true},
      {nullptr, "b", false, false},
      {nullptr, nullptr, false, false},
      {"B", "a", true, false},
      {"a", "B", false, true},
      {"a", "a", false, false},
      {"a", "ab", true, true},
      {"", "a", true, true},
      {"e\u0301", "\u00E9", false, false},
      {"\uFF21", "B", true, true},
      {invalidUtf8, "a", false, false},
      {"a", invalidUtf8, false, false},
      {"\uFFFD", "😀", true, true},  // by code point, not by UTF-16 unit
  };
  for (const auto &c : cases) {
    Held a(c.a ? PimText_make(c.a) : nullptr), b(c.b ? PimText_make(c.b) : nullptr);
    EXPECT_EQ(PimText_isLessThan(a, b), c.less) << show(a) << " < " << show(b);
    EXPECT_EQ(PimText_isLessThanCaseInsensitive(a, b), c.lessIgnoringCase) << show(a) << " < " << show(b);
  }
}

// A missing text reads as 0 here, above "-1" and below "1", so it isn't put last as
// PimText_isLessThan does. NaN is false in both directions, as in any floating-point comparison,
// and "2.5" and "2.50" are the same number.
TEST_F(TextTest, NumericOrdering) {
  struct Case {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"9", "10", true},       {"10", "9", false},      {nullptr, "1", true},
      {"-1", nullptr, true},   {"abc", "1", true},  // no number reads as 0
      {"\"nan\"", "1", false}, {"1", "\"nan\"", false}, {"2.5", "2.50", false},
  };
  for (const auto &c : cases) EXPECT_EQ(PimText_isLessThanNumeric(c.a, c.b), c.less) << show(c.a) << " < " << show(c.b);
}

// --- matching ---

struct MatchCase {
  const char *text, *pattern;
  // As the tables below use it: 0 equals, 1 contains, 2 begins with, 3 ends with, 4 wildcards, 5
  // regular expression. Values outside that range, tried with 6 and -1, match nothing, not even
  // equal texts.
  int32_t mode;
  bool caseSensitive, matches;
};

void expectMatches(const std::vector<MatchCase> &cases) {
  for (const auto &c : cases) {
    // Text and pattern are made separately even when a row repeats the same bytes, so the invalid
    // pair in mode 0 is two different texts and doesn't match.
    Held text(c.text ? PimText_make(c.text) : nullptr), pattern(c.pattern ? PimText_make(c.pattern) : nullptr);
    EXPECT_EQ(PimText_compare(text, pattern, {c.mode, c.caseSensitive}), c.matches)
        << show(c.text) << " ~ " << show(c.pattern) << " mode " << c.mode << (c.caseSensitive ? "" : " ignoring case");
  }
}

TEST_F(TextTest, MatchEqualsContainsBeginsEnds) {
  expectMatches({
      {"abc", "abc", 0, true, true},
      {"abc", "ABC", 0, true, false},
      {"abc", "ABC", 0, false, true},
      {"\u00C9", "e\u0301", 0, false, true},
      {nullptr, nullptr, 0, true, true},
      {nullptr, "", 0, true, false},
      {"hello", "ell", 1, true, true},
      {"hello", "ELL", 1, false, true},
      {nullptr, "", 1, true, true},
      {nullptr, nullptr, 1, true, true},
      {"hello", "x", 1, true, false},
      {nullptr, "a", 1, true, false},
      {"ab", "abc", 2, true, false},
      {"abc", "ab", 2, true, true},
      {"abc", "", 2, true, true},
      {"abc", "AB", 2, false, true},
      {"hello", "lo", 3, true, true},
      {"hello", "LO", 3, true, false},
      {"lo", "hello", 3, true, false},
      {"hello", "hello", 3, true, true},
      {nullptr, "a", 3, true, false},
      {"x\u00E9", "e\u0301", 3, true, false},  // exactly as many units as the pattern
      {invalidUtf8, "a", 1, true, false},
      {invalidUtf8, invalidUtf8, 0, true, false},
      {invalidUtf8, "", 0, false, true},  // lower-cases as the empty text
      {"abc", "abc", 6, true, false},
      {"abc", "abc", -1, true, false},
  });
}

// The special treatment that shells give file names is off: "*" matches across a slash and also
// takes a leading dot. A backslash makes the next character literal, so "a\*" matches "a*" but not
// "ab".
TEST_F(TextTest, MatchWildcards) {
  expectMatches({
      {"hello", "h*o", 4, true, true},
      {"h/o", "h*o", 4, true, true},
      {".x", "*x", 4, true, true},
      {"hello", "h?llo", 4, true, true},
      {"hello", "H*", 4, true, false},
      {"hello", "H*", 4, false, true},
      {"a*", "a\\*", 4, true, true},
      {"ab", "a\\*", 4, true, false},
      {"b", "[a-c]", 4, true, true},
      {"é", "?", 4, true, true},         // a character, not a byte
      {"hello", "ell", 4, true, false},  // the whole text
      {"", "", 4, true, true},
      {nullptr, "", 4, true, true},
      {"a", "", 4, true, false},
      {nullptr, "*", 4, true, true},
      {nullptr, "?", 4, true, false},  // a missing text as the empty text
  });
}

// A pattern may match anywhere in the text unless it is anchored, but the empty pattern matches
// just an empty or missing text. Lower-casing a whole pattern would turn \S\s\S into \s\s\s, which
// needs three white-space characters and would fail on "a b".
TEST_F(TextTest, MatchRegularExpressions) {
  expectMatches({
      {"hello", "ell", 5, true, true},
      {"hello", "^ell", 5, true, false},
      {"help", "HEL", 5, false, true},
      {"help", "HEL", 5, true, false},
      {"HELP", "[a-z]+", 5, false, true},
      {"ab12", "^[a-z]+[0-9]+$", 5, true, true},
      {"a b", "\\S\\s\\S", 5, false, true},  // escapes keep their case when case is ignored
      {"ab", "\\S\\s\\S", 5, false, false},
      {"a-b", "\\W", 5, false, true},
      {"ab", "\\W", 5, false, false},
      {"\u00C9T\u00C9", "\u00E9t\u00E9", 5, false, true},
      {"", "", 5, true, true},
      {nullptr, "", 5, true, true},
      {"a", "", 5, true, false},
      {nullptr, "^$", 5, true, true},
      {nullptr, "a", 5, true, false},
  });
}

TEST_F(TextTest, RegularExpressionsThatDontCompileAreLogged) {
  PimLogCapture log;
  EXPECT_FALSE(PimText_compare("(", "(", {5, true}));
  auto records = log.records();
  // Stops the test here if nothing was logged, since records[0] below would not exist.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message.rfind("Error compiling regular expression: ", 0), 0u) << records[0].message;
  // Something must follow the prefix, so that the log gives a reason and not just the fact of the
  // failure.
  EXPECT_GT(records[0].message.size(), std::string("Error compiling regular expression: ").size());
}

// The locale that matching needs is put in force for the match only.
TEST_F(TextTest, MatchingLeavesTheThreadsLocaleAlone) {
  // A zero argument asks for the thread's current locale without changing it.
  locale_t before = uselocale(static_cast<locale_t>(0));
  EXPECT_TRUE(PimText_compare("hello", "h*", {4, true}));
  EXPECT_TRUE(PimText_compare("hello", "h.*", {5, true}));
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);

  // In the "C" locale "é" is two separate bytes, so matching it with one "?" shows that the match
  // brings in a locale of its own.
  locale_t own = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(own, static_cast<locale_t>(0));
  uselocale(own);
  EXPECT_TRUE(PimText_compare("é", "?", {4, true}));
  // One call does two jobs: it puts the first locale back and returns the one it replaced. It has
  // to come before freelocale, because a locale still in use must not be freed.
  EXPECT_EQ(uselocale(before), own);  // still the caller's, and still alive
  freelocale(own);
}

// --- search ---

TEST_F(TextTest, Search) {
  // Results are positions from 1, with 0 for not found, and a start of 0 acts as 1. Matches may
  // overlap, unlike in PimText_replace: "aa" is in "aaa" at 1 and 2. An empty or null pattern is
  // found first at 1 and last at length + 1, so at 4 in "abc". The list is null for such a pattern
  // or when the text has fewer units than the pattern, and empty when a search simply finds
  // nothing.
  struct Case {
    const char *text, *pattern;
    uint64_t start, first, last;
    std::vector<PimInteger> all;  // {-1}: the missing list
  } cases[] = {
      {"abcabc", "bc", 3, 5, 5, {2, 5}},
      {"abcabc", "bc", 1, 2, 5, {2, 5}},
      {"abcabc", "bc", 6, 0, 5, {2, 5}},
      {"aaa", "aa", 1, 1, 2, {1, 2}},
      {"abc", nullptr, 1, 1, 4, {-1}},
      {"abc", "", 9, 1, 4, {-1}},
      {nullptr, nullptr, 1, 1, 1, {-1}},
      {nullptr, "a", 1, 0, 0, {-1}},
      {"ab", "abc", 1, 0, 0, {-1}},
      {"abc", "x", 1, 0, 0, {}},
      {"", "a", 1, 0, 0, {-1}},
      {"abc", "abc", 0, 1, 1, {1}},
      {"x\u00E9y", "e\u0301", 1, 0, 0, {}},  // the window is as long as the pattern
      {"\u00E9\u00E9", "\u00E9", 1, 1, 2, {1, 2}},
      {"a\uFF21A", "A", 1, 2, 3, {2, 3}},
      {"😀😀", "😀", 2, 3, 3, {1, 3}},
      {invalidUtf8, "a", 1, 0, 0, {-1}},
      {"abc", invalidUtf8, 1, 0, 0, {}},
      {invalidUtf8, "", 1, 1, 1, {-1}},
  };
  for (const auto &c : cases) {
    Held text(c.text ? PimText_make(c.text) : nullptr), pattern(c.pattern ? PimText_make(c.pattern) : nullptr);
    EXPECT_EQ(PimText_findFirstOccurrence(text, pattern, c.start), c.first) << show(text) << " / " << show(pattern);
    EXPECT_EQ(PimText_findLastOccurrence(text, pattern), c.last) << show(text) << " / " << show(pattern);
    PimList_PimInteger all = PimText_findOccurrences(text, pattern);
    // No position can be -1, so this value can't be mistaken for a real result. The null case has
    // to leave the loop before the list is retained and read.
    if (c.all == std::vector<PimInteger>{-1}) {
      EXPECT_EQ(all, nullptr) << show(text) << " / " << show(pattern);
      continue;
    }
    ASSERT_NE(all, nullptr) << show(text) << " / " << show(pattern);
    PimList_PimInteger_retain(all);
    // The positions are copied out before the release below, which drops the list's one reference
    // and its data with it.
    std::vector<PimInteger> got(PimListGetData_PimInteger(all),
                                PimListGetData_PimInteger(all) + PimListGetCount_PimInteger(all));
    EXPECT_EQ(got, c.all) << show(text) << " / " << show(pattern);
    PimList_PimInteger_release(all);
  }
}

// --- case ---

TEST_F(TextTest, ChangeCase) {
  // Sentence case lower-cases the rest and capitalises a sentence's first character if it is a
  // letter, so "1 apple." and "(two)" stay as they are. One character may become two: the first ß
  // turns into "Ss", and U+0130 lower-cases to "i" plus U+0307, which moves every later sentence
  // start by one unit. A case value outside the enum gives an unchanged copy.
  struct Case {
    const char *text;
    PimTextCase textCase;
    const char *expected;
  } cases[] = {
      {"HeLLo", PimTextCase_LowercaseAll, "hello"},
      {"\u00C9T\u00C9", PimTextCase_LowercaseAll, "\u00E9t\u00E9"},
      {"stra\u00DFe", PimTextCase_UppercaseAll, "STRASSE"},
      {"hello wORLD", PimTextCase_UppercaseFirstLetterWord, "Hello World"},
      {"HELLO. HOW ARE YOU? fine.", PimTextCase_UppercaseFirstLetterSentence, "Hello. How are you? Fine."},
      {"1 apple. (two) pears.", PimTextCase_UppercaseFirstLetterSentence, "1 apple. (two) pears."},
      {"\u00E9T\u00C9. \u00E9T\u00C9.", PimTextCase_UppercaseFirstLetterSentence, "\u00C9t\u00E9. \u00C9t\u00E9."},
      // A length-changing mapping before a sentence start must not shift the capital.
      {"STRASSE \u00DF. NEXT ONE.", PimTextCase_UppercaseFirstLetterSentence, "Strasse \u00DF. Next one."},
      {"\u00DF\u00DF. ok. \u00DF!", PimTextCase_UppercaseFirstLetterSentence, "Ss\u00DF. Ok. Ss!"},
      {"\u0130I. ii.", PimTextCase_UppercaseFirstLetterSentence, "I\u0307i. Ii."},
      {"MiXeD", static_cast<PimTextCase>(9), "MiXeD"},
      {"", PimTextCase_UppercaseAll, ""},
      {invalidUtf8, PimTextCase_UppercaseAll, ""},
      {invalidUtf8, PimTextCase_LowercaseAll, ""},
  };
  for (const auto &c : cases) {
    Held text(PimText_make(c.text));
    Held changed(PimText_changeCase(text, c.textCase));
    EXPECT_EQ(show(changed), c.expected) << c.text << " " << c.textCase;
    EXPECT_NE(changed, text);
  }
  // Null stays null, whereas an invalid text changes to the empty text.
  EXPECT_EQ(PimText_changeCase(nullptr, PimTextCase_UppercaseAll), nullptr);
}

// --- text lists ---

TEST_F(TextTest, TextListsHoldTheirTextsAndSortThem) {
  PimList_PimText list = PimListCreate_PimText();
  PimList_PimText_retain(list);
  PimText b = PimText_make("b"), a = PimText_make("a");
  PimListAppendValue_PimText(list, b);
  PimListAppendValue_PimText(list, nullptr);
  PimListAppendValue_PimText(list, a);
  // The list's reference is the only one, so a and b must not be used after the list is released.
  EXPECT_EQ(PimHeap_getReferenceCount(a), 1);

  EXPECT_EQ(taken(PimList_PimText_getString(list)), "[\"b\",null,\"a\"]");
  // Sorting puts the null entry last, as PimText_isLessThan does.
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

  // After the sort, a is at position 1, so it replaces itself. If the old text were released
  // before the new one was retained, the count would reach 0 in between and a would be freed while
  // being stored.
  PimListSetValue_PimText(list, a, 1, false);  // storing the text already there
  EXPECT_EQ(PimHeap_getReferenceCount(a), 1);
  PimList_PimText_release(list);
}

// The three entries are equal under PimText_areEqual although the second has other bytes. The
// first one is kept as the same pointer, not as a copy.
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
  // One reference comes from each list, so first outlives the release of unique and goes with the
  // original list.
  EXPECT_EQ(PimHeap_getReferenceCount(first), 2);
  PimList_PimText_release(unique);
  PimList_PimText_release(list);
}

}  // namespace
