#pragma once
// Renders a shader into a new image: one full-frame quad drawn into a texture of the size and
// colour depth asked for, or into a pooled surface, or into a texture of the caller's.
//
//   PimShader s = PimShader_makeUnlitColorShader(red); PimRetain(s);
//   PimImage image = PimImageRenderer_render(s, 640, 480, PimImageColorDepth_8);
//   PimRelease(s);

#include <cstdint>

#include "type/PimImage.h"
#include "type/PimShader.h"

typedef void *PimImageRenderer;  // there is no renderer object

extern const char *PimImageRenderer__moduleDetails;

// A new image, or none for a zero size or a failed render; an image uniform's scale factor
// passes to the result.
PimImage PimImageRenderer_render(PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 PimImageColorDepth colorDepth);
// Two shaders into one new image, with a depth buffer between them: the first draws every
// pixel and its gl_FragDepth (1 where the second is to draw, 0 elsewhere); the second runs only
// where the first left 1, so llvmpipe's early depth test skips its work everywhere else (a
// discard or a branch would still cost it the masked work).
PimImage PimImageRenderer_renderMasked(PimShader first, PimShader second, uint64_t pixelsWide, uint64_t pixelsHigh,
                                       PimImageColorDepth colorDepth);
PimImageRenderer PimImageRenderer_make(void);  // none
PimImage PimImageRenderer_draw(PimImageRenderer renderer, PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                               PimImageColorDepth colorDepth);

// The surface's id when outputToIOSurface (the surface waits in quarantine until its consumer
// signals it), else the texture's name (counted by nobody yet); 0 on failure.
uint32_t PimImageRenderer_draw_internal(PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                        PimImageColorDepth imageColorDepth, bool outputToIOSurface,
                                        bool outputToGlTextureRectangle, uint32_t outputToSpecificTexture,
                                        uint32_t *outputInternalFormat);
