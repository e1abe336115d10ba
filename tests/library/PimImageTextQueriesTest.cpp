// Caret, line, highlight, row and nearest-character queries on laid-out texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "library/PimImageText.h"
#include "library/PimImageTextQueries.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/platform/text/PimTextFontFixture.h"
#include "type/PimAnchor.h"

namespace {

// Asks the query functions about small laid-out texts and compares the answers with the text
// layer's own layout or with positions worked out from the record's sizes. A record comes from
// laidOut(), or from wrapped() where lines must break at a width, and is held before it is
// queried. Positions are relative to the image's centre with y upwards, so the text's lower left
// corner is at minus half the width and height. Indices count UTF-16 units over the whole text,
// line feeds included. The later tests cover unit conversion, missing records, records without
// lines and text of mixed direction.
class PimImageTextQueriesTest : public PimTextFontTest {};

constexpr double points = 20;  // at backing scale 1: pixels

// The count taken here is not given back, so the static in font() stays valid for all tests.
PimText heldText(const char *s) {
  PimText t = PimText_make(s);
  PimText_retain(t);
  return t;
}

PimFont font(PimHorizontalAlignment alignment = PimHorizontalAlignment_Left) {
  static PimText name = heldText("LiberationSans");
  return PimFont_make(name, points, 0, PimColor{1, 1, 1, 1}, alignment, 1, 1);
}

// A record held for the scope.
using Held = pim::Held<PimImageTextData>;

// The record comes back unheld: a caller must put it in a Held before using it, or only compare it
// with null.
PimImageTextData laidOut(const char *text, PimHorizontalAlignment alignment = PimHorizontalAlignment_Left) {
  return PimImage_getTextImageData(PimText_make(text), font(alignment), 1, 1, 0, false);
}

// The layer's own layout of the same text, as the reference for caret offsets.
PimTextLayout reference(const char *text, double wrapWidth = INFINITY) {
  // With the default infinite width only line feeds break the text, as in laidOut(); a finite
  // width also breaks between words.
  return PimTextLayout_makeFromUtf8(PimTextFont_open("LiberationSans", points), text, {.wrapWidth = wrapWidth});
}

template <typename T>
T *filled(const std::vector<T> &values) {
  // Room for at least one element is requested because calloc may return null for a size of zero,
  // and an empty list should still give an array.
  auto *array = static_cast<T *>(std::calloc(std::max<std::size_t>(1, values.size()), sizeof(T)));
  std::copy(values.begin(), values.end(), array);
  return array;
}

// A record of the lines that the layer wraps the text into, as the text images lay them out.
PimImageTextData wrapped(const PimTextLayout &layout) {
  // PimImage_getTextImageData takes no wrap width, so the record is filled by hand from the
  // layer's lines.
  PimImageTextData d = PimImageTextData_make();
  double lineHeight = PimTextLayout_getLineHeight(layout), widest = 0;
  std::vector<uint32_t> counts;
  std::vector<PimRectangle> bounds;
  // Advances are indexed over the whole text, so a line's units go in from its start onwards. Line
  // offsets begin again with each line.
  std::vector<double> advances(layout.length);
  for (const PimTextLine &line : layout.lines) {
    counts.push_back(line.length);
    // Trailing white space stays in the line's unit count but not in its length: the first line of
    // "alpha beta" broken after the space counts 6 units and is as wide as "alpha".
    double length = line.width - line.trailingWhitespaceWidth;
    widest = std::max(widest, length);
    // The centre at half the length puts the rectangle's left edge at 0.
    bounds.push_back(PimRectangle{{float(length / 2), 0}, {float(length), float(lineHeight)}});
    // A line has one offset more than it has units, so offsets[k + 1] exists for the last unit
    // too. A unit inside a character gets the difference of two equal offsets, 0.
    for (uint32_t k = 0; k < line.length; ++k) advances[line.start + k] = line.offsets[k + 1] - line.offsets[k];
  }
  d->lineCount = uint32_t(counts.size());
  d->lineCounts = filled(counts);
  d->lineBounds = filled(bounds);
  d->charAdvance = filled(advances);
  d->charCount = layout.length;
  d->lineHeight = lineHeight;
  // The same rounding up plus 2 as in the records of PimImage_getTextImageData, so that carets
  // start from the same edge.
  d->width = std::ceil(widest) + 2;
  d->height = std::ceil(lineHeight * counts.size()) + 2;
  return d;
}

double left(const PimRectangle &r) { return r.center.x - r.size.x / 2; }
double right(const PimRectangle &r) { return r.center.x + r.size.x / 2; }

// --- carets ---

struct CaretCase {
  const char *name;
  const char *text;
  // For a, a surrogate pair and b these are 0, 1, 3, 4: index 2 falls inside the pair and is left
  // out. The last entry must equal the record's charCount.
  std::vector<uint32_t> boundaries;  // where characters start, and the end
};
// GoogleTest finds this by its name and prints the case's name with a failure instead of the bytes
// of the struct.
void PrintTo(const CaretCase &c, std::ostream *os) { *os << c.name; }

class CaretTest : public PimImageTextQueriesTest, public ::testing::WithParamInterface<CaretCase> {};

// The first loop compares every index with the layer's offsets. The second needs no reference: it
// checks that carets move right from character to character and that the indices between two
// boundaries share the later one's caret.
TEST_P(CaretTest, CaretsSitBeforeAndAfterEachCharacterAndInsideOneAtItsEnd) {
  const CaretCase &c = GetParam();
  Held d(laidOut(c.text));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->charCount, c.boundaries.back());
  PimTextLayout layout = reference(c.text);
  ASSERT_EQ(layout.lines.size(), 1u);
  // With a single line, the line's lower edge is the bottom of the image. The 2 pixels added to
  // the width don't shift the caret, which starts at the very left edge.
  const double lineX = -d->width / 2, lineY = -d->height / 2;

  for (uint32_t i = 0; i <= d->charCount; ++i) {
    // 99 is no line of these texts, so a query that leaves the output unwritten is noticed.
    uint32_t line = 99;
    PimPoint2d p = PimImageTextData_getPositionForCharIndex(d, i, &line);
    EXPECT_EQ(line, 0u) << i;
    EXPECT_NEAR(p.x, lineX + layout.lines[0].offsets[i], 1e-3) << i;
    EXPECT_NEAR(p.y, lineY, 1e-3) << i;
  }
  for (std::size_t k = 0; k + 1 < c.boundaries.size(); ++k) {
    uint32_t before = c.boundaries[k], after = c.boundaries[k + 1];
    float xBefore = PimImageTextData_getPositionForCharIndex(d, before, nullptr).x;
    float xAfter = PimImageTextData_getPositionForCharIndex(d, after, nullptr).x;
    EXPECT_GT(xAfter, xBefore) << "character at " << before;
    // In the last case, a pair with a mark, indices 1 and 2 lie inside the character and both give
    // the caret of index 3.
    for (uint32_t inside = before + 1; inside < after; ++inside)
      EXPECT_FLOAT_EQ(PimImageTextData_getPositionForCharIndex(d, inside, nullptr).x, xAfter) << inside;
  }
  // Past the end: after the last character.
  EXPECT_FLOAT_EQ(PimImageTextData_getPositionForCharIndex(d, 1000, nullptr).x,
                  PimImageTextData_getPositionForCharIndex(d, d->charCount, nullptr).x);
}

// The literals are split before b because a hex escape takes in every hex digit that follows it,
// and b is one. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(Texts, CaretTest,
                         ::testing::Values(CaretCase{"Latin", "abc", {0, 1, 2, 3}},
                                           CaretCase{"SurrogatePair", "a\xF0\x9F\x98\x80" "b", {0, 1, 3, 4}},
                                           CaretCase{"CombiningMark", "e\xCC\x81x", {0, 2, 3}},
                                           CaretCase{"PairWithMark", "\xF0\x9D\x90\x80\xCC\x81z", {0, 3, 4}}),
                         [](const ::testing::TestParamInfo<CaretCase> &info) { return std::string(info.param.name); });

// --- lines ---

TEST_F(PimImageTextQueriesTest, LinesOfATextWithLineBreaksAndAFinalEmptyLine) {
  Held d(laidOut("ab\ncd\n"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->lineCount, 3u);
  struct {
    uint32_t charIndex, line, lineStart;
  } cases[] = {{0, 0, 0}, {2, 0, 0}, {3, 1, 3}, {5, 1, 3}, {6, 2, 6}, {99, 2, 6}};
  for (auto c : cases) {
    uint32_t start = 99;
    EXPECT_EQ(PimImageTextData_getLineWithCharIndex(d, c.charIndex, &start), c.line) << c.charIndex;
    EXPECT_EQ(start, c.lineStart) << c.charIndex;
  }
  const uint32_t firsts[][2] = {{0, 0}, {1, 3}, {2, 6}, {3, 6}, {99, 6}};
  for (auto [line, first] : firsts) EXPECT_EQ(PimImageTextData_getCharIndexForLine(d, line), first) << line;

  // Rows a line height apart, the last one's lower edge at the bottom of the image.
  for (uint32_t line = 0; line < 3; ++line) {
    PimPoint2d p = PimImageTextData_getPositionForLineIndex(d, line);
    EXPECT_NEAR(p.x, -d->width / 2, 1e-3);
    EXPECT_NEAR(p.y, -d->height / 2 + d->lineHeight * (2 - line), 1e-3) << line;
  }
  uint32_t line = 0;
  PimPoint2d end = PimImageTextData_getPositionForCharIndex(d, 6, &line);
  EXPECT_EQ(line, 2u);  // after the final line feed: the start of the empty line
  EXPECT_NEAR(end.x, -d->width / 2, 1e-3);
}

TEST_F(PimImageTextQueriesTest, LinesOfWrappedText) {
  PimTextLayout layout = reference("alpha beta gamma", 80);
  // These checks make sure that the width breaks the text after both spaces; the indices in the
  // table below hold only for lines starting at 0, 6 and 11.
  ASSERT_EQ(layout.lines.size(), 3u);
  ASSERT_EQ(layout.lines[1].start, 6u);
  ASSERT_EQ(layout.lines[2].start, 11u);
  Held d(wrapped(layout));
  struct {
    uint32_t charIndex, line, lineStart;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {6, 1, 6}, {10, 1, 6}, {11, 2, 11}, {16, 2, 11}, {17, 2, 11}};
  for (auto c : cases) {
    uint32_t start = 99, line = 99;
    EXPECT_EQ(PimImageTextData_getLineWithCharIndex(d, c.charIndex, &start), c.line) << c.charIndex;
    EXPECT_EQ(start, c.lineStart) << c.charIndex;
    // The caret query works out a line of its own, which must agree with the line query at every
    // index, above all at the breaks.
    PimImageTextData_getPositionForCharIndex(d, c.charIndex, &line);
    EXPECT_EQ(line, c.line) << c.charIndex;
  }
  // The caret at a wrapped line's first character is at that line's start, not after the line above.
  PimPoint2d p = PimImageTextData_getPositionForCharIndex(d, 6, nullptr);
  PimPoint2d line1 = PimImageTextData_getPositionForLineIndex(d, 1);
  EXPECT_FLOAT_EQ(p.x, line1.x);
  EXPECT_FLOAT_EQ(p.y, line1.y);
}

TEST_F(PimImageTextQueriesTest, LinePositionsFollowTheAlignment) {
  // Each function gives a line's left edge from the image width and the line's length. For a width
  // of 100 and a length of 30 that is -50 left aligned, -15 centred and 20 right aligned.
  struct {
    PimHorizontalAlignment alignment;
    double (*x)(double width, double length);
  } cases[] = {
      {PimHorizontalAlignment_Left, [](double w, double) { return -w / 2; }},
      {PimHorizontalAlignment_Center, [](double, double l) { return -l / 2; }},
      {PimHorizontalAlignment_Right, [](double w, double l) { return w / 2 - l; }},
  };
  for (auto c : cases) {
    // The two lines differ in length, so the short one tells the alignments apart.
    Held d(laidOut("wide line\nab", c.alignment));
    ASSERT_NE(d, nullptr);
    for (uint32_t line = 0; line < 2; ++line)
      EXPECT_NEAR(PimImageTextData_getPositionForLineIndex(d, line).x, c.x(d->width, d->lineBounds[line].size.x), 1e-3)
          << int(c.alignment) << " line " << line;
  }
}

TEST_F(PimImageTextQueriesTest, ALinePastTheLastReadsAsTheLast) {
  Held d(laidOut("ab\ncd"));
  ASSERT_NE(d, nullptr);
  PimPoint2d last = PimImageTextData_getPositionForLineIndex(d, 1);
  // Counting the row from the bottom as lineCount - 1 - line would wrap round in unsigned
  // arithmetic for these values, so the line has to be limited first.
  for (uint32_t line : {2u, 1000u, UINT32_MAX}) {
    PimPoint2d p = PimImageTextData_getPositionForLineIndex(d, line);
    EXPECT_FLOAT_EQ(p.x, last.x);
    EXPECT_FLOAT_EQ(p.y, last.y);
  }
}

// --- highlights ---

struct Rects {
  // The query hands its array over to the caller, who must release it with free; the unique_ptr
  // does so even if a check ends the test early.
  std::unique_ptr<PimRectangle, decltype(&std::free)> array{nullptr, &std::free};
  uint32_t count = 99;
  Rects(PimImageTextData d, uint32_t start, uint32_t length) {
    // Members are initialised before the constructor's body runs, so the count written here
    // replaces the 99.
    array.reset(PimImageTextData_getRectsForHighlight(d, start, length, &count));
  }
};

TEST_F(PimImageTextQueriesTest, AHighlightAcrossALineBreakHasARectanglePerLine) {
  Held d(laidOut("ab\ncd"));
  ASSERT_NE(d, nullptr);
  PimTextLayout layout = reference("ab\ncd");
  // Each line's offsets start at its own left edge, so line1[1] is the width of c alone.
  const std::vector<double> &line0 = layout.lines[0].offsets, &line1 = layout.lines[1].offsets;
  const double lh = d->lineHeight, bottom = -d->height / 2, lineX = -d->width / 2;

  // The range covers units 1 to 3; the line break cuts it into 1 and 2 on the first line and 3 on
  // the second.
  Rects r(d, 1, 3);  // b, the line feed, c
  ASSERT_EQ(r.count, 2u);
  ASSERT_NE(r.array, nullptr);
  const PimRectangle &first = r.array.get()[0], &second = r.array.get()[1];
  EXPECT_NEAR(left(first), lineX + line0[1], 1e-3);
  // The rectangle runs from b to the end of the line feed, with 0.01 as the least width.
  EXPECT_NEAR(first.size.x, std::max(0.01, line0[3] - line0[1]), 1e-3);
  // The first line is the upper of two rows, so its centre is one and a half line heights above
  // the bottom.
  EXPECT_NEAR(first.center.y, bottom + lh * 1.5, 1e-3);
  EXPECT_NEAR(first.size.y, lh, 1e-3);
  EXPECT_NEAR(left(second), lineX, 1e-3);  // the second line's position
  EXPECT_NEAR(second.size.x, line1[1], 1e-3);
  EXPECT_NEAR(second.center.y, bottom + lh * 0.5, 1e-3);
}

TEST_F(PimImageTextQueriesTest, HighlightCounts) {
  Held d(laidOut("ab\ncd"));
  ASSERT_NE(d, nullptr);
  struct {
    // In 32 bits, 4 + UINT32_MAX wraps to 3, which lies before the start. The end therefore has to
    // be limited to the text without forming that sum, and the range then holds just d.
    uint32_t start, length, count;
  } cases[] = {
      {0, 0, 0},           // nothing selected
      {0, 2, 1},           // within a line
      {0, 5, 2},           // everything
      {4, UINT32_MAX, 1},  // to far past the end: no overflow, no walk over billions of units
      {99, 3, 1},          // past the end: a sliver after the last character
  };
  for (auto c : cases) {
    Rects r(d, c.start, c.length);
    EXPECT_EQ(r.count, c.count) << c.start << "+" << c.length;
    // The array is null exactly when the count is 0, so a caller can test either.
    EXPECT_EQ(r.array == nullptr, c.count == 0) << c.start << "+" << c.length;
  }
  Rects past(d, 99, 3);
  // Start 99 is pulled back to 5, the caret after d.
  EXPECT_NEAR(left(past.array.get()[0]), PimImageTextData_getPositionForCharIndex(d, 5, nullptr).x, 1e-3);
}

TEST_F(PimImageTextQueriesTest, AHighlightOfACharacterWithoutAdvanceIsAHundredthWide) {
  Held d(laidOut("a\xF0\x9F\x98\x80" "b"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->charAdvance[2], 0);  // the second half of the surrogate pair
  Rects r(d, 2, 1);
  ASSERT_EQ(r.count, 1u);
  // Without a least width this selection would have no area and couldn't be seen.
  EXPECT_FLOAT_EQ(r.array.get()[0].size.x, 0.01f);
}

// --- rows ---

TEST_F(PimImageTextQueriesTest, ARowRunsFromTheCaretToTheLineEnd) {
  for (PimHorizontalAlignment alignment :
       {PimHorizontalAlignment_Left, PimHorizontalAlignment_Center, PimHorizontalAlignment_Right}) {
    Held d(laidOut("wide line\nab", alignment));
    ASSERT_NE(d, nullptr);
    // The remaining count runs to the end of the line, line feed included. The first line has 9
    // characters and a line feed, so index 4 leaves 10 - 4 = 6. Index 12 is the end of the text,
    // and 500 is answered like it, both with 0.
    struct {
      uint32_t charIndex, remaining, line;
    } cases[] = {{0, 10, 0}, {4, 6, 0}, {10, 2, 1}, {11, 1, 1}, {12, 0, 1}, {500, 0, 1}};
    for (auto c : cases) {
      uint32_t remaining = 99;
      PimRectangle row = PimImageTextData_layoutRowAtIndex(d, c.charIndex, &remaining);
      PimPoint2d caret = PimImageTextData_getPositionForCharIndex(d, c.charIndex, nullptr);
      PimPoint2d start = PimImageTextData_getPositionForLineIndex(d, c.line);
      EXPECT_EQ(remaining, c.remaining) << c.charIndex;
      EXPECT_NEAR(left(row), caret.x, 1e-3) << c.charIndex;
      // The row ends at the line's right edge, but not left of its caret. At the end of the text
      // the caret is already there, and the larger of the two keeps the width from going negative.
      EXPECT_NEAR(right(row), std::max(double(caret.x), double(start.x) + d->lineBounds[c.line].size.x), 1e-3)
          << int(alignment) << " at " << c.charIndex;
      EXPECT_NEAR(row.center.y, caret.y + d->lineHeight / 2, 1e-3);  // the caret's own row
      EXPECT_NEAR(row.size.y, d->lineHeight, 1e-3);
    }
  }
}

// --- nearest characters ---

struct Probe {
  const char *where;
  double x, y;  // centre-relative
  uint32_t expected;
};

// Points around "ab\ncd", left aligned: line 0 holds a, b and the line feed, line 1 c and d.
std::vector<Probe> probes(PimImageTextData d) {
  // The caret positions come back as floats and are widened so that all probes are computed in
  // double.
  auto caretX = [d](uint32_t i) { return double(PimImageTextData_getPositionForCharIndex(d, i, nullptr).x); };
  // row1 is the middle of the lower line and row0 that of the line above it, since y grows
  // upwards.
  const double lh = d->lineHeight, row1 = -d->height / 2 + lh / 2, row0 = row1 + lh, lineX = -d->width / 2;
  // Index 3 is c, because the line feed takes index 2.
  const double a = d->charAdvance[0], c = d->charAdvance[3];
  // Right of the first line the answer is 2, before the line feed: 3 would put the caret on the
  // next line. Above or below the text the nearest line is taken and x alone decides, so the last
  // probe, far to the left, gives that line's first index, 3.
  return {
      {"left of the first line", lineX - 5, row0, 0},
      {"on the left half of a", lineX + a / 4, row0, 0},
      {"on the right half of a", lineX + a * 3 / 4, row0, 1},
      {"right of the first line", lineX + d->lineBounds[0].size.x + 5, row0, 2},
      {"left of the last line", lineX - 5, row1, 3},
      {"on the right half of c", lineX + c * 3 / 4, row1, 4},
      {"right of the last line", lineX + d->lineBounds[1].size.x + 5, row1, 5},
      {"above the text", caretX(1) + 1, d->height * 4, 1},
      {"below the text", caretX(4) + 1, -d->height * 4, 4},
      {"far left and below", -1e6, -1e6, 3},
  };
}

TEST_F(PimImageTextQueriesTest, NearestCharactersAroundTheTextFromEachAnchor) {
  Held d(laidOut("ab\ncd"));
  ASSERT_NE(d, nullptr);
  const double w = d->width, h = d->height;
  // Where the anchor point lies from the centre, for each anchor.
  struct {
    PimAnchor anchor;
    double dx, dy;
  } anchors[] = {
      {PimAnchor_make(PimHorizontalAlignment_Center, PimVerticalAlignment_Center), 0, 0},
      {PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top), -w / 2, h / 2},
      {PimAnchor_make(PimHorizontalAlignment_Right, PimVerticalAlignment_Bottom), w / 2, -h / 2},
  };
  for (auto a : anchors) {
    // One record serves all three anchors, with only this field changed between rounds. The probes
    // stay relative to the centre.
    d->anchor = int32_t(a.anchor);
    for (const Probe &p : probes(d)) {
      // Points are given relative to the anchor, so its offset is taken off. In an image of 40 by
      // 50 anchored at the top left, the centre becomes (20, -25).
      PimPoint2d point{float(p.x - a.dx), float(p.y - a.dy)};
      EXPECT_EQ(PimImageTextData_getNearestCharToPoint(d, point), p.expected) << p.where << ", anchor " << a.anchor;
    }
  }
}

// A quarter of the way into a character its start is nearer, at three quarters its end. For the
// pair at index 1 the answers are 1 and 3, not 2, which would split the pair.
TEST_F(PimImageTextQueriesTest, TheNearestCharacterIsNeverInsideACharacter) {
  struct {
    const char *text;
    uint32_t character, length;  // the character probed
  } cases[] = {
      {"a\xF0\x9F\x98\x80" "b", 1, 2},  // U+1F600, a surrogate pair
      {"e\xCC\x81x", 0, 2},             // e and a combining acute
      {"x\xF0\x9F\x98\x80", 1, 2},      // the pair ends the text
  };
  for (auto c : cases) {
    Held d(laidOut(c.text));
    ASSERT_NE(d, nullptr);
    // With a centred anchor, caret positions can be used as query points unchanged.
    d->anchor = int32_t(PimAnchor_makeCentered());
    const double x0 = PimImageTextData_getPositionForCharIndex(d, c.character, nullptr).x;
    const double x1 = PimImageTextData_getPositionForCharIndex(d, c.character + c.length, nullptr).x;
    const float y = float(-d->height / 2 + d->lineHeight / 2);
    EXPECT_EQ(PimImageTextData_getNearestCharToPoint(d, {float(x0 + (x1 - x0) / 4), y}), c.character) << c.text;
    EXPECT_EQ(PimImageTextData_getNearestCharToPoint(d, {float(x0 + (x1 - x0) * 3 / 4), y}), c.character + c.length)
        << c.text;
  }
}

// --- units ---

TEST_F(PimImageTextQueriesTest, ConversionToCompositionUnitsDoesNotDependOnTheViewport) {
  // The factor is 2 / (backing scale × D), so at scale 2 the height of 40 pixels becomes 40 / D. A
  // viewport of 0 is among the widths because dividing by it would show at once.
  const double D = PimGraphicsWindowDefaultWidth;
  for (double viewport : {0.0, 640.0, 1920.0}) {
    Held d(PimImageTextData_make());
    d->lineHeight = 40;
    d->width = 0;  // no image: the height mustn't become 0 ÷ 0
    d->height = 50;
    d->bounds = PimRectangle{{2, 4}, {6, 8}};
    PimImageTextData_convertToPimCoordinates(d, viewport, 2);
    EXPECT_NEAR(d->lineHeight, 40 / D, 1e-9) << viewport;
    EXPECT_NEAR(d->height, 50 / D, 1e-9) << viewport;
    EXPECT_EQ(d->width, 0);
    EXPECT_NEAR(d->bounds.size.y, 8 / D, 1e-7);
  }
}

TEST_F(PimImageTextQueriesTest, ConversionScalesLinesAndAdvancesAndKeepsTheDrawingGeometry) {
  Held d(laidOut("ab\ncd"));
  ASSERT_NE(d, nullptr);
  // The image's pixels are divided by the backing scale, and D of the resulting points span 2
  // units.
  const double k = 2 / (2.0 * PimGraphicsWindowDefaultWidth);
  // The conversion changes the record in place, so the values to compare with are saved first.
  const double width = d->width, advance = d->charAdvance[1], lineLength = d->lineBounds[1].size.x;
  const double inkWidth = d->lineWidths[0];
  const PimPoint2d corner = d->transformedCorners[2];
  const uint32_t hitBefore = PimImageTextData_getNearestCharToPoint(d, {1, 1});
  PimImageTextData_convertToPimCoordinates(d, 1280, 2);
  EXPECT_NEAR(d->width, width * k, 1e-9);
  EXPECT_NEAR(d->charAdvance[1], double(float(advance)) * k, 1e-9);
  EXPECT_NEAR(d->lineBounds[1].size.x, lineLength * k, 1e-6);
  // Ink widths and transformed corners stay in pixels, so a converted record holds both units, and
  // its fields can't be mixed in one calculation.
  EXPECT_EQ(d->lineWidths[0], inkWidth);
  EXPECT_EQ(d->transformedCorners[2].x, corner.x);
  // The same point in the new units finds the same character.
  EXPECT_EQ(PimImageTextData_getNearestCharToPoint(d, {float(k), float(k)}), hitBefore);
}

TEST_F(PimImageTextQueriesTest, ABackingScaleThatCannotConvertChangesNothing) {
  // As divisors these would give a factor that is infinite, negative, not a number or 0, and the
  // record couldn't be used afterwards. It must stay in pixels instead.
  for (double scale : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    Held d(laidOut("ab"));
    ASSERT_NE(d, nullptr);
    const double lineHeight = d->lineHeight, advance = d->charAdvance[0];
    PimImageTextData_convertToPimCoordinates(d, 1280, scale);
    EXPECT_EQ(d->lineHeight, lineHeight) << scale;
    EXPECT_EQ(d->charAdvance[0], advance) << scale;
  }
}

// --- empty and missing texts ---

TEST_F(PimImageTextQueriesTest, AnEmptyTextHasNoRecordAndAMissingRecordAnswersNothing) {
  ASSERT_EQ(laidOut(""), nullptr);
  PimImageTextData none = nullptr;
  // The outputs are set to 99 before the queries so that the zeros found afterwards must have been
  // written by them.
  uint32_t out = 99, count = 99;
  EXPECT_EQ(PimImageTextData_getLineWithCharIndex(none, 3, &out), 0u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(PimImageTextData_getCharIndexForLine(none, 3), 0u);
  out = 99;
  PimPoint2d p = PimImageTextData_getPositionForCharIndex(none, 3, &out);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(PimImageTextData_getPositionForLineIndex(none, 0).y, 0);
  // The result can be compared directly, without Rects, because there is no array to free.
  EXPECT_EQ(PimImageTextData_getRectsForHighlight(none, 0, 3, &count), nullptr);
  EXPECT_EQ(count, 0u);
  out = 99;
  PimRectangle row = PimImageTextData_layoutRowAtIndex(none, 0, &out);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(row.size.x, 0);
  EXPECT_EQ(PimImageTextData_getNearestCharToPoint(none, {0, 0}), 0u);
  // Nothing is left to compare here: the call only has to return.
  PimImageTextData_convertToPimCoordinates(none, 1280, 2);
}

TEST_F(PimImageTextQueriesTest, ARecordWithoutLinesAnswersWithFiniteValues) {
  // Only the sizes are set, so the record has no line or advance to read, and the answers can rest
  // on the image's edges alone.
  Held d(PimImageTextData_make());
  d->width = 10;
  d->height = 10;
  d->lineHeight = 5;
  EXPECT_EQ(PimImageTextData_getNearestCharToPoint(d, {3, 3}), 0u);  // its character count
  for (uint32_t line : {0u, 7u}) {
    PimPoint2d p = PimImageTextData_getPositionForLineIndex(d, line);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // Both lines land on the bottom edge, -10 / 2 = -5. With a line count of 0, the unsigned
    // lineCount - 1 would be a huge row number.
    EXPECT_FLOAT_EQ(p.y, -5);
  }
  uint32_t line = 99, remaining = 99;
  PimPoint2d caret = PimImageTextData_getPositionForCharIndex(d, 4, &line);
  EXPECT_EQ(line, 0u);
  EXPECT_FLOAT_EQ(caret.x, -5);
  PimRectangle row = PimImageTextData_layoutRowAtIndex(d, 4, &remaining);
  EXPECT_EQ(remaining, 0u);
  EXPECT_TRUE(std::isfinite(row.center.x) && row.size.x >= 0);
  EXPECT_EQ(PimImageTextData_getCharIndexForLine(d, 3), 0u);
}

}  // namespace

TEST_F(PimImageTextQueriesTest, CaretsOfMixedDirectionAndFallbackTexts) {
  PimTextFontFixture_checkFallbacks();
  // A fatal failure inside a helper only leaves that helper, so the test has to stop itself here.
  if (HasFatalFailure()) return;
  // Carets run with the reading direction of each character: right to left through a Hebrew or
  // Arabic run, left to right around it; characters the font lacks advance by their fallback
  // font's width (a CJK ideograph is one em), not by a missing-glyph box's.
  struct Case {
    const char *name, *text;
    // In the Hebrew case 6 is left out because its caret coincides with that of 3. In the Arabic
    // case the whole line runs right to left, so the end of the text, 5, is leftmost and 0
    // rightmost.
    std::vector<int> order;  // character indices from the leftmost caret to the rightmost
  } cases[] = {
      // The first Hebrew letter's caret (3) is the run's right end, where the space after it (6) begins.
      {"hebrew inside latin", "ab \u05e9\u05dc\u05d5 cd", {0, 1, 2, 5, 4, 3, 7, 8, 9}},
      {"arabic", "\u0645\u0631\u062d\u0628\u0627", {5, 4, 3, 2, 1, 0}},
      {"cjk", "\u6f22\u5b57\u304b", {0, 1, 2, 3}},
      {"emoji", "a\xF0\x9F\x98\x80" "b", {0, 1, 3, 4}},  // the emoji is two units: 2 sits at its end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Held data(laidOut(c.text));
    ASSERT_NE(data, nullptr);
    uint32_t line = 0;
    for (size_t k = 0; k + 1 < c.order.size(); ++k) {
      // These two names hide the functions left() and right() within the loop.
      const PimPoint2d left = PimImageTextData_getPositionForCharIndex(data, uint32_t(c.order[k]), &line);
      const PimPoint2d right = PimImageTextData_getPositionForCharIndex(data, uint32_t(c.order[k + 1]), &line);
      // Neighbouring carets must be more than a pixel apart, so two that coincide fail as well as
      // two in the wrong order.
      EXPECT_LT(left.x, right.x - 1) << c.order[k] << " before " << c.order[k + 1];
    }
  }
  uint32_t line = 0;
  Held hebrew(laidOut("ab \u05e9\u05dc\u05d5 cd"));
  EXPECT_NEAR(PimImageTextData_getPositionForCharIndex(hebrew, 3, &line).x,
              PimImageTextData_getPositionForCharIndex(hebrew, 6, &line).x, 1e-3);
  Held cjk(laidOut("\u6f22\u5b57"));
  // One em at 20 points and scale 1 is 20 pixels, the distance expected between the two carets.
  EXPECT_NEAR(PimImageTextData_getPositionForCharIndex(cjk, 1, &line).x -
                  PimImageTextData_getPositionForCharIndex(cjk, 0, &line).x,
              points, 0.01);
  // The caret inside the emoji's two units sits at its end.
  Held emoji(laidOut("a\xF0\x9F\x98\x80" "b"));
  EXPECT_NEAR(PimImageTextData_getPositionForCharIndex(emoji, 2, &line).x,
              PimImageTextData_getPositionForCharIndex(emoji, 3, &line).x, 1e-6);
}
