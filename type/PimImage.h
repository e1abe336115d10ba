#pragma once
// "An image residing in GPU memory (GL Texture Object)": a counted record naming a texture of
// the shared GL context group, with its format, target, pixel size and scale factor, and the
// CPU copies of its pixels read so far, one per pixel format.
//
//   PimImage image = PimImage_makeFromBuffer(pixels, GL_BGRA, w, h, PimImageColorDepth_8, [](void *p) { free(p); });
//   PimRetain(image);
//   const unsigned char *rgba = PimImage_getBuffer(image, GL_RGBA);   // read once, then cached
//   PimRelease(image);

#include <json-c/json.h>

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/gl/PimGlPool.h"
#include "type/PimImageColorDepth.h"
#include "type/PimColor.h"
#include "type/PimImageWrapMode.h"
#include "type/PimRectangle.h"

struct PimImageCpuCache;

// The first five fields are also how the GL pool describes a texture to a free callback.
struct PimImage_struct {
  uint32_t textureName;
  uint32_t internalFormat;
  uint64_t textureTarget;  // GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE
  uint64_t pixelsWide;     // never 0
  uint64_t pixelsHigh;     // never 0
  float scaleFactor;       // pixels per point of the content
  void *freeContext;       // handed with a client's free callback to the pool
  std::once_flag cpuCacheOnce;
  PimImageCpuCache *cpuCache;  // made under the once flag on first need
};
typedef PimImage_struct *PimImage;
typedef struct PimList_PimImage_struct *PimList_PimImage;

// Takes the address of a buffer that an image owned.
using PimImageBufferFreeCallback = std::function<void(void *buffer)>;

extern const char *PimImage__moduleDetails;

// --- makers: no image for a zero texture name, width or height ---

// A 2D image with scale factor 1 on a pool texture, which it counts.
PimImage PimImage_make(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide, uint64_t pixelsHigh);

// The texture is the caller's: when the last image on it goes, the pool calls freeCallback.
PimImage PimImage_makeClientOwned(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback, void *freeContext);
PimImage PimImage_makeClientOwnedGlTextureRectangle(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide,
                                                    uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback,
                                                    void *freeContext);

// Uploads CPU pixels of the GL format (GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_LUMINANCE,
// GL_LUMINANCE_ALPHA) with channels of the depth, rows bytesPerRow apart (0: tightly packed).
// The image owns the pixels from the call on and gives them to freeCallback when it is freed;
// where no image comes of the call, the pixels are given to freeCallback at once.
PimImage PimImage_makeFromBuffer(const void *pixels, uint32_t format, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 PimImageColorDepth colorDepth, PimImageBufferFreeCallback freeCallback);
PimImage PimImage_makeFromBufferWithStride(const void *pixels, uint32_t format, uint64_t pixelsWide,
                                           uint64_t pixelsHigh, uint64_t bytesPerRow, PimImageColorDepth colorDepth,
                                           PimImageBufferFreeCallback freeCallback);

// --- queries ---

PimImageColorDepth PimImage_getColorDepth(PimImage image);
PimImageWrapMode PimImage_getWrapMode(PimImage image);
void PimImage_setWrapMode(PimImage image, PimImageWrapMode mode);  // shared by every image on the texture

// The pixels in the format (rows bottom first, tightly packed), owned by the image until it is
// freed; null when they can't be read.
const unsigned char *PimImage_getBuffer(PimImage image, uint32_t requestedFormat);

bool PimImage_areEqualWithinTolerance(PimImage a, PimImage b, unsigned char tolerance);
bool PimImage_areEqual(PimImage a, PimImage b);
bool PimImage_isLessThan(PimImage a, PimImage b);
bool PimImage_isEmpty(PimImage image);
bool PimImage_isBlackOrTransparent(PimImage image, unsigned char threshold);
bool PimImage_isPopulated(PimImage image);

// Centre (0, 0), width 2 and the image's aspect; the default rectangle for no image.
PimRectangle PimImage_getRectangle(PimImage image);

char *PimImage_getSummary(PimImage image);

void PimImage_retain(PimImage image);
void PimImage_release(PimImage image);

// --- serial forms ---

// {"pointer": the record's address}, meaningful only in this process while a holder keeps the
// image; a pointer that isn't a live image reads as no image.
json_object *PimImage_getJson(PimImage image);
char *PimImage_getString(PimImage image);
PimImage PimImage_makeFromJson(json_object *js);
PimImage PimImage_makeFromJsonWithDimensions(json_object *js, uint64_t requestedWidth, uint64_t requestedHeight);
PimImage PimImage_makeFromString(const char *text);

// {"ioSurface": id, "pixelsWide", "pixelsHigh", "scaleFactor"}: the pixels as 8-bit BGRA in a
// quarantined pooled surface, also published for other processes; null when it can't be made.
json_object *PimImage_getInterprocessJson(PimImage image);
char *PimImage_getInterprocessString(PimImage image);

// The free callback of images on a received surface's texture.
void PimImage_IOSurfaceTextureFree(const PimGlTextureDescription *texture);

// For a host that shows received images without making one. The first two hand the surface
// back through outIOSurface (retained; null when it came from another process): the caller
// signals it (PimIoSurfacePool_signal) and releases it (PimSurface_release) once done. A surface
// of this process is copied into the host's texture, one of another process uploaded from its
// shared form.
uint32_t PimImage_resolveInterprocessJsonUsingTextureProvider(json_object *js,
                                                              const std::function<uint32_t(uint64_t, uint64_t)> &provider,
                                                              uint64_t *outWidth, uint64_t *outHeight,
                                                              PimSurfaceRef *outIOSurface);
bool PimImage_resolveInterprocessJsonUsingClientTexture(json_object *js, uint32_t clientTexture, uint64_t clientWidth,
                                                        uint64_t clientHeight, PimSurfaceRef *outIOSurface);
// Draws into the framebuffer and viewport current on the context (inside its GL block).
bool PimImage_resolveInterprocessJsonOntoFramebuffer(json_object *js, PimGlContextRef context, bool flip, bool stretch);

// --- makers that render ---

PimImage PimImage_makeColorImage(PimColor color, uint64_t pixelsWide, uint64_t pixelsHigh);
// 0 for a forced side keeps the image's own; forceAlpha keeps an alpha channel.
PimImage PimImage_makeCopy(PimImage image, bool flip, uint64_t forcedWidth, uint64_t forcedHeight, bool forceAlpha);
PimImage PimImage_makeGlTextureRectangleCopy(PimImage image);
