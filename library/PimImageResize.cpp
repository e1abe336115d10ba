/*
 * Draws a source texture at a new size through a fragment program that maps output coordinates
 * back to source coordinates with a scale and an offset. A resize settles the target size first
 * (the proportional mode computes its own), then the scale and offset, then picks the program that
 * matches the image's texture target, sets its uniforms and renders. Both programs are built once
 * with the resizer and retained by it, so a later resize overwrites the uniforms of an earlier
 * one.
 */
#include "library/PimImageResize.h"

#include <cstdlib>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"

const char *PimImageResize__moduleDetails =
    "{ \"title\" : \"PimImageResize\", \"dependencies\" : [ \"PimImage\", \"PimImageRenderer\", \"PimShader\", "
    "\"PimSizingMode\" ] }";

namespace {

const char *const fragment2D = R"(#version 120
#include "PimGlslAlpha.glsl"
uniform sampler2D texture;
uniform vec2 scale;
uniform vec2 offset;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 uv = (fragmentTextureCoordinate - offset) * scale;
	if (uv.x < 0. || uv.x > 1. || uv.y < 0. || uv.y > 1.)
		gl_FragColor = vec4(0.);
	else
		gl_FragColor = PimGlsl_sample(texture, uv);
}
)";

const char *const fragmentRect = R"(#version 120
#include "PimGlslAlpha.glsl"
uniform sampler2DRect texture;
uniform vec2 textureSize;
uniform vec2 scale;
uniform vec2 offset;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 uv = (fragmentTextureCoordinate - offset) * scale;
	if (uv.x < 0. || uv.x > 1. || uv.y < 0. || uv.y > 1.)
		gl_FragColor = vec4(0.);
	else
		gl_FragColor = PimGlsl_sampleRect(texture, uv * textureSize);
}
)";

// The reference taken here belongs to the resizer; freeResizer gives it back.
PimShader retainedShader(const char *name, const char *fragment) {
  PimShader shader = PimShader_make(name);
  PimShader_addSource(shader, PimMesh_IndividualTriangles, nullptr, nullptr, fragment);
  PimRetain(shader);
  return shader;
}

void freeResizer(void *record) {
  auto *resizer = static_cast<PimImageResize>(record);
  PimRelease(resizer->shader2D);
  PimRelease(resizer->shaderRect);
  std::free(resizer);
}

}  // namespace

// The record comes from malloc with undefined contents, so both shader fields must be set before
// freeResizer can ever run on it.
PimImageResize PimImageResize_make(void) {
  auto *resizer = static_cast<PimImageResize>(std::malloc(sizeof(PimImageResize_struct)));
  resizer->shader2D = retainedShader("Resize Image Shader", fragment2D);
  resizer->shaderRect = retainedShader("Resize Image Shader (Rect)", fragmentRect);
  PimRegister(resizer, freeResizer);
  return resizer;
}

void PimImageResize_getProportionalSize(uint64_t w0, uint64_t h0, int64_t width, int64_t height, int64_t *outWidth,
                                        int64_t *outHeight) {
  // Single-precision products and quotients, truncated, as stored compositions were sized.
  // A negative side sizes as 0 does (both end at 1) without overflowing the conversions.
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  int64_t w = int64_t(w0), h = int64_t(h0);
  // Fits the width first, then the height if the result is still too tall: 4000 × 3000 into 1000 ×
  // 500 becomes 1000 × 750, then 666 × 500. A source that already fits keeps its size. Neither
  // division is by zero, as its divisor was just found greater than a limit of at least 0.
  if (w > width) {
    w = width;
    h = int64_t(float(h0) * float(width) / float(w0));
  }
  if (h > height) {
    w = int64_t(float(w) * float(height) / float(h));
    h = height;
  }
  *outWidth = w < 1 ? 1 : w;
  *outHeight = h < 1 ? 1 : h;
}

void PimImageResize_getScaleAndOffset(PimSizingMode sizingMode, uint64_t w0, uint64_t h0, int64_t width,
                                      int64_t height, PimPoint2d *scale, PimPoint2d *offset) {
  const float W = float(width), H = float(height);
  const float sx = W / float(w0), sy = H / float(h0);
  const float q = float(w0) * sy;  // the width when scaled to height H
  const float r = float(h0) * sx;  // the height when scaled to width W
  const PimPoint2d vertical{1, H / r}, verticalOffset{0, (H - r) / 2 / H};
  const PimPoint2d horizontal{W / q, 1}, horizontalOffset{(W - q) / 2 / W, 0};
  bool byHeight;
  // Fit pads the axis with room to spare, Fill crops the one that overflows. For 400 × 300 into
  // 1000 × 500, sx is 2.5 and sy 1.67. Fit goes horizontal with scale 1.5 and offset 0.167, so the
  // source spans 0.167 to 0.833 of the width. Fill goes vertical with scale 0.667 and offset
  // −0.25, which shows the middle two thirds of the height.
  switch (sizingMode) {
    case PimSizingMode_Fit: byHeight = sy > sx && H > r; break;
    case PimSizingMode_Fill: byHeight = sx > sy; break;
    // Proportional ends here too: its target size already follows the source's shape, so the whole
    // source simply covers the output.
    default:
      *scale = PimPoint2d{1, 1};
      *offset = PimPoint2d{0, 0};
      return;
  }
  *scale = byHeight ? vertical : horizontal;
  *offset = byHeight ? verticalOffset : horizontalOffset;
}

PimImage PimImageResize_resize(PimImage image, PimImageResize resizer, PimSizingMode sizingMode, int64_t width,
                               int64_t height) {
  if (!image) return nullptr;
  if (!resizer) {
    PIM_LOG("Error: No resizer.");
    return nullptr;
  }
  const uint64_t w0 = image->pixelsWide, h0 = image->pixelsHigh;
  if (sizingMode == PimSizingMode_Proportional)
    PimImageResize_getProportionalSize(w0, h0, width, height, &width, &height);
  // A negative side would reach the renderer as an enormous unsigned size.
  if (width <= 0 || height <= 0) return nullptr;

  PimPoint2d scale, offset;
  PimImageResize_getScaleAndOffset(sizingMode, w0, h0, width, height, &scale, &offset);

  PimShader shader;
  if (image->textureTarget == GL_TEXTURE_RECTANGLE) {
    shader = resizer->shaderRect;
    // Rectangle textures are addressed in pixels rather than 0 to 1, so this program needs the
    // size to multiply by.
    PimShader_setUniform_PimPoint2d(shader, "textureSize", PimPoint2d{float(w0), float(h0)});
  } else if (image->textureTarget == GL_TEXTURE_2D) {
    shader = resizer->shader2D;
  } else {
    char *target = PimGl_stringForConstant(uint32_t(image->textureTarget));
    PIM_LOG("Error: Unknown texture target %s.", target);
    std::free(target);
    return nullptr;
  }
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimPoint2d(shader, "scale", scale);
  PimShader_setUniform_PimPoint2d(shader, "offset", offset);
  // Fit is the one mode that maps output pixels outside the source, where the program writes zero
  // alpha.
  PimShader_setTransparent(shader, sizingMode == PimSizingMode_Fit);
  return PimImageRenderer_render(shader, uint64_t(width), uint64_t(height), PimImage_getColorDepth(image));
}
