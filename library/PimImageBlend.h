#pragma once
// Composites a foreground image over a background in one of the blend modes, with a foreground
// opacity and a choice of how the result's opacity is formed.
//
//   PimShader blender = PimImageBlend_make(PimBlendMode_Multiply); PimRetain(blender);
//   PimImage out = PimImageBlend_blend(blender, background, foreground, false, 1);
//   PimRelease(blender);

#include "type/PimBlendMode.h"
#include "type/PimBoolean.h"
#include "type/PimImage.h"
#include "type/PimReal.h"
#include "type/PimShader.h"

typedef PimShader PimImageBlend;

extern const char *PimImageBlend__moduleDetails;

// A new, unheld shader for the mode; a mode past the last gets the normal mode's program and
// an empty name.
PimImageBlend PimImageBlend_make(PimBlendMode blendMode);

// The fragment program of the mode (the normal mode's for one past the last).
const char *PimImageBlend_getFragmentSource(PimBlendMode blendMode);

// A new image at the background's size (the foreground's when there is no background) and the
// deeper of the two colour depths; no image when both are missing or rendering fails. A
// missing image counts as transparent black.
PimImage PimImageBlend_blend(PimImageBlend blender, PimImage background, PimImage foreground,
                             PimBoolean replaceOpacity, PimReal foregroundOpacity);
