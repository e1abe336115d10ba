#include <algorithm>
#include <cmath>

#include "node/PimNodeInstance.h"
#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"

const char *pim_image_scramble__moduleDetails =
    R"json({"title":"Scramble Image","keywords":["filter","rearrange","shuffle","mosaic","censor","glitch"],"version":"1.0.0","dependencies":["PimImageRenderer"],"node":{"exampleCompositions":[]}})json";

namespace {

const char *const fragmentSource = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "noise3D.glsl"
uniform sampler2D texture;
uniform vec2 viewportSize;
uniform vec2 squareSize;
uniform vec2 center;
uniform float chaos;
uniform float time;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 uv = fragmentTextureCoordinate;
	vec2 S = squareSize;
	vec2 q = vec2(ivec2(uv * viewportSize)) / viewportSize;
	vec2 cornerOffset = mod(center - S / 2., S);
	vec2 d = mod(q - cornerOffset, S);
	q = q - d + S / 2.;
	q = (q - center) / (1.5 * S);
	vec3 n = .5 + snoise3D3D(vec3(q.x, q.y, time)) / 2.;
	vec2 at = n.z <= chaos ? clamp(n.xy, vec2(0.), vec2(1.) - S) + d : uv;
	gl_FragColor = PimGlsl_sample(texture, at);
}
)";

}  // namespace

void *pim_image_scramble__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<pim_image_scramble_Instance>();
  context->shader.set(PimShader_make("Scramble Shader"));
  PimShader_addSource(context->shader, PimMesh_IndividualTriangles, nullptr, nullptr, fragmentSource);
  return context;
}

void pim_image_scramble__nodeInstanceEvent(void **instance, PimImage image, PimReal squareSize, PimPoint2d center,
                                           PimReal chaos, PimReal time, PimImage *scrambledImage) {
  auto *context = static_cast<pim_image_scramble_Instance *>(*instance);
  if (!image || !context->shader) {
    *scrambledImage = nullptr;
    return;
  }
  const double w = double(image->pixelsWide), h = double(image->pixelsHigh);
  // At least one pixel and at most the image's height, in composition units; NaN takes the smallest.
  const double smallest = 2. / w, largest = std::min(2. * h / w, 2.);
  const double s = std::isnan(squareSize) ? smallest : std::clamp(squareSize, smallest, std::max(smallest, largest));
  // The shader samples a 2D texture: a rectangle texture there would read as nothing.
  pim::Held<PimImage> flat(image->textureTarget == GL_TEXTURE_RECTANGLE ? PimImage_makeCopy(image, false, 0, 0, true)
                                                                        : image);
  if (!flat) {
    *scrambledImage = nullptr;
    return;
  }
  PimShader shader = context->shader;
  PimShader_setUniform_PimImage(shader, "texture", flat);
  PimShader_setUniform_PimPoint2d(shader, "squareSize", PimPoint2d{float(s / 2.), float(s / 2. * w / h)});
  PimShader_setUniform_PimPoint2d(shader, "center", PimShader_samplerCoordinatesFromPimCoordinates(center, image));
  PimShader_setUniform_PimReal(shader, "chaos", std::isnan(chaos) ? 0. : std::clamp(chaos, 0., 1.));
  PimShader_setUniform_PimReal(shader, "time", time + .5);
  *scrambledImage =
      PimImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh, PimImage_getColorDepth(image));
}

void pim_image_scramble__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<pim_image_scramble_Instance>(*instance);
}
