#pragma once
// Blurs images with a weight curve of one of four shapes: as two separable passes, as one disc
// pass, along a direction, or around a centre (zoom or rotation); optionally masked and
// optionally grown so the blur spreads past the edges.
//
//   PimImageBlur blur = PimImageBlur_make(); PimRetain(blur);
//   PimImage soft = PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, false, 4, 1);
//   PimRelease(blur);

#include <cstdint>

#include "type/PimBoolean.h"
#include "type/PimImage.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimShader.h"

typedef struct PimList_PimColor_struct *PimList_PimColor;

enum PimImageBlur_Shape : int64_t {
  PimImageBlur_Gaussian = 0,
  PimImageBlur_Linear = 1,
  PimImageBlur_Box = 2,
  PimImageBlur_Disc = 3,
};

struct PimImageBlur_struct {
  PimShader shader;      // "Blur Shader", retained
  PimShader discShader;  // "Disc Blur Shader", retained
};
typedef PimImageBlur_struct *PimImageBlur;

extern const char *PimImageBlur__moduleDetails;
extern const char *PimImageMapColors__moduleDetails;

PimImageBlur PimImageBlur_make(void);  // registered, unheld

// The weights of the distances 0 … n−1 pixels from the centre as an n × 1 32-bit luminance
// image (n at most 16384), unheld.
PimImage PimImageBlur_calculateWeights(PimInteger shape, PimReal radius);

// The blurred image (a new one), the input itself for a radius below 0.0001, or none.
PimImage PimImageBlur_blur(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                           PimBoolean expandBounds, PimReal radius, PimReal quality);
PimImage PimImageBlur_blurDirectionally(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                                        PimBoolean symmetric, PimBoolean expandBounds, PimReal radius,
                                        PimReal quality, PimReal angle);
// dispersion 1 rotates around the centre, any other value zooms from it; symmetry 0 samples
// forwards only, 1 backwards only, 2 both; center is in composition coordinates.
PimImage PimImageBlur_blurRadially(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                                   PimInteger dispersion, PimInteger symmetry, PimPoint2d center, PimReal radius,
                                   PimReal quality, PimBoolean expandBounds);

// A Gaussian blur of the image at full quality, without growing it.
PimImage PimImage_blur(PimImage image, PimReal radius);

// Recolours the image through a gradient of the colours indexed by each pixel's brightness,
// mixed in by amount; the input itself for no image or no colours.
PimImage PimImage_mapColors(PimImage image, PimList_PimColor colors, PimReal amount);
