#include <algorithm>
#include <cmath>
#include <string>

#include "node/PimNodeInstance.h"
#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"

const char *pim_image_scramble__moduleDetails =
    R"json({"title":"Scramble Image","keywords":["filter","rearrange","shuffle","mosaic","censor","glitch"],"version":"1.0.0","dependencies":["PimImageRenderer"],"node":{"exampleCompositions":[]}})json";

namespace {

// Two passes that give the picture of the one-pass scramble, byte for byte: the first copies
// the image and works out only whether each block moves (the third of its noises), leaving depth
// 1 where it does; the second, behind the depth test, works out where a moving block's pixel
// comes from (the other two noises) only there.
const std::string blockSource = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "noise3D.glsl"
uniform sampler2D texture;
uniform vec2 viewportSize;
uniform vec2 squareSize;
uniform vec2 center;
uniform float chaos;
uniform float time;
varying vec2 fragmentTextureCoordinate;
// The block's noise position, and the pixel's offset in its block.
vec3 blockOf(vec2 uv, out vec2 d)
{
	vec2 S = squareSize;
	vec2 q = vec2(ivec2(uv * viewportSize)) / viewportSize;
	vec2 cornerOffset = mod(center - S / 2., S);
	d = mod(q - cornerOffset, S);
	q = q - d + S / 2.;
	q = (q - center) / (1.5 * S);
	return vec3(q.x, q.y, time);
}
)";

const std::string movesSource = blockSource + R"(void main()
{
	vec2 uv = fragmentTextureCoordinate;
	vec2 d;
	vec3 v = blockOf(uv, d);
	float z = .5 + snoise3D1D(v + vec3(-17.371, 23.217, -61.439)) / 2.;
	gl_FragDepth = z <= chaos ? 1. : 0.;
	gl_FragColor = PimGlsl_sample(texture, uv);
}
)";

const std::string movedSource = blockSource + R"(void main()
{
	vec2 d;
	vec3 v = blockOf(fragmentTextureCoordinate, d);
	vec2 n = .5 + vec2(snoise3D1D(v), snoise3D1D(v + vec3(31.416, -47.853, 12.793))) / 2.;
	gl_FragColor = PimGlsl_sample(texture, clamp(n, vec2(0.), vec2(1.) - squareSize) + d);
}
)";

}  // namespace

void *pim_image_scramble__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<pim_image_scramble_Instance>();
  context->shader.set(PimShader_make("Scramble Shader"));
  PimShader_addSource(context->shader, PimMesh_IndividualTriangles, nullptr, nullptr, movesSource.c_str());
  context->movedShader.set(PimShader_make("Scramble Shader (Moved Blocks)"));
  PimShader_addSource(context->movedShader, PimMesh_IndividualTriangles, nullptr, nullptr, movedSource.c_str());
  return context;
}

void pim_image_scramble__nodeInstanceEvent(void **instance, PimImage image, PimReal squareSize, PimPoint2d center,
                                           PimReal chaos, PimReal time, PimImage *scrambledImage) {
  auto *context = static_cast<pim_image_scramble_Instance *>(*instance);
  if (!image || !context->shader || !context->movedShader) {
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
  const PimPoint2d squareSizeUniform{float(s / 2.), float(s / 2. * w / h)};
  const PimPoint2d centerUniform = PimShader_samplerCoordinatesFromPimCoordinates(center, image);
  const double chaosUniform = std::isnan(chaos) ? 0. : std::clamp(chaos, 0., 1.);
  for (PimShader shader : {PimShader(context->shader), PimShader(context->movedShader)}) {
    PimShader_setUniform_PimImage(shader, "texture", flat);
    PimShader_setUniform_PimPoint2d(shader, "squareSize", squareSizeUniform);
    PimShader_setUniform_PimPoint2d(shader, "center", centerUniform);
    PimShader_setUniform_PimReal(shader, "chaos", chaosUniform);
    PimShader_setUniform_PimReal(shader, "time", time + .5);
  }
  *scrambledImage = PimImageRenderer_renderMasked(context->shader, context->movedShader, image->pixelsWide,
                                                  image->pixelsHigh, PimImage_getColorDepth(image));
}

void pim_image_scramble__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<pim_image_scramble_Instance>(*instance);
}
