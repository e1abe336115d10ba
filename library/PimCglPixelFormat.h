#pragma once
// Readable text for pixel-format attributes, pixel-format differences and renderer ids, for
// diagnostics. Texts are new memory that the caller frees.

#include "platform/gl/PimGlContext.h"

extern const char *PimCglPixelFormat__moduleDetails;

// The attribute constant's name, or "unknown (%d)".
char *PimCglPixelFormat_getAttributeText(unsigned int attribute);
// Logs the attributes whose values differ between the two formats.
void PimCglPixelFormat_logDiff(PimGlPixelFormat a, PimGlPixelFormat b);
// The GPU family of the renderer id, or "unknown (0x%x)" with the masked id.
char *PimCglRenderer_getText(unsigned int rendererId);
