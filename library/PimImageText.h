#pragma once
// Text images: a text in a font laid out in lines, drawn into a bitmap and uploaded as a GPU
// image, kept in a process-wide cache that drops images not asked for during the last second.
//
//   PimPoint2d corners[4];
//   PimImage image = PimImage_makeText(text, font, 2, 1, 0, INFINITY, corners);
//   PimRetain(image);   // the cache's own reference lasts only while the text stays in use
//
// Layout is in pixels (point sizes times the backing scale factor). Composition units relate to
// pixels through PimGraphicsWindowDefaultWidth: a pixel length p is 2p / (b × that width).

#include <cstdint>

#include "type/PimFont.h"
#include "type/PimImage.h"
#include "type/PimPoint2d.h"
#include "type/PimRectangle.h"

extern const char *PimImageText__moduleDetails;

// The geometry of a laid-out text; heap-registered and counted (a new record has count 0).
struct PimImageTextData_struct {
  double width, height;       // of the text image in pixels: whole numbers
  double lineHeight;          // ascent + descent + leading, pixels
  PimRectangle bounds;        // union of the line rectangles, untransformed
  PimRectangle transformedBounds;
  PimPoint2d transformedCorners[4];  // bounds' corners after the transform, from transformedBounds' minimum
  uint32_t lineCount;
  uint32_t *lineCounts;       // UTF-16 units per line
  PimRectangle *lineBounds;   // each line's rectangle after the transform
  double *lineWidths;         // each line's glyph ink width, untransformed
  double *lineXOrigins;       // each line's glyph ink x, untransformed
  double *charAdvance;        // per UTF-16 unit, pixels
  uint32_t charCount;
  int32_t horizontalAlignment;  // PimHorizontalAlignment, from the font
  int32_t anchor;               // PimAnchor; left for the caller to set
};
typedef PimImageTextData_struct *PimImageTextData;

// A registered record with count 0 and no arrays.
PimImageTextData PimImageTextData_make(void);
void PimImageTextData_free(void *data);

// The image of the text (not retained for the caller), or none for an empty text, a point size or
// vertical scale below 1e-5, or an image that can't be made. Corners, when asked for, get the
// text's four corners in the image (see transformedCorners). Rotation in radians; the wrap width
// in composition units (+inf: no wrapping).
PimImage PimImage_makeText(PimText text, PimFont font, float backingScaleFactor, float verticalScale, float rotation,
                           float wrapWidth, PimPoint2d *corners);

// The layout of the text without wrapping and without an image; none for a text of length 0.
PimImageTextData PimImage_getTextImageData(PimText text, PimFont font, double backingScaleFactor,
                                           double verticalScale, double rotation, bool includeTrailingWhiteSpace);

// Centre (0, 0) and the extent of the corners that PimImage_makeText reports, in pixels; 0 × 0
// when there is no image. The flag is accepted and, as the cached layout never counts trailing
// white space, changes nothing.
PimRectangle PimImage_getTextRectangle(PimText text, PimFont font, double backingScaleFactor, double verticalScale,
                                       double rotation, float wrapWidth, bool includeTrailingWhiteSpace);

// The unwrapped, unrotated text's size in composition units for a viewport v pixels wide.
PimPoint2d PimImageText_getTextSize(PimText text, PimFont font, float viewportWidth, double backingScaleFactor);
// The font's ascent + descent + leading in composition units.
double PimImageText_getLineHeight(PimFont font, double viewportWidth, double backingScaleFactor);
// v ÷ b ÷ PimGraphicsWindowDefaultWidth.
double PimImageText_getVerticalScale(double viewportWidth, double backingScaleFactor);

// The cache starts without its sweep timer; fini cancels the timer, waits until no sweep runs any
// more and releases every cached image. Fini also runs at exit.
void PimImageTextCache_preinit(void);
void PimImageTextCache_fini(void);
