#pragma once
// The scene renderer's fisheye projection and the vignette it darkens the frame's rim with.

#include "library/PimSceneRendererInternal.h"

// Makes the vignette shader and its full-view quad (inside the renderer's making block).
void PimSceneRendererExt_init(PimSceneRenderer renderer, PimGlContextRef context);
// The fisheye camera's matrix, linear in depth: the vertex stage bends the positions.
void PimSceneRendererExt_generateFisheyeProjectionMatrix(PimSceneRenderer renderer, PimSceneObject camera,
                                                         float aspectRatio, float outMatrix[16]);
// The radii of the vignette, as fractions of the view's width, for the camera.
void PimSceneRendererExt_getVignetteRadii(PimSceneObject camera, float *innerRadius, float *outerRadius);
// Draws the vignette over the finished scene with the default GL state.
void PimSceneRendererExt_drawVignette(PimSceneRenderer renderer, PimGlContextRef context);
