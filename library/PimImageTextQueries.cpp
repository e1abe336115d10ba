/*
 * Answers caret, selection and hit-test questions from a finished layout, without laying the text
 * out again. An index becomes a line by summing the per-line counts, and an x by summing advances
 * from that line's start; hit testing walks the same data the other way. The queries only read the
 * record and work in whatever units it has at the time, so points passed in must be in those units
 * too. Only the conversion to composition units writes to the record.
 */
#include "library/PimImageTextQueries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/app/PimApp.h"
#include "platform/base/PimLog.h"
#include "type/PimAnchor.h"
#include "type/PimHorizontalAlignment.h"

namespace {

// Callers pass their own __func__, so the log names the query that was asked, while the file and
// line logged are those of this helper.
bool present(PimImageTextData data, const char *query) {
  if (data) return true;
  PimLog(__FILE__, __LINE__, query, "Error: There is no text layout to query.");
  return false;
}

// The queries check this before they index lineCounts or lineBounds, as a new record has no
// arrays.
bool hasLines(PimImageTextData data) { return data->lineCount > 0 && data->lineCounts && data->lineBounds; }

// The index has 64 bits so that it can be compared with charCount without being cut down first.
double advance(PimImageTextData data, uint64_t unit) {
  return unit < data->charCount && data->charAdvance ? data->charAdvance[unit] : 0;
}

// Sum of the advances of the units [from, to), those past the end counting 0.
double advances(PimImageTextData data, uint64_t from, uint64_t to) {
  double sum = 0;
  for (uint64_t k = from; k < std::min<uint64_t>(to, data->charCount); ++k) sum += advance(data, k);
  return sum;
}

// A line past the last one reads as the last; a record without lines as one empty line.
uint32_t clampedLine(PimImageTextData data, uint32_t line) {
  if (!hasLines(data)) return 0;
  if (line < data->lineCount) return line;
  PIM_LOG("Error: The text has %u lines, so there is no line %u; using the last line.", data->lineCount, line);
  return data->lineCount - 1;
}

// Taken from lineBounds because the conversion to composition units scales that array along with
// the advances; lineWidths stays in pixels and would no longer match them.
double lineLength(PimImageTextData data, uint32_t line) {
  return hasLines(data) ? double(data->lineBounds[line].size.x) : 0;
}

uint32_t lineCharCount(PimImageTextData data, uint32_t line) { return hasLines(data) ? data->lineCounts[line] : 0; }

bool isLastLine(PimImageTextData data, uint32_t line) { return !hasLines(data) || line + 1 >= data->lineCount; }

struct Position {
  double x, y;
};

// Of a line that is there.
Position linePosition(PimImageTextData data, uint32_t line) {
  const double width = data->width, length = lineLength(data, line);
  double x = -width / 2;
  if (data->horizontalAlignment == PimHorizontalAlignment_Center) x = -length / 2;
  else if (data->horizontalAlignment == PimHorizontalAlignment_Right) x = width / 2 - length;
  const double lines = hasLines(data) ? data->lineCount : 1;
  return {x, data->lineHeight * (lines - line) - data->lineHeight - data->height / 2};
}

uint32_t lineWithChar(PimImageTextData data, uint32_t charIndex, uint32_t &lineStart) {
  lineStart = 0;
  if (!hasLines(data)) return 0;
  uint64_t start = 0;
  for (uint32_t line = 0; line + 1 < data->lineCount; ++line) {
    if (start + data->lineCounts[line] > charIndex) {
      lineStart = uint32_t(start);
      return line;
    }
    start += data->lineCounts[line];
  }
  lineStart = uint32_t(std::min<uint64_t>(start, UINT32_MAX));
  return data->lineCount - 1;
}

// Adds the advances between the line's start and the index to the line's corner. An index that
// begins a line lands at that line's start, not at the end of the line before.
Position caret(PimImageTextData data, uint32_t charIndex, uint32_t &line, uint32_t &lineStart) {
  const uint32_t i = std::min(charIndex, data->charCount);
  line = lineWithChar(data, i, lineStart);
  Position p = linePosition(data, line);
  p.x += advances(data, lineStart, i);
  return p;
}

PimPoint2d point(Position p) { return PimPoint2d{float(p.x), float(p.y)}; }

// Takes a lower left corner, whereas PimRectangle stores its centre: x 10 with width 4 gives
// centre 12.
PimRectangle rectangle(double x, double y, double width, double height) {
  return PimRectangle{{float(x + width / 2), float(y + height / 2)}, {float(width), float(height)}};
}

void scale(PimRectangle &r, double factor) {
  r.center = {float(r.center.x * factor), float(r.center.y * factor)};
  r.size = {float(r.size.x * factor), float(r.size.y * factor)};
}

}  // namespace

// Each call scales again, so a record must be converted only once. The checks come before the
// first write, so a refused factor leaves every length in pixels. With b = 2, a length equal to
// the default width becomes 1.
void PimImageTextData_convertToPimCoordinates(PimImageTextData data, double viewportWidth, double backingScaleFactor) {
  if (!present(data, __func__)) return;
  if (!(backingScaleFactor > 0) || !std::isfinite(backingScaleFactor)) {
    PIM_LOG("Error: A backing scale factor of %g can't convert a text layout to composition units.",
            backingScaleFactor);
    return;
  }
  // s × p ÷ v × 2 with s = v ÷ b ÷ the default width: v cancels, and a zero viewport (or a zero
  // width, which the height was once scaled by) would only turn lengths into NaN.
  (void)viewportWidth;
  const double factor = 2 / (backingScaleFactor * PimGraphicsWindowDefaultWidth);
  data->width *= factor;
  data->height *= factor;
  data->lineHeight *= factor;
  scale(data->bounds, factor);
  if (data->lineBounds)
    for (uint32_t i = 0; i < data->lineCount; ++i) scale(data->lineBounds[i], factor);
  if (data->charAdvance)
    for (uint32_t i = 0; i < data->charCount; ++i) data->charAdvance[i] = double(float(data->charAdvance[i])) * factor;
}

PimPoint2d PimImageTextData_getPositionForLineIndex(PimImageTextData data, uint32_t line) {
  if (!present(data, __func__)) return PimPoint2d{0, 0};
  return point(linePosition(data, clampedLine(data, line)));
}

uint32_t PimImageTextData_getLineWithCharIndex(PimImageTextData data, uint32_t charIndex, uint32_t *lineStart) {
  uint32_t start = 0, line = 0;
  if (present(data, __func__)) line = lineWithChar(data, charIndex, start);
  if (lineStart) *lineStart = start;
  return line;
}

uint32_t PimImageTextData_getCharIndexForLine(PimImageTextData data, uint32_t line) {
  if (!present(data, __func__) || !hasLines(data)) return 0;
  uint64_t sum = 0;
  for (uint32_t k = 0; k < std::min(line, data->lineCount); ++k) sum += data->lineCounts[k];
  return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
}

// The line is written even without a record, so the caller never reads an unset value.
PimPoint2d PimImageTextData_getPositionForCharIndex(PimImageTextData data, uint32_t charIndex, uint32_t *line) {
  uint32_t l = 0, start = 0;
  PimPoint2d p{0, 0};
  if (present(data, __func__)) p = point(caret(data, charIndex, l, start));
  if (line) *line = l;
  return p;
}

PimRectangle *PimImageTextData_getRectsForHighlight(PimImageTextData data, uint32_t start, uint32_t length,
                                                    uint32_t *count) {
  if (count) *count = 0;
  if (!present(data, __func__) || length == 0) return nullptr;
  const uint64_t end = uint64_t(start) + length;  // past the range; can't wrap
  uint32_t firstLine, firstStart, lastStart;
  const Position first = caret(data, start, firstLine, firstStart);
  // The last unit inside the range is end - 1, so a selection that stops exactly at a line's end
  // doesn't visit the next line. The length is at least 1 here, so this can't fall below start.
  const uint32_t lastLine = lineWithChar(data, uint32_t(std::min<uint64_t>(end - 1, UINT32_MAX)), lastStart);

  std::vector<PimRectangle> rects;
  uint64_t lineStart = firstStart;
  for (uint32_t line = firstLine; line <= lastLine; ++line) {
    // Units past the end belong to the last line.
    const uint64_t lineEnd = isLastLine(data, line) ? end : lineStart + lineCharCount(data, line);
    const uint64_t from = std::max<uint64_t>(start, lineStart), to = std::min(end, lineEnd);
    if (from < to) {
      // Only the first line can be entered in its middle; later ones begin at their corner.
      const Position p = line == firstLine ? first : linePosition(data, line);
      // Units without advance or past the end add up to 0, and the minimum still gives them a
      // rectangle. It is in the record's units, pixels or composition units alike.
      const double width = std::max(0.01, advances(data, from, to));
      rects.push_back(rectangle(p.x, p.y, width, data->lineHeight));
    }
    lineStart += lineCharCount(data, line);
  }
  if (rects.empty()) return nullptr;
  // If this fails, count keeps the 0 set at the top and so agrees with the null result.
  auto *array = static_cast<PimRectangle *>(std::malloc(rects.size() * sizeof(PimRectangle)));
  if (!array) {
    PIM_LOG("Error: There is no memory for %zu highlight rectangles.", rects.size());
    return nullptr;
  }
  std::copy(rects.begin(), rects.end(), array);
  if (count) *count = uint32_t(rects.size());
  return array;
}

PimRectangle PimImageTextData_layoutRowAtIndex(PimImageTextData data, uint32_t charIndex, uint32_t *remaining) {
  if (remaining) *remaining = 0;
  if (!present(data, __func__)) return PimRectangle{{0, 0}, {0, 0}};
  uint32_t line, lineStart;
  const Position p = caret(data, charIndex, line, lineStart);
  // The row ends at its line's position plus the line's length: both in the same frame as the caret.
  const double rowEnd = linePosition(data, line).x + lineLength(data, line);
  // A caret to the right of the row's end gives width 0, not a negative one.
  const double width = std::max(0.0, rowEnd - p.x);
  const uint64_t lineEnd = uint64_t(lineStart) + lineCharCount(data, line);
  const uint32_t i = std::min(charIndex, data->charCount);
  // With counts 4 and 3, index 5 lies on the row [4, 7) and leaves 2. The comparison comes first
  // because the unsigned difference would wrap below 0.
  if (remaining) *remaining = lineEnd > i ? uint32_t(lineEnd - i) : 0;
  return rectangle(p.x, p.y, width, data->lineHeight);
}

uint32_t PimImageTextData_getNearestCharToPoint(PimImageTextData data, PimPoint2d where) {
  if (!present(data, __func__)) return 0;
  double x = where.x, y = where.y;
  // Moves the point from the anchor's frame to the image centre's, which linePosition uses. With a
  // left anchor and width 100, x 30 becomes -20.
  switch (PimAnchor_getHorizontal(data->anchor)) {
    case PimHorizontalAlignment_Left: x -= data->width / 2; break;
    case PimHorizontalAlignment_Right: x += data->width / 2; break;
    default: break;
  }
  switch (PimAnchor_getVertical(data->anchor)) {
    case PimVerticalAlignment_Top: y += data->height / 2; break;
    case PimVerticalAlignment_Bottom: y -= data->height / 2; break;
    default: break;
  }
  if (!hasLines(data)) return data->charCount;

  uint32_t line = 0;
  while (line + 1 < data->lineCount && !(linePosition(data, line).y < y)) ++line;
  const uint32_t first = PimImageTextData_getCharIndexForLine(data, line);
  const uint32_t units = data->lineCounts[line];
  // Before the line break of a line that is not the last.
  const uint32_t lineEnd = isLastLine(data, line) || units == 0 ? first + units : first + units - 1;
  const Position p = linePosition(data, line);
  if (x < p.x) return first;
  if (x > p.x + lineLength(data, line)) return lineEnd;

  // Each unit's midpoint decides. From left -10 with advances 10 and 10, x -4 is past the first
  // midpoint (-5) but before the second (5), so the answer is first + 1.
  double left = p.x;
  for (uint64_t k = first; k < std::min<uint64_t>(uint64_t(first) + units, data->charCount); ++k) {
    const double a = advance(data, k);
    // Units without advance sit at the end of the character before them: stopping there would
    // split a surrogate pair or a base from its combining marks.
    if (a > 0 && left + a / 2 > x) return uint32_t(k);
    left += a;
  }
  return lineEnd;
}
