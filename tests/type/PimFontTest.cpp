/*
 * Fixes how a font value is read from JSON, written, summarized, compared, ordered and reference
 * counted. A font is a plain struct and its name is the one field that is counted, so tests that
 * read or make a named font keep it in a HeldFont, which pairs PimFont_retain with
 * PimFont_release. Equality and order are tested together, because two fonts that count as equal
 * must not sort before one another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimFont.h"

namespace {

using pim::typetest::jsonText;
using pim::typetest::taken;

// A font whose name is held for the scope.
using HeldFont = pim::Held<PimFont, pim::CountedBy<PimFont_retain, PimFont_release>>;

// Starts from the default font, so two fonts made here differ only in name and size. The name
// isn't retained, so a caller that passes one has to hold the result; a null name gives a font
// without one.
PimFont named(const char *name, double size) {
  PimFont f = PimFont_makeDefault();
  f.fontName = name ? PimText_make(name) : nullptr;
  f.pointSize = size;
  return f;
}

// There are two sets of defaults: a field missing from the JSON gives size 0 and left alignment,
// while PimFont_makeDefault gives size 18 and center. Replacing one by the other would change what
// a sparse stored font looks like.
TEST(PimFont, TheReaderDefaultsDifferFromTheDefaultFont) {
  HeldFont read(PimFont_makeFromString("{}"));
  EXPECT_EQ(read->fontName, nullptr);
  EXPECT_EQ(read->pointSize, 0);
  EXPECT_EQ(read->underline, 0u);
  EXPECT_TRUE(PimColor_areEqual(read->color, PimColor{1, 1, 1, 1}));
  EXPECT_EQ(read->alignment, PimHorizontalAlignment_Left);
  EXPECT_EQ(read->characterSpacing, 1);
  EXPECT_EQ(read->lineSpacing, 1);

  PimFont standard = PimFont_makeDefault();
  EXPECT_EQ(standard.fontName, nullptr);
  EXPECT_EQ(standard.pointSize, 18);
  EXPECT_EQ(standard.alignment, PimHorizontalAlignment_Center);
  EXPECT_TRUE(PimColor_areEqual(standard.color, PimColor{1, 1, 1, 1}));

  // Anything that isn't an object reads like an empty one.
  for (const char *text : {"null", "\"Helvetica\"", "[1]", "not json"})
    EXPECT_TRUE(PimFont_areEqual(PimFont_makeFromString(text), read)) << text;
}

TEST(PimFont, EachKeyIsReadWithItsTypesReader) {
  HeldFont font(PimFont_makeFromString(
      R"({"fontName":"Avenir-Medium","pointSize":24,"underline":true,"color":"#ff0000","alignment":"right",)"
      R"("characterSpacing":1.5,"lineSpacing":"inf"})"));
  EXPECT_STREQ(font->fontName, "Avenir-Medium");
  EXPECT_EQ(font->pointSize, 24);
  EXPECT_EQ(font->underline, 1u);
  EXPECT_TRUE(PimColor_areEqual(font->color, PimColor{1, 0, 0, 1}));  // hex text: opaque red
  EXPECT_EQ(font->alignment, PimHorizontalAlignment_Right);
  EXPECT_EQ(font->characterSpacing, 1.5);
  // JSON has no number for infinity, so an endless line spacing arrives as the string "inf".
  EXPECT_TRUE(std::isinf(font->lineSpacing));

  // The stored form of the composition's text layer gives its two fields and the reader's defaults.
  HeldFont stored(PimFont_makeFromString(R"({"fontName":"Avenir-Medium","pointSize":24})"));
  EXPECT_STREQ(stored->fontName, "Avenir-Medium");
  EXPECT_EQ(stored->pointSize, 24);
  EXPECT_EQ(stored->alignment, PimHorizontalAlignment_Left);
}

TEST(PimFont, WritesAllSevenKeysInOrderAndReadsThemBack) {
  std::string expected =
      R"({"fontName":null,"pointSize":18.0,"underline":false,"color":{"r":1.0,"g":1.0,"b":1.0,"a":1.0},)"
      R"("alignment":"center","characterSpacing":1.0,"lineSpacing":1.0})";
  EXPECT_EQ(taken(PimFont_getString(PimFont_makeDefault())), expected);

  // The colour parts are exact binary fractions, so they print short. 0.8 isn't, and prints with
  // 17 significant digits, enough to read back the same double.
  HeldFont font(PimFont_make(PimText_make("Menlo-Bold"), 12.5, true, PimColor{0.25f, 0.5f, 0.75f, 0.5f},
                             PimHorizontalAlignment_Right, 0.8, 2));
  std::string text = taken(PimFont_getString(font));
  EXPECT_EQ(text,
            R"({"fontName":"Menlo-Bold","pointSize":12.5,"underline":true,"color":{"r":0.25,"g":0.5,"b":0.75,"a":0.5},)"
            R"("alignment":"right","characterSpacing":0.80000000000000004,"lineSpacing":2.0})");
  HeldFont read(PimFont_makeFromString(text.c_str()));
  EXPECT_TRUE(PimFont_areEqual(read, font));
  // Equality allows a small tolerance, so the text is compared too: it would show a field that
  // came back slightly changed.
  EXPECT_EQ(taken(PimFont_getString(read)), text);
  EXPECT_EQ(jsonText(PimFont_getJson(read)), text);
}

TEST(PimFont, SummariesListTheFontsFields) {
  // The colour's part of the summary is taken from PimColor itself, so a change to the swatch
  // doesn't break this test.
  char *swatch = PimColor_getShortSummary(PimColor{1, 1, 1, 1});
  std::string white = taken(swatch);
  EXPECT_EQ(taken(PimFont_getSummary(PimFont_makeDefault())),
            "No font 18pt<ul><li>color " + white +
                "</li><li>Center-aligned</li><li>character spacing: 1</li><li>line spacing: 1</li></ul>");

  // An underlined font gets one more list item, between colour and alignment; the default font
  // above has none. Sizes and spacings print without trailing zeros.
  HeldFont font(PimFont_make(PimText_make("Avenir-Medium"), 24.5, true, PimColor{1, 1, 1, 1},
                             PimHorizontalAlignment_Left, 1.25, 2));
  EXPECT_EQ(taken(PimFont_getSummary(font)),
            "Avenir-Medium 24.5pt<ul><li>color " + white +
                "</li><li>underlined</li><li>Left-aligned</li><li>character spacing: 1.25</li>"
                "<li>line spacing: 2</li></ul>");
}

TEST(PimFont, EqualFontsAreNeverOrdered) {
  // The sizes differ by 0.000001, which counts as equal. The order has to use the same tolerance,
  // or a would be both equal to b and less than b.
  HeldFont a(named("Helvetica", 18)), b(named("Helvetica", 18.000001));
  EXPECT_TRUE(PimFont_areEqual(a, b));
  EXPECT_FALSE(PimFont_isLessThan(a, b));
  EXPECT_FALSE(PimFont_isLessThan(b, a));

  // Two true underline flags are the same flag, whatever was stored.
  PimFont underlined = a, alsoUnderlined = a;
  underlined.underline = 1;
  alsoUnderlined.underline = 2;
  EXPECT_TRUE(PimFont_areEqual(underlined, alsoUnderlined));
  EXPECT_FALSE(PimFont_isLessThan(underlined, alsoUnderlined));
  EXPECT_FALSE(PimFont_isLessThan(alsoUnderlined, underlined));

  HeldFont copy(PimFont_make(PimText_make("Helvetica"), 18, false, PimColor{1, 1, 1, 1},
                             PimHorizontalAlignment_Center, 1, 1));
  EXPECT_TRUE(PimFont_areEqual(a, copy));  // names compare by content
}

// Where a later field could decide wrongly, it is set the other way round. Arial at 96 must come
// before Zapfino at 9, and size 12 underlined before size 13 plain, so an order that looked at
// size or underline too early would fail.
TEST(PimFont, OrderGoesByTheFieldsInTurn) {
  auto with = [](auto edit) {
    PimFont f = PimFont_makeDefault();
    edit(f);
    return f;
  };
  // The table stores plain PimFont copies, which don't count the name, so these two have to stay
  // held until the loop is done. The other fonts in the table have no name.
  HeldFont arial(named("Arial", 96)), zapfino(named("Zapfino", 9));
  struct Case {
    const char *name;
    PimFont less, more;
  } cases[] = {
      {"name before size", arial, zapfino},
      {"no name last", zapfino, named(nullptr, 1)},
      {"size", with([](PimFont &f) { f.pointSize = 12, f.underline = 1; }), with([](PimFont &f) { f.pointSize = 13; })},
      {"underline", with([](PimFont &f) { f.lineSpacing = 9; }), with([](PimFont &f) { f.underline = 1; })},
      {"colour", with([](PimFont &f) {
         f.color = PimColor{0, 1, 1, 1};
       }),
       PimFont_makeDefault()},
      {"alignment", with([](PimFont &f) { f.alignment = PimHorizontalAlignment_Left, f.lineSpacing = 9; }),
       PimFont_makeDefault()},
      {"character spacing", with([](PimFont &f) { f.characterSpacing = 0.5, f.lineSpacing = 9; }),
       PimFont_makeDefault()},
      {"line spacing", PimFont_makeDefault(), with([](PimFont &f) { f.lineSpacing = 1.1; })},
  };
  for (const Case &c : cases) {
    // Checked in both directions, so an order that answers true for both, or an equality that
    // ignores the field, fails as well.
    EXPECT_TRUE(PimFont_isLessThan(c.less, c.more)) << c.name;
    EXPECT_FALSE(PimFont_isLessThan(c.more, c.less)) << c.name;
    EXPECT_FALSE(PimFont_areEqual(c.less, c.more)) << c.name;
  }
}

TEST(PimFont, RetainAndReleaseCountTheName) {
  PimText name = PimText_make("Futura");
  PimFont font = PimFont_make(name, 10, false, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
  EXPECT_EQ(PimHeap_getReferenceCount(name), 0);  // making doesn't retain
  PimFont_retain(font);
  PimFont_retain(font);
  EXPECT_EQ(PimHeap_getReferenceCount(name), 2);
  PimFont_release(font);
  EXPECT_EQ(PimHeap_getReferenceCount(name), 1);
  // Takes the count from 1 back to 0, so name isn't used after this line.
  PimFont_release(font);
  // A font without a name has nothing to count.
  PimFont_retain(PimFont_makeDefault());
  PimFont_release(PimFont_makeDefault());
}

}  // namespace
