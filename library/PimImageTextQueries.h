#pragma once
// Questions a text-editing caller asks of a laid-out text: where a line or a character starts,
// which rectangles cover a range, what remains of a row, which character is nearest to a point.
//
//   uint32_t line;
//   PimPoint2d caret = PimImageTextData_getPositionForCharIndex(data, 3, &line);
//   uint32_t hit = PimImageTextData_getNearestCharToPoint(data, PimPoint2d{x, y});
//
// Indices count UTF-16 units. Positions are relative to the centre of the text image, y up, in the
// record's units (pixels, or composition units after the conversion); a line's position is the
// lower left corner of its row. Out parameters may be null. A missing record is logged and answers
// 0, the origin or nothing; a line past the last one reads as the last line.

#include <cstdint>

#include "library/PimImageText.h"
#include "type/PimPoint2d.h"
#include "type/PimRectangle.h"

// Turns the pixel lengths into composition units in place: p becomes 2p ÷ (b × the default width).
// The arrays in pixels that drawing uses (transformedBounds, transformedCorners, lineWidths,
// lineXOrigins) stay. A backing scale factor that isn't finite and above 0 changes nothing.
void PimImageTextData_convertToPimCoordinates(PimImageTextData data, double viewportWidth, double backingScaleFactor);

PimPoint2d PimImageTextData_getPositionForLineIndex(PimImageTextData data, uint32_t line);
// The first line whose characters reach past the index (the last line for an index at or past the
// end), and the index of its first character.
uint32_t PimImageTextData_getLineWithCharIndex(PimImageTextData data, uint32_t charIndex, uint32_t *lineStart);
// Characters before the line.
uint32_t PimImageTextData_getCharIndexForLine(PimImageTextData data, uint32_t line);
// The caret before the character (after the last one for an index past the end), and its line.
PimPoint2d PimImageTextData_getPositionForCharIndex(PimImageTextData data, uint32_t charIndex, uint32_t *line);
// One rectangle per line that the range touches, each at least 0.01 wide; a new array that the
// caller frees with free(), or null (count 0) for an empty range.
PimRectangle *PimImageTextData_getRectsForHighlight(PimImageTextData data, uint32_t start, uint32_t length,
                                                    uint32_t *count);
// The rest of the caret's row, from the caret to the row's end, and the characters left on it.
PimRectangle PimImageTextData_layoutRowAtIndex(PimImageTextData data, uint32_t charIndex, uint32_t *remaining);
// The point is relative to the record's anchor. Never an index inside a character (between the
// halves of a surrogate pair, or before a combining mark).
uint32_t PimImageTextData_getNearestCharToPoint(PimImageTextData data, PimPoint2d point);
