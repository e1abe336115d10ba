/*
 * Blurs an image by averaging weighted samples along a line, an arc or a ray, or under a disc. A
 * call turns shape and radius into a row of weights, stored as a one-pixel-high texture; their
 * count sets how far the samples reach and how much an expanded result grows. The plain blur runs
 * a horizontal pass and then a vertical one over its result, while the directional, radial and
 * disc blurs take one pass. The shaders belong to the blur object and their uniforms are shared by
 * its calls, so calls on one object mustn't overlap.
 */
#include "library/PimImageBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "type/PimImageRenderer.h"

const char *PimImageBlur__moduleDetails =
    "{ \"title\" : \"PimImageBlur\", \"dependencies\" : [ \"PimImage\", \"PimImageRenderer\", \"PimShader\" ] }";

namespace {

// Bounds the width of the weights texture, and with it the samples and the growth of an expanded
// result, however large the radius.
constexpr double maximumWeightCount = 16384;
constexpr double smallestRadius = 0.0001;

// The fragment's coordinate mapped into the source image when the output is grown by inset
// pixels on each side.
const char *const insetMapping = R"(vec2 sourceCoordinate(vec2 coordinate)
{
	return (coordinate - vec2(inset / width, inset / height)) * vec2(width / (width - 2. * inset), height / (height - 2. * inset));
}
// Past a grown image's edges there is nothing; otherwise the image's wrap mode decides.
vec4 sampleImage(vec2 uv)
{
	if (inset > 0. && (uv.x < 0. || uv.x > 1. || uv.y < 0. || uv.y > 1.))
		return vec4(0.);
	return PimGlsl_sample(texture, uv);
}
)";

// Has to come before insetMapping in the joined source, which uses texture, inset, width and
// height.
const char *const blurHead = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "PimGlslRandom.glsl"
#include "PimGlslHsl.glsl"
uniform sampler2D texture;
uniform sampler2D mask;
uniform bool hasMask;
uniform sampler2D gaussianWeights;
uniform int gaussianWeightCount;
uniform float width;
uniform float height;
uniform float inset;
uniform float quality;
uniform bool radial;
uniform int symmetry;
uniform bool zoom;
uniform vec2 center;
uniform vec2 direction;
uniform float aspectRatio;
varying vec2 fragmentTextureCoordinate;
)";

const char *const blurBody = R"(float weightAt(int j)
{
	return PimGlsl_sample(gaussianWeights, vec2((float(j) + .5) / float(gaussianWeightCount), .5)).r;
}
vec2 rotate(vec2 v, float angle)
{
	float c = cos(angle);
	float s = sin(angle);
	return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}
void main()
{
	vec2 uv = sourceCoordinate(fragmentTextureCoordinate);
	vec2 dir = direction;
	if (zoom)
		dir *= uv - center;
	float scale = 1.;
	if (hasMask)
	{
		scale = PimGlsl_rgbToHsl(PimGlsl_sample(mask, uv).rgb).z;
		dir *= scale;
	}
	float n = float(gaussianWeightCount);
	int iterations = int(ceil(n * quality));
	vec2 fuzz = vec2(0.);
	if (quality < .75)
	{
		fuzz = PimGlsl_random2D2D(uv);
		if (symmetry == 0)
			fuzz *= .5;
		else if (symmetry == 1)
			fuzz *= -.5;
		else
			fuzz -= vec2(.5);
		fuzz *= dir * n * 2. / (1. + float(iterations));
	}
	float w0 = weightAt(0);
	vec4 sum = sampleImage(uv + fuzz) * w0;
	float weightSum = w0;
	for (int i = 1; i < iterations; ++i)
	{
		int j = int(float(i) / quality);
		float w = weightAt(j);
		if (radial)
		{
			vec2 p = uv - center;
			p.y /= aspectRatio;
			float angleStep = distance(uv, center) * direction.x * scale;
			if (symmetry != 1)
			{
				vec2 q = rotate(p, float(j) * angleStep);
				q.y *= aspectRatio;
				sum += sampleImage(q + center + fuzz) * w;
				weightSum += w;
			}
			if (symmetry != 0)
			{
				vec2 q = rotate(p, -float(j) * angleStep);
				q.y *= aspectRatio;
				sum += sampleImage(q + center + fuzz) * w;
				weightSum += w;
			}
		}
		else
		{
			if (symmetry != 1)
			{
				sum += sampleImage(uv + dir * float(j) + fuzz) * w;
				weightSum += w;
			}
			if (symmetry != 0)
			{
				sum += sampleImage(uv - dir * float(j) + fuzz) * w;
				weightSum += w;
			}
		}
	}
	gl_FragColor = sum / weightSum;
}
)";

// No weights here: the disc works out each sample's coverage from its distance, and the weights of
// the call serve to size the inset.
const char *const discHead = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "PimGlslRandom.glsl"
#include "PimGlslHsl.glsl"
uniform sampler2D texture;
uniform sampler2D mask;
uniform bool hasMask;
uniform float width;
uniform float height;
uniform float inset;
uniform float radius;
uniform float quality;
varying vec2 fragmentTextureCoordinate;
)";

// Each of the four mirrored offsets is sampled once: the axes aren't counted twice.
const char *const discBody = R"(void main()
{
	float delta = fwidth(fragmentTextureCoordinate.x) * width / 2.;
	vec2 uv = sourceCoordinate(fragmentTextureCoordinate);
	float maskedRadius = radius;
	if (hasMask)
		maskedRadius *= PimGlsl_rgbToHsl(PimGlsl_sample(mask, uv).rgb).z;
	vec2 fuzz = vec2(0.);
	if (quality < .75)
		fuzz = (PimGlsl_random2D2D(uv) - .5) * (.75 - quality) * maskedRadius / vec2(width, height) / .75;
	int pixelRadius = int(ceil(maskedRadius * quality));
	vec4 sum = vec4(0.);
	float weightSum = 0.;
	for (int y = 0; y <= pixelRadius; ++y)
		for (int x = 0; x <= pixelRadius; ++x)
		{
			float d = length(vec2(float(x), float(y)) / quality);
			float f = 1. - smoothstep(maskedRadius - delta, maskedRadius + delta, d);
			vec2 o = vec2(float(x) / quality / width, float(y) / quality / height);
			vec4 s = sampleImage(uv + fuzz + o);
			float count = 1.;
			if (x > 0)
			{
				s += sampleImage(uv + fuzz + vec2(-o.x, o.y));
				count += 1.;
			}
			if (y > 0)
			{
				s += sampleImage(uv + fuzz + vec2(o.x, -o.y));
				count += 1.;
			}
			if (x > 0 && y > 0)
			{
				s += sampleImage(uv + fuzz - o);
				count += 1.;
			}
			sum += f * s;
			weightSum += f * count;
		}
	gl_FragColor = sum / weightSum;
}
)";

// The returned shader carries a hold, which freeBlur gives back.
PimShader retainedShader(const char *name, const std::string &fragment) {
  PimShader shader = PimShader_make(name);
  PimShader_addSource(shader, PimMesh_IndividualTriangles, nullptr, nullptr, fragment.c_str());
  PimRetain(shader);
  return shader;
}

// Undoes PimImageBlur_make: both shader holds, then the record, which came from malloc.
void freeBlur(void *record) {
  auto *blur = static_cast<PimImageBlur>(record);
  PimRelease(blur->shader);
  PimRelease(blur->discShader);
  std::free(blur);
}

using pim::Held;

// The programs sample 2D textures: a rectangle image goes through a 2D copy, held for the call.
struct Sampled {
  // What the program should sample: the source, its copy, or null when there is no source or the
  // copy failed.
  PimImage image;
  Held<PimImage> copy;
  explicit Sampled(PimImage source) : image(source) {
    // A missing mask passes through here and stays null.
    if (!source || source->textureTarget != GL_TEXTURE_RECTANGLE) return;
    copy.set(PimImage_makeCopy(source, false, 0, 0, false));
    if (copy) PimImage_setWrapMode(copy, PimImage_getWrapMode(source));
    image = copy;
  }
};

// The weights run from the centre outwards, one per pixel of distance, and aren't normalised,
// since the shader divides by their sum.
std::vector<float> weightsOf(PimInteger shape, double r) {
  std::vector<float> weights;
  if (shape == PimImageBlur_Gaussian) {
    // The standard deviation is 0.6 r, and k is 1 / (deviation * √2), the factor the error
    // function needs.
    const double k = 1 / (r * 0.6 * std::sqrt(2.));
    double previous = 1;
    for (double i = 0; previous > 1. / 2550 && double(weights.size()) < maximumWeightCount; ++i) {
      // Each weight is the Gaussian's area over one pixel, not its height at a point. For r = 5
      // the first is erf(0.5 / (3√2)), about 0.132. The loop ends after the first weight of 1/2550
      // or less, which is still kept: 12 weights for r = 5.
      previous = 0.5 * (std::erf(k * (i + 0.5)) - std::erf(k * (i - 0.5)));
      weights.push_back(float(previous));
    }
  } else if (shape == PimImageBlur_Linear) {
    // For r = 5 the span is 8, giving 8 weights from 1 down to 0.125. The last index is below the
    // span, so no weight reaches 0.
    const double span = 1.4 * r + 1;
    const std::size_t n = std::size_t(std::clamp(std::ceil(span), 0., maximumWeightCount));
    for (std::size_t i = 0; i < n; ++i) weights.push_back(float(1 - double(i) / span));
  } else {
    // Every other shape gets equal weights with a partial last one: r = 2.5 gives 1, 1, 1, 0.5.
    // For a whole radius the fraction is 0 and the last weight stays 1, so r = 2 gives three full
    // ones. The clamp comes before the conversion because a huge double doesn't fit a size.
    const std::size_t n = std::size_t(std::clamp(std::ceil(r + 1), 0., maximumWeightCount));
    weights.assign(n, 1.f);
    const double fraction = r - std::floor(r);
    if (n) weights.back() = fraction > 0 ? float(fraction) : 1.f;
  }
  return weights;
}

// What every pass of one call shares, on the blur shader.
struct Setup {
  // The caller's own image, for its size, depth and wrap mode; the texture sampled may be a 2D
  // copy of it.
  PimImage image;
  // The radius in pixels, which the disc shader reads.
  PimReal r;
  PimImage weights;  // held by the caller
  // Pixels added on each side; 0 when the bounds aren't expanded.
  double inset;
  // The size of the result, with the inset on both sides.
  uint64_t width, height;
};

// The image has to be non-null. The weights come back unheld, so the caller takes a hold at once.
Setup setUp(PimImage image, PimInteger shape, PimBoolean expandBounds, PimReal r) {
  PimImage weights = PimImageBlur_calculateWeights(shape, r);
  const double n = weights ? double(weights->pixelsWide) : 1;
  // The farthest sample lies n - 1 pixels out, so nothing blurs beyond that. Eight weights give an
  // inset of 7, and an image 100 wide becomes 114.
  const double inset = expandBounds ? n - 1 : 0;
  return Setup{image, r, weights, inset, image->pixelsWide + uint64_t(2 * inset),
               image->pixelsHigh + uint64_t(2 * inset)};
}

// Also sets radial, symmetry and zoom to the plain two-sided blur, which wipes out what an earlier
// call left. A caller that wants something else has to set it after this.
void setCommonUniforms(PimShader shader, const Setup &s, PimImage texture, PimImage mask, PimReal quality) {
  // A grown result has empty margins, so it needs transparency even when the image is opaque.
  PimShader_setTransparent(shader, s.inset > 0);
  PimShader_setUniform_PimReal(shader, "inset", s.inset);
  PimShader_setUniform_PimReal(shader, "width", PimReal(s.width));
  PimShader_setUniform_PimReal(shader, "height", PimReal(s.height));
  PimShader_setUniform_PimImage(shader, "texture", texture);
  PimShader_setUniform_PimImage(shader, "mask", mask);
  PimShader_setUniform_PimBoolean(shader, "hasMask", mask ? 1 : 0);
  PimShader_setUniform_PimImage(shader, "gaussianWeights", s.weights);
  PimShader_setUniform_PimInteger(shader, "gaussianWeightCount", s.weights ? PimInteger(s.weights->pixelsWide) : 1);
  // At quality 0 the shader's loop doesn't run, and just the centre sample is left, so it never
  // divides by 0.
  PimShader_setUniform_PimReal(shader, "quality", std::clamp(quality, 0., 1.));
  PimShader_setUniform_PimBoolean(shader, "radial", 0);
  PimShader_setUniform_PimInteger(shader, "symmetry", 2);
  PimShader_setUniform_PimBoolean(shader, "zoom", 0);
}

// The wrap mode goes on to the result, which also matters between passes: the second one samples
// the first one's edges with it.
PimImage render(PimShader shader, const Setup &s) {
  PimImage result = PimImageRenderer_render(shader, s.width, s.height, PimImage_getColorDepth(s.image));
  if (result) PimImage_setWrapMode(result, PimImage_getWrapMode(s.image));
  return result;
}

// An infinite radius would give a single weight of 0 and so a picture of NaN: it is no blur
// either, as neither is a radius below the smallest or not a number.
bool blurs(PimReal radius) { return radius >= smallestRadius && std::isfinite(radius); }

// The weights and passes of a call live only during it; the input image is the caller's.
void forget(PimShader shader) {
  for (const char *name : {"texture", "mask", "gaussianWeights"}) PimShader_setUniform_PimImage(shader, name, nullptr);
}

}  // namespace

// The blur is returned unheld; when its last hold goes, freeBlur runs.
PimImageBlur PimImageBlur_make(void) {
  auto *blur = static_cast<PimImageBlur>(std::malloc(sizeof(PimImageBlur_struct)));
  // The joining order matters: the head declares the uniforms, the mapping uses them, and the body
  // calls the mapping's functions.
  blur->shader = retainedShader("Blur Shader", std::string(blurHead) + insetMapping + blurBody);
  blur->discShader = retainedShader("Disc Blur Shader", std::string(discHead) + insetMapping + discBody);
  PimRegister(blur, freeBlur);
  return blur;
}

// The radius is in pixels and isn't checked here; the blur functions test theirs with blurs first.
// Null comes back when there are no weights, as for an equal-weight shape with a radius of -1 or
// less.
PimImage PimImageBlur_calculateWeights(PimInteger shape, PimReal radius) {
  std::vector<float> weights = weightsOf(shape, radius);
  if (weights.empty()) return nullptr;
  auto *pixels = static_cast<float *>(std::malloc(weights.size() * sizeof(float)));
  std::copy(weights.begin(), weights.end(), pixels);
  // The buffer passes to the image, which frees it through the callback.
  return PimImage_makeFromBuffer(pixels, GL_LUMINANCE, weights.size(), 1, PimImageColorDepth_32,
                                 [](void *p) { std::free(p); });
}

PimImage PimImageBlur_blur(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                           PimBoolean expandBounds, PimReal radius, PimReal quality) {
  if (!image) return nullptr;
  // With nothing to blur the caller gets the same image back, not a copy.
  if (!blurs(radius) || !blur) return image;
  // The radius is given in points: 5 on an image of scale factor 2 is 10 pixels.
  Setup s = setUp(image, shape, expandBounds, radius * image->scaleFactor);
  // The hold lasts until the function returns, so the weights outlive the rendering.
  Held weights(s.weights);
  Sampled texture(image), masked(mask);
  if (!s.weights || !texture.image) return nullptr;

  // A disc can't be split into a horizontal and a vertical pass, so it has its own shader and a
  // single pass over an area.
  if (shape == PimImageBlur_Disc) {
    PimShader shader = blur->discShader;
    PimShader_setTransparent(shader, s.inset > 0);
    PimShader_setUniform_PimReal(shader, "inset", s.inset);
    PimShader_setUniform_PimReal(shader, "width", PimReal(s.width));
    PimShader_setUniform_PimReal(shader, "height", PimReal(s.height));
    PimShader_setUniform_PimImage(shader, "texture", texture.image);
    PimShader_setUniform_PimImage(shader, "mask", masked.image);
    PimShader_setUniform_PimBoolean(shader, "hasMask", mask ? 1 : 0);
    PimShader_setUniform_PimReal(shader, "radius", s.r);
    // The lower limit isn't 0 because the disc shader divides by quality even for its centre
    // sample.
    PimShader_setUniform_PimReal(shader, "quality", std::clamp(quality, 0.01, 1.));
    PimImage result = render(shader, s);
    forget(shader);
    return result;
  }

  PimShader shader = blur->shader;
  setCommonUniforms(shader, s, texture.image, masked.image, quality);
  // One step is one pixel of the source image, not of the grown result, because the shader first
  // maps its coordinate into the source.
  PimShader_setUniform_PimPoint2d(shader, "direction", PimPoint2d{float(1. / double(image->pixelsWide)), 0});
  Held firstPass(render(shader, s));
  if (!firstPass) return nullptr;
  // The first pass has already added the margins on all sides. An inset of 0 makes the mapping
  // leave coordinates alone, so the picture isn't shrunk and grown a second time; the step below
  // is one pixel of the grown height.
  PimShader_setUniform_PimReal(shader, "inset", 0);
  PimShader_setUniform_PimImage(shader, "texture", firstPass);
  PimShader_setUniform_PimPoint2d(shader, "direction", PimPoint2d{0, float(1. / double(s.height))});
  PimImage result = render(shader, s);
  forget(shader);
  return result;
}

PimImage PimImageBlur_blurDirectionally(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                                        PimBoolean symmetric, PimBoolean expandBounds, PimReal radius,
                                        PimReal quality, PimReal angle) {
  if (!image) return nullptr;
  if (!blurs(radius) || !blur) return image;
  Setup s = setUp(image, shape, expandBounds, radius * image->scaleFactor);
  Held weights(s.weights);
  Sampled texture(image), masked(mask);
  if (!s.weights || !texture.image) return nullptr;
  PimShader shader = blur->shader;
  setCommonUniforms(shader, s, texture.image, masked.image, quality);
  // One-sided means symmetry 1, which samples against the direction, so the picture is drawn out
  // towards the angle.
  PimShader_setUniform_PimInteger(shader, "symmetry", symmetric ? 2 : 1);
  const double a = angle * std::numbers::pi / 180;
  // Dividing each part by its own side makes a step one pixel long at any angle, even when the
  // image isn't square. At 0 degrees it is (1 / width, 0).
  PimShader_setUniform_PimPoint2d(shader, "direction", PimPoint2d{float(std::cos(a) / double(image->pixelsWide)),
                                                                  float(std::sin(a) / double(image->pixelsHigh))});
  PimImage result = render(shader, s);
  forget(shader);
  return result;
}

PimImage PimImageBlur_blurRadially(PimImageBlur blur, PimImage image, PimImage mask, PimInteger shape,
                                   PimInteger dispersion, PimInteger symmetry, PimPoint2d center, PimReal radius,
                                   PimReal quality, PimBoolean expandBounds) {
  if (!image) return nullptr;
  if (!blurs(radius) || !blur) return image;
  const PimReal r = radius * image->scaleFactor;
  // Dispersion 1 turns the samples round the centre; any other value moves them along the ray
  // through it.
  const bool rotates = dispersion == 1;
  // A rotation takes its weights from twice the radius, so its arc gets more samples, and an
  // expanded result grows to match.
  Setup s = setUp(image, shape, expandBounds, rotates ? 2 * r : r);
  s.r = r;
  Held weights(s.weights);
  Sampled texture(image), masked(mask);
  if (!s.weights || !texture.image) return nullptr;
  PimShader shader = blur->shader;
  setCommonUniforms(shader, s, texture.image, masked.image, quality);
  PimShader_setUniform_PimBoolean(shader, "radial", rotates ? 1 : 0);
  // Replaces the two-sided default set just above; the shader reads 0 as forwards, 1 as backwards
  // and the rest as both.
  PimShader_setUniform_PimInteger(shader, "symmetry", symmetry);
  // Set for rotation too, where it shapes only the random shift: the angle is worked out from
  // direction itself.
  PimShader_setUniform_PimBoolean(shader, "zoom", 1);
  PimShader_setUniform_PimPoint2d(shader, "center", PimShader_samplerCoordinatesFromPimCoordinates(center, image));
  // The step is multiplied by the distance from the centre, so it is a share of that distance: at
  // width 200, sample 10 lies 5 % away. Both axes need the same value, or the samples would leave
  // the ray.
  const float step = float(1. / double(image->pixelsWide));
  PimShader_setUniform_PimPoint2d(shader, "direction", PimPoint2d{step, step});
  PimImage result = render(shader, s);
  forget(shader);
  return result;
}

// Builds and drops both shaders on each call. For repeated blurs, keeping one PimImageBlur spares
// that work. The result can be the input image itself when the radius is too small to blur.
PimImage PimImage_blur(PimImage image, PimReal radius) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  return PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, false, radius, 1);
}
