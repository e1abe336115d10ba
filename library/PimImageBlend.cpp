/*
 * Builds a fragment program for each blend mode and runs one over two images to composite them. A
 * program is the shared prelude, a blendColors function wrapped round the mode's body, and the
 * shared main; the whole set is put together once and indexed by the mode's number. Making a
 * blender picks a program. Blending then replaces missing images, copies rectangle textures to 2D
 * ones, sets the uniforms and renders. The uniforms live on the blender and are set anew by each
 * blend, so one blender can serve many calls in turn.
 */
#include "library/PimImageBlend.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"

const char *PimImageBlend__moduleDetails =
    "{ \"title\" : \"PimImageBlend\", \"dependencies\" : [ \"PimBlendMode\", \"PimImage\", \"PimImageRenderer\", "
    "\"PimShader\" ] }";

namespace {

// Counts on PimBlendMode_Power being the last mode. A mode added after it needs this line changed
// and a body of its own: an entry left out would be a null pointer when the sources are joined.
constexpr std::size_t modeCount = PimBlendMode_Power + 1;

// Colours arrive un-premultiplied; fa is the foreground's alpha after the opacity.
const char *const prelude = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "PimGlslHsl.glsl"
uniform sampler2D background;
uniform sampler2D foreground;
uniform float foregroundOpacity;
uniform bool replaceOpacity;
varying vec2 fragmentTextureCoordinate;
float lum(vec3 c)
{
	return PimGlsl_rgbToHsl(c).z;
}
float linearDodge(float b, float f)
{
	return min(b + f, 1.);
}
float linearBurn(float b, float f)
{
	return max(b + f - 1., 0.);
}
float divide(float b, float f)
{
	return f == 0. ? 0. : b / f;
}
float lighten(float b, float f)
{
	return max(f, b);
}
float darken(float b, float f)
{
	return min(f, b);
}
float linearLight(float b, float f)
{
	return f < .5 ? linearBurn(b, 2. * f) : linearDodge(b, 2. * (f - .5));
}
float overlay(float b, float f)
{
	return b < .5 ? 2. * b * f : 1. - 2. * (1. - b) * (1. - f);
}
float softLight(float b, float f)
{
	return f < .5 ? 2. * b * f + b * b * (1. - 2. * f) : sqrt(b) * (2. * f - 1.) + 2. * b * (1. - f);
}
float colorDodge(float b, float f)
{
	return f == 1. ? f : min(b / (1. - f), 1.);
}
float colorBurn(float b, float f)
{
	return f == 0. ? f : max(1. - (1. - b) / f, 0.);
}
float vividLight(float b, float f)
{
	return f < .5 ? colorBurn(b, 2. * f) : colorDodge(b, 2. * (f - .5));
}
float pinLight(float b, float f)
{
	return f < .5 ? darken(b, 2. * f) : lighten(b, 2. * (f - .5));
}
// 0 to the power 0 is 1; GLSL leaves pow undefined there.
float power(float b, float f)
{
	return b <= 0. ? (f <= 0. ? 1. : 0.) : pow(b, f);
}
)";

// The colours are divided by their alpha first, except at alpha 0, and the result is premultiplied
// again. With replaceOpacity the alphas combine: fa .5 over ba .5 gives .5 + .5 * .5 = .75, and
// where the background is transparent the plain foreground shows through the mix. Without it the
// background's alpha stays: the weights .25 and .25 add up to its .5. The clamp catches modes
// whose sums or differences leave 0 to 1.
const char *const mainBody = R"(void main()
{
	vec4 back = PimGlsl_sample(background, fragmentTextureCoordinate);
	vec4 fore = PimGlsl_sample(foreground, fragmentTextureCoordinate);
	if (back.a > 0.)
		back.rgb /= back.a;
	if (fore.a > 0.)
		fore.rgb /= fore.a;
	float fa = fore.a * foregroundOpacity;
	float ba = back.a;
	vec3 blended = clamp(blendColors(back.rgb, fore.rgb, fa), 0., 1.);
	if (replaceOpacity)
	{
		blended = mix(fore.rgb, blended, ba);
		gl_FragColor = vec4(blended * fa + back.rgb * ba * (1. - fa), fa + ba * (1. - fa));
	}
	else
		gl_FragColor = vec4(blended * fa * ba + back.rgb * ba * (1. - fa), ba);
}
)";

// The body of blendColors(b, f, fa) per mode.
const char *const bodies[modeCount] = {
    "return f;",
    "return b * f;",
    "return min(b, f);",
    "return lum(b) < lum(f) ? b : f;",
    "return b + f - 1.;",
    "return vec3(colorBurn(b.r, f.r), colorBurn(b.g, f.g), colorBurn(b.b, f.b));",
    "return 1. - (1. - b) * (1. - f);",
    "return max(b, f);",
    "return lum(b) > lum(f) ? b : f;",
    "return b + f;",
    // A denominator of 0 saturates (or stays black) rather than dividing by zero.
    ("float d = max(1. - f.r * fa, 0.);\n\tfloat e = max(1. - f.g * fa, 0.);\n\tfloat g = max(1. - f.b * fa, 0.);\n"
     "\treturn vec3(d > 0. ? b.r / d : (b.r > 0. ? 1. : 0.), e > 0. ? b.g / e : (b.g > 0. ? 1. : 0.), "
     "g > 0. ? b.b / g : (b.b > 0. ? 1. : 0.));"),
    "return vec3(overlay(b.r, f.r), overlay(b.g, f.g), overlay(b.b, f.b));",
    "return vec3(softLight(b.r, f.r), softLight(b.g, f.g), softLight(b.b, f.b));",
    "return vec3(overlay(f.r, b.r), overlay(f.g, b.g), overlay(f.b, b.b));",
    "return vec3(vividLight(b.r, f.r), vividLight(b.g, f.g), vividLight(b.b, f.b));",
    "return vec3(linearLight(b.r, f.r), linearLight(b.g, f.g), linearLight(b.b, f.b));",
    "return vec3(pinLight(b.r, f.r), pinLight(b.g, f.g), pinLight(b.b, f.b));",
    ("return vec3(vividLight(b.r, f.r) < .5 ? 0. : 1., vividLight(b.g, f.g) < .5 ? 0. : 1., "
     "vividLight(b.b, f.b) < .5 ? 0. : 1.);"),
    "return abs(b - f);",
    "return b + f - 2. * b * f;",
    "return b - f;",
    "return vec3(divide(b.r, f.r), divide(b.g, f.g), divide(b.b, f.b));",
    "vec3 hb = PimGlsl_rgbToHsl(b);\n\treturn PimGlsl_hslToRgb(vec3(PimGlsl_rgbToHsl(f).x, hb.y, hb.z));",
    "vec3 hb = PimGlsl_rgbToHsl(b);\n\treturn PimGlsl_hslToRgb(vec3(hb.x, PimGlsl_rgbToHsl(f).y, hb.z));",
    "vec3 hf = PimGlsl_rgbToHsl(f);\n\treturn PimGlsl_hslToRgb(vec3(hf.x, hf.y, PimGlsl_rgbToHsl(b).z));",
    "vec3 hb = PimGlsl_rgbToHsl(b);\n\treturn PimGlsl_hslToRgb(vec3(hb.x, hb.y, PimGlsl_rgbToHsl(f).z));",
    "return vec3(power(b.r, f.r), power(b.g, f.g), power(b.b, f.b));",
};

const std::array<std::string, modeCount> &sources() {
  // Built on the first call and kept until the program ends, so the C strings taken from it stay
  // valid. The body at index i has to belong to the mode numbered i; the order of the table is the
  // only link between them.
  static const std::array<std::string, modeCount> all = [] {
    std::array<std::string, modeCount> s;
    for (std::size_t i = 0; i < modeCount; ++i)
      s[i] = std::string(prelude) + "vec3 blendColors(vec3 b, vec3 f, float fa)\n{\n\t" + bodies[i] + "\n}\n" + mainBody;
    return s;
  }();
  return all;
}

// The programs sample 2D textures; a rectangle image is sampled through a 2D copy of itself.
bool sampledThroughCopy(PimImage image) { return image && image->textureTarget == GL_TEXTURE_RECTANGLE; }

// Gives back the image itself, an unheld copy, or null when the copy fails. The wrap mode is
// carried over so that the edges sample as they did.
PimImage sampleable(PimImage image) {
  if (!sampledThroughCopy(image)) return image;
  PimImage copy = PimImage_makeCopy(image, false, 0, 0, false);
  if (copy) PimImage_setWrapMode(copy, PimImage_getWrapMode(image));
  return copy;
}

// A missing image counts as 8 bits, which leaves the choice of depth to the other one.
PimImageColorDepth depthOf(PimImage image) { return image ? PimImage_getColorDepth(image) : PimImageColorDepth_8; }

}  // namespace

const char *PimImageBlend_getFragmentSource(PimBlendMode blendMode) {
  // The comparison is unsigned, so a negative value also lands on the normal mode.
  return sources()[blendMode < modeCount ? blendMode : PimBlendMode_Normal].c_str();
}

PimImageBlend PimImageBlend_make(PimBlendMode blendMode) {
  // The summary is a heap string that is freed here once the shader has been made with it.
  char *name = PimBlendMode_getSummary(blendMode);
  PimShader shader = PimShader_make(name);
  std::free(name);
  PimShader_addSource(shader, PimMesh_IndividualTriangles, nullptr, nullptr, PimImageBlend_getFragmentSource(blendMode));
  return shader;
}

PimImage PimImageBlend_blend(PimImageBlend blender, PimImage background, PimImage foreground,
                             PimBoolean replaceOpacity, PimReal foregroundOpacity) {
  if (!background && !foreground) return nullptr;
  if (!blender) {
    PIM_LOG("Error: No blender.");
    return nullptr;
  }
  PimImage sized = background ? background : foreground;
  const uint64_t width = sized->pixelsWide, height = sized->pixelsHigh;
  const PimImageColorDepth depth = std::max(depthOf(background), depthOf(foreground));

  // Images made here are held for the call; the uniforms keep what they need of them.
  std::vector<pim::Held<PimImage>> made;
  // The vector lets go of the images when the call returns, so they last through the rendering.
  auto keep = [&](PimImage image) {
    made.push_back(pim::Held<PimImage>(image));
    return image;
  };
  // The stand-in takes the other image's scale factor, which the renderer passes to the result.
  auto transparent = [&](PimImage other) {
    // One pixel is enough: the program samples by coordinates from 0 to 1, and the colour is the
    // same everywhere.
    PimImage image = PimImage_makeColorImage(PimColor{0, 0, 0, 0}, 1, 1);
    if (image) image->scaleFactor = other->scaleFactor;
    return keep(image);
  };
  if (!background) background = transparent(foreground);
  if (!foreground) foreground = transparent(background);
  if (sampledThroughCopy(background)) background = keep(sampleable(background));
  if (sampledThroughCopy(foreground)) foreground = keep(sampleable(foreground));
  if (!background || !foreground) return nullptr;

  // The names have to match the uniforms declared in the prelude.
  PimShader_setUniform_PimImage(blender, "background", background);
  PimShader_setUniform_PimImage(blender, "foreground", foreground);
  PimShader_setUniform_PimReal(blender, "foregroundOpacity", foregroundOpacity);
  PimShader_setUniform_PimBoolean(blender, "replaceOpacity", replaceOpacity ? 1 : 0);
  return PimImageRenderer_render(blender, width, height, depth);
}
