#include <algorithm>
#include <cstdlib>

#include "library/PimImageBlur.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"
#include "type/list/PimList_PimColor.h"

const char *PimImageMapColors__moduleDetails =
    "{ \"title\" : \"PimImageMapColors\", \"dependencies\" : [ \"PimColor\", \"PimImage\", \"PimImageRenderer\", "
    "\"PimShader\", \"PimList_PimColor\" ] }";

namespace {

// Brightness is taken of the straight colour; a transparent pixel has none to divide out. The
// gradient's colour replaces the pixel's straight colour, so an amount of 0 gives the pixel back.
const char *const fragment = R"(#version 120
uniform sampler2D image;
uniform sampler2D gradientStrip;
uniform float gradientCount;
uniform float amount;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec4 orig = texture2D(image, fragmentTextureCoordinate);
	vec3 straight = orig.a > 0. ? orig.rgb / orig.a : orig.rgb;
	float lum = dot(straight, vec3(.299, .587, .114));
	float halfStep = (1. / gradientCount) / 2.;
	lum = lum * (1. - 2. * halfStep) + halfStep;
	vec4 color = texture2D(gradientStrip, vec2(clamp(lum, halfStep, 1. - halfStep), .5));
	gl_FragColor = mix(vec4(straight, 1.), color, amount) * orig.a;
}
)";

// Truncated towards zero, as the strip always was; out-of-range components are held to a byte.
uint8_t byteOf(float premultiplied) { return uint8_t(std::clamp(premultiplied * 255.f, 0.f, 255.f)); }

}  // namespace

PimImage PimImage_mapColors(PimImage image, PimList_PimColor colors, PimReal amount) {
  const uint64_t n = PimListGetCount_PimColor(colors);
  if (!image || !n) return image;  // no colours leave nothing to map onto

  auto *strip = static_cast<uint8_t *>(std::malloc(n * 4));
  for (uint64_t i = 0; i < n; ++i) {
    const PimColor c = PimListGetValue_PimColor(colors, i + 1);
    const float a = std::clamp(c.a, 0.f, 1.f);
    strip[4 * i] = byteOf(c.b * a), strip[4 * i + 1] = byteOf(c.g * a), strip[4 * i + 2] = byteOf(c.r * a);
    strip[4 * i + 3] = byteOf(a);
  }
  PimImage gradient =
      PimImage_makeFromBuffer(strip, GL_BGRA, n, 1, PimImageColorDepth_8, [](void *p) { std::free(p); });

  pim::Held<PimShader> shader(PimShader_make("Map Image Colors Shader"));
  PimShader_addSource(shader, PimMesh_IndividualTriangles, nullptr, nullptr, fragment);
  // The program samples a 2D texture: a rectangle image goes through a 2D copy, which the
  // shader then holds.
  PimShader_setUniform_PimImage(shader, "image", image->textureTarget == GL_TEXTURE_RECTANGLE
                                                     ? PimImage_makeCopy(image, false, 0, 0, false)
                                                     : image);
  PimShader_setUniform_PimImage(shader, "gradientStrip", gradient);
  PimShader_setUniform_PimReal(shader, "gradientCount", PimReal(n));
  PimShader_setUniform_PimReal(shader, "amount", amount);
  PimImage result =
      gradient ? PimImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh, PimImage_getColorDepth(image))
               : nullptr;
  return result;
}
