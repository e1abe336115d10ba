#pragma once
// Draws a scene graph of scene objects with GL, into a new image (and depth image) or a pooled
// surface, through one of the scene's cameras.
//
//   PimSceneRenderer r = PimSceneRenderer_make(1); PimRetain(r);
//   PimSceneRenderer_setRootSceneObject(r, scene);
//   PimSceneRenderer_regenerateProjectionMatrix(r, 640, 480);
//   PimImage image; PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, nullptr, false);
//   PimRelease(r);
//
// One renderer may be used from many threads; its semaphore serialises them.

#include <cstdint>

#include "platform/gl/PimGlPool.h"
#include "type/PimBoolean.h"
#include "type/PimImage.h"
#include "type/PimImageColorDepth.h"
#include "type/PimMultisample.h"
#include "type/PimSceneObject.h"
#include "type/PimText.h"

typedef class PimSceneRendererInternal *PimSceneRenderer;

extern const char *PimSceneRenderer__moduleDetails;

// A new renderer with count 0 (holders retain and release it); none when there is no GL.
PimSceneRenderer PimSceneRenderer_make(float backingScaleFactor);

// The scene to draw from the next render on; retained.
void PimSceneRenderer_setRootSceneObject(PimSceneRenderer renderer, PimSceneObject rootSceneObject);
// The uploaded scene (unretained) and whether there is one.
PimSceneObject PimSceneRenderer_getRootSceneObject(PimSceneRenderer renderer, bool *isValid);
// The camera to look for by part of its name; used from the next upload or projection update.
void PimSceneRenderer_setCameraName(PimSceneRenderer renderer, PimText cameraName, PimBoolean useLeftCamera);
// The output size in pixels; selects the camera again and recomputes the projection.
void PimSceneRenderer_regenerateProjectionMatrix(PimSceneRenderer renderer, uint32_t width, uint32_t height);

// Draws the scene into the framebuffer bound on the context; the caller holds the semaphore.
void PimSceneRenderer_draw(PimSceneRenderer renderer, PimGlContextRef context);

// A new image of the viewport size (and, when depthImage is given, a depth image); none of
// either when the render fails. The images are unheld.
void PimSceneRenderer_renderToImage(PimSceneRenderer renderer, PimImage *image, PimImageColorDepth colorDepth,
                                    PimMultisample multisample, PimImage *depthImage, bool invertDepthImage);
// A pooled surface holding the frame, for the caller to give back to the pool; none on failure.
PimIoSurface PimSceneRenderer_renderToIOSurface(PimSceneRenderer renderer, PimImageColorDepth colorDepth,
                                                PimMultisample multisample, bool includeDepthBuffer);
