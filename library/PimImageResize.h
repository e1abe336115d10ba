#pragma once
// Renders an image at a new pixel size, stretched, fitted (with transparent margins), filled
// (cropping the overflow) or shrunk proportionally.
//
//   PimImageResize resizer = PimImageResize_make(); PimRetain(resizer);
//   PimImage out = PimImageResize_resize(image, resizer, PimSizingMode_Fit, 1920, 1080);
//   PimRelease(resizer);

#include <cstdint>

#include "type/PimImage.h"
#include "type/PimShader.h"
#include "type/PimSizingMode.h"

struct PimImageResize_struct {
  PimShader shader2D;    // retained
  PimShader shaderRect;  // retained
};
typedef PimImageResize_struct *PimImageResize;

extern const char *PimImageResize__moduleDetails;

PimImageResize PimImageResize_make(void);  // registered, unheld

// The scale and offset the resize shader applies to texture coordinates, for a source of
// w0 × h0 drawn into W × H.
void PimImageResize_getScaleAndOffset(PimSizingMode sizingMode, uint64_t w0, uint64_t h0, int64_t width,
                                      int64_t height, PimPoint2d *scale, PimPoint2d *offset);

// The size a proportional resize gives: never larger than the source, at least 1 × 1.
void PimImageResize_getProportionalSize(uint64_t w0, uint64_t h0, int64_t width, int64_t height, int64_t *outWidth,
                                        int64_t *outHeight);

// A new image, or none for no image, a size that isn't positive or a failed render.
PimImage PimImageResize_resize(PimImage image, PimImageResize resizer, PimSizingMode sizingMode, int64_t width,
                               int64_t height);
