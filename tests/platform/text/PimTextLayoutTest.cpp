/*
 * Checks how fonts are found by name and how text becomes measured lines. A test opens a pinned
 * font at a chosen pixel size, lays out a short string with PimTextLayout_make, and compares the
 * lines' lengths, offsets, widths and bounds with numbers worked out from the face's font units or
 * with a second layout of simpler text. The tests share no state beyond the inherited SetUp, which
 * stops a test early when the basic pinned fonts are missing. Nothing is drawn here; only the
 * measurements are examined.
 */
#include "platform/text/PimTextLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/text/PimTextFontFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimTextLayoutTest : public PimTextFontTest {};

// A line holds one offset more than it has units, so unit + 1 is valid up to the last unit; the
// unit must be below line.length.
double advanceOf(const PimTextLine &line, uint32_t unit) { return line.offsets[unit + 1] - line.offsets[unit]; }

TEST_F(PimTextLayoutTest, NamesFindTheirFaceOrTheAliasedOne) {
  // Exact names give their own face, aliases give a substitute in the nearest weight, and an empty
  // or unknown name gives LiberationSans. The inherited SetUp checks only LiberationSans and
  // DejaVuSans, so a missing Lato shows up here as a wrong name.
  struct Case {
    const char *name, *postScriptName, *family;
  } cases[] = {
      {"LiberationSans", "LiberationSans", "Liberation Sans"},
      {"DejaVuSansMono", "DejaVuSansMono", "DejaVu Sans Mono"},
      {"LiberationSerif-Bold", "LiberationSerif-Bold", "Liberation Serif"},
      {"Helvetica", "LiberationSans", "Liberation Sans"},
      {"HelveticaNeue-Light", "LiberationSans", "Liberation Sans"},
      {"Helvetica-Bold", "LiberationSans-Bold", "Liberation Sans"},
      {"Avenir-Book", "Lato-Regular", "Lato"},
      {"Avenir-Medium", "Lato-Medium", "Lato"},
      {"Avenir-Heavy", "Lato-Heavy", "Lato"},
      {"Menlo-Regular", "DejaVuSansMono", "DejaVu Sans Mono"},
      {"", "LiberationSans", "Liberation Sans"},
      {"NoSuchFont-Regular", "LiberationSans", "Liberation Sans"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PimTextFontRef font = PimTextFont_open(c.name, 20);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(PimTextFont_getPostScriptName(*font), c.postScriptName);
    EXPECT_EQ(PimTextFont_getFamilyName(*font), c.family);
  }
}

TEST_F(PimTextLayoutTest, MetricsAreTheFacesScaledToThePixelSize) {
  // Liberation Sans: ascender 1854, descender 434, line gap 67 of 2048 units per em.
  PimTextFontRef font = PimTextFont_open("LiberationSans", 2048);
  // At 2048 pixels one font unit is one pixel, so the face's own numbers can be compared directly;
  // at 1024 the ascent halves to 1854 / 2 = 927.
  ASSERT_NE(font, nullptr);
  PimTextFontMetrics m = PimTextFont_getMetrics(*font);
  EXPECT_NEAR(m.ascent, 1854, 0.01);
  EXPECT_NEAR(m.descent, 434, 0.01);
  EXPECT_NEAR(m.leading, 67, 0.01);
  EXPECT_GT(m.underlinePosition, 0);
  EXPECT_GT(m.underlineThickness, 0);
  PimTextFontRef half = PimTextFont_open("LiberationSans", 1024);
  EXPECT_NEAR(PimTextFont_getMetrics(*half).ascent, 927, 0.01);
}

TEST_F(PimTextLayoutTest, SizesThatArentPositiveAndFiniteOpenNoFont) {
  // The last size is positive and finite but is refused as well: there is an upper limit too.
  for (double size : {0.0, -3.0, double(NAN), double(INFINITY), 1e9}) {
    // A capture for each size, so that the message of an earlier size can't satisfy a later check.
    PimLogCapture log;
    EXPECT_EQ(PimTextFont_open("LiberationSans", size), nullptr) << size;
    EXPECT_TRUE(log.contains("Error: A font can't be")) << size;
  }
}

TEST_F(PimTextLayoutTest, HardLineBreaksEndLinesAndBelongToThem) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 20);
  // The break's own units count in the line they end: "a\r\nb" gives 3 and 1, since the pair is
  // one break. A break at the end opens no further line, so "A\n" is one line of 2, and empty text
  // has no lines.
  struct Case {
    std::u16string text;
    std::vector<uint32_t> lengths;
  } cases[] = {
      {u"", {}},
      {u"Hello", {5}},
      {u"A\nBc", {2, 2}},
      {u"A\n", {2}},
      {u"\n\n", {1, 1}},
      {u"a\r\nb", {3, 1}},
      {u"a\u2028b\rc", {2, 2, 1}},
  };
  for (const Case &c : cases) {
    // Each UTF-16 unit is cut to one char, which loses characters such as U+2028; this is only the
    // label of a failure.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    PimTextLayout layout = PimTextLayout_make(font, c.text);
    EXPECT_EQ(layout.length, c.text.size());
    ASSERT_EQ(layout.lines.size(), c.lengths.size());
    // Each line must start where the one before it ended, so the lines cover the text without gaps
    // or overlaps.
    uint32_t start = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(layout.lines[i].start, start);
      EXPECT_EQ(layout.lines[i].length, c.lengths[i]);
      EXPECT_EQ(layout.lines[i].offsets.size(), c.lengths[i] + 1);
      start += c.lengths[i];
    }
  }
}

TEST_F(PimTextLayoutTest, WidthsAndInkFollowTheGlyphs) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 100);
  PimTextLayout layout = PimTextLayout_make(font, u"HH  ");
  ASSERT_EQ(layout.lines.size(), 1u);
  const PimTextLine &line = layout.lines[0];
  // H advances 1479 units and space 569 units of 2048.
  EXPECT_NEAR(advanceOf(line, 0), 1479 * 100 / 2048.0, 0.01);
  EXPECT_NEAR(advanceOf(line, 2), 569 * 100 / 2048.0, 0.01);
  // The four advances add up to 4096 units, which is 200 pixels at this size; the two spaces are
  // 55.57 of them.
  EXPECT_NEAR(line.width, (2 * 1479 + 2 * 569) * 100 / 2048.0, 0.02);
  EXPECT_NEAR(line.trailingWhitespaceWidth, 2 * 569 * 100 / 2048.0, 0.02);
  // The ink spans the two H's: from the first stem to the second H's right stem, cap height high.
  EXPECT_GT(line.imageBounds.x, 0);
  EXPECT_LT(line.imageBounds.x, 10);
  // The H has equal margins left and right, so the ink should end as far before the second
  // advance's end, 144.43, as it starts after 0.
  EXPECT_NEAR(line.imageBounds.x + line.imageBounds.width, 2 * 1479 * 100 / 2048.0 - line.imageBounds.x, 1);
  // The ink's y is 0 with a positive height because an H stands on the baseline and the ink is
  // measured upward from it. The typographic bounds below start at minus the ascent instead.
  EXPECT_NEAR(line.imageBounds.y, 0, 0.5);
  EXPECT_NEAR(line.imageBounds.height, 1409 * 100 / 2048.0, 0.5);  // cap height

  PimTextRect bounds = PimTextLine_getTypographicBounds(layout, line);
  // The typographic width leaves out the trailing spaces: 144.43 pixels here, not the line's 200.
  EXPECT_NEAR(bounds.width, 2 * 1479 * 100 / 2048.0, 0.02);
  EXPECT_NEAR(bounds.y, -1854 * 100 / 2048.0, 0.01);
  EXPECT_NEAR(bounds.height, PimTextLayout_getLineHeight(layout), 1e-9);

  PimTextLayout blank = PimTextLayout_make(font, u"   ");
  // Spaces have no ink, and a line of nothing else is trailing whitespace over its full width.
  EXPECT_EQ(blank.lines[0].imageBounds.width, 0);
  EXPECT_NEAR(blank.lines[0].trailingWhitespaceWidth, blank.lines[0].width, 1e-9);
}

TEST_F(PimTextLayoutTest, OffsetsCountUtf16UnitsAndCharactersCarryTheirWidthOnTheFirstUnit) {
  PimTextFontRef font = PimTextFont_open("DejaVuSans", 40);
  // a, U+1D400 (two units), e + combining acute (two units, one character), b
  std::u16string text = u"a\U0001D400e\u0301b";
  ASSERT_EQ(text.size(), 6u);
  PimTextLayout layout = PimTextLayout_make(font, text);
  ASSERT_EQ(layout.lines.size(), 1u);
  const PimTextLine &line = layout.lines[0];
  ASSERT_EQ(line.length, 6u);
  // These are the first units of the four characters; units 2 and 4 continue the character before
  // them and add no width.
  for (uint32_t k : {0u, 1u, 3u, 5u}) EXPECT_GT(advanceOf(line, k), 1) << k;
  EXPECT_EQ(advanceOf(line, 2), 0);  // the surrogate's second half
  EXPECT_EQ(advanceOf(line, 4), 0);  // the combining mark
  EXPECT_NEAR(line.offsets[6], line.width, 1e-9);
  // The accented e is as wide as a bare e.
  PimTextLayout bare = PimTextLayout_make(font, u"e");
  EXPECT_NEAR(advanceOf(line, 3), bare.lines[0].width, 0.01);

  // The literals are split because e and b are hex digits: unsplit, the \x escapes would swallow
  // them.
  PimTextLayout fromUtf8 = PimTextLayout_makeFromUtf8(font, "a\xF0\x9D\x90\x80" "e\xCC\x81" "b");
  EXPECT_EQ(fromUtf8.length, 6u);
  EXPECT_EQ(fromUtf8.lines[0].offsets, line.offsets);
  // Ill-formed bytes become one replacement character each.
  EXPECT_EQ(PimText_utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
}

TEST_F(PimTextLayoutTest, CharacterSpacingAddsToEveryCharacter) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 30);
  PimTextLayout plain = PimTextLayout_make(font, u"Wave");
  PimTextLayout spaced = PimTextLayout_make(font, u"Wave", {.characterSpacing = 3});
  PimTextLayout accented = PimTextLayout_make(font, u"He\u0301", {.characterSpacing = 3});
  // The spacing also follows the last character, so four letters add 4 * 3 = 12 pixels, while the
  // fourth glyph has moved by only three spacings, 9.
  EXPECT_NEAR(spaced.lines[0].width, plain.lines[0].width + 4 * 3, 0.01);
  EXPECT_NEAR(spaced.lines[0].glyphs[3].x, plain.lines[0].glyphs[3].x + 3 * 3, 0.01);
  // The combining accent gets no spacing of its own: three units but two characters, so 6 pixels
  // are added.
  EXPECT_NEAR(accented.lines[0].width, PimTextLayout_make(font, u"He").lines[0].width + 2 * 3, 0.01);
}

TEST_F(PimTextLayoutTest, WrappingBreaksBetweenWordsAndInsideWordsTooLongForALine) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 20);
  // Measuring the words first lets the wrap widths below lie half a pixel on either side of the
  // exact fit.
  double oneTwo = PimTextLayout_make(font, u"one two").lines[0].width;

  PimTextLayout words = PimTextLayout_make(font, u"one two three", {.wrapWidth = oneTwo + 0.5});
  ASSERT_EQ(words.lines.size(), 2u);
  EXPECT_EQ(words.lines[0].length, 8u);  // "one two " keeps its trailing blank
  EXPECT_EQ(words.lines[1].length, 5u);
  EXPECT_GT(words.lines[0].trailingWhitespaceWidth, 0);
  // Only the part without the trailing blank has to fit: the whole line is wider than the wrap
  // width.
  EXPECT_NEAR(words.lines[0].width - words.lines[0].trailingWhitespaceWidth, oneTwo, 0.01);
  EXPECT_EQ(words.lines[1].offsets[0], 0);  // each line measures from its own start

  // With half a pixel too little, "two" moves down and each word gets its own line; the first is
  // "one " with 4 units.
  PimTextLayout justShort = PimTextLayout_make(font, u"one two three", {.wrapWidth = oneTwo - 0.5});
  ASSERT_EQ(justShort.lines.size(), 3u);
  EXPECT_EQ(justShort.lines[0].length, 4u);

  double abc = PimTextLayout_make(font, u"abc").lines[0].width;
  PimTextLayout letters = PimTextLayout_make(font, u"abcdefgh\nij", {.wrapWidth = abc + 0.5});
  std::vector<uint32_t> lengths;
  for (const PimTextLine &line : letters.lines) {
    lengths.push_back(line.length);
    EXPECT_LE(line.width - line.trailingWhitespaceWidth, abc + 0.5);
  }
  // The lines are "abc", "def", "gh" with its line break, and "ij": the hard break still counts in
  // its line's length after a break inside a word.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{3, 3, 3, 2}));

  // Narrower than any character: one character per line, never none.
  PimTextLayout narrow = PimTextLayout_make(font, u"a\U0001D400b", {.wrapWidth = 1});
  ASSERT_EQ(narrow.lines.size(), 3u);
  // The middle character is a surrogate pair, which must stay whole even when it is wider than the
  // line.
  EXPECT_EQ(narrow.lines[1].length, 2u);
}

TEST_F(PimTextLayoutTest, LayoutBoundsStackTheLines) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 20);
  PimTextLayout layout = PimTextLayout_make(font, u"wide line\nx");
  PimTextRect bounds = PimTextLayout_getTypographicBounds(layout);
  EXPECT_NEAR(bounds.height, 2 * PimTextLayout_getLineHeight(layout), 1e-9);
  // The wider line sets the width of the whole, and its trailing whitespace is left out.
  EXPECT_NEAR(bounds.width, layout.lines[0].width - layout.lines[0].trailingWhitespaceWidth, 1e-9);
}

}  // namespace
