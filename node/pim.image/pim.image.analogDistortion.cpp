/*
 * Renders an image through a fragment shader that imitates faults of analog video. Init registers
 * the GLSL snippets that the shader includes, then makes the shader, which itself serves as the
 * node's instance. Each event sets the uniforms, builds a fragment source holding just the effects
 * that are switched on, and renders at the input image's size and colour depth. The uniform names,
 * the PIM_ defines and the include names are plain strings shared between the C++ and the GLSL, so
 * a rename has to be made on both sides.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGlPool.h"
#include "type/PimImageRenderer.h"

const char *pim_image_analogDistortion__moduleDetails =
    R"json({"title":"Add Analog Image Distortion","keywords":["filter","glitch","artifact","malfunction","error","scramble","degrade","lofi","lo-fi","low fidelity","bad","poor quality","lossy","television","TV","NTSC","PAL","broadcast","video","tape","cassette","videocassette","VTR","VHS","Betamax","static","snow","garbage","random","chrominance","oscillation","skew","offset","wrap","repeat","echo","sync","vsync"],"version":"1.0.0","dependencies":["PimImageRenderer"],"node":{"exampleCompositions":[]}})json";

namespace {

// The ISF-style vertex stage: declarations, the body of isf_vertShaderInit, and a main that runs it.
const char *const sceneVertexDeclarations = R"(#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
attribute vec3 position;
attribute vec2 textureCoordinate;
)";
// This is a function body without its braces: vertexSource includes it between the braces of
// isf_vertShaderInit.
const char *const sceneVertexInit = R"(	isf_FragNormCoord = textureCoordinate;
	gl_Position = PimGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
)";
const char *const scenePassthru = R"(void main()
{
	isf_vertShaderInit();
}
)";
// Type 0 is Rec. 709 luma; any other type the mean of the channels.
const char *const brightnessInclude = R"(float PimGlsl_brightness(vec4 c, int type)
{
	return type == 0 ? dot(c.rgb, vec3(.2126, .7152, .0722)) : (c.r + c.g + c.b) / 3.;
}
)";

// Has to run before a source that includes these names is added to a shader. The Once makes it
// harmless to call for every new instance, as just the first call registers anything.
void registerIncludes() {
  static dispatch::Once once;
  once([] {
    PimShaderFile::addInclude("ISFGLSceneVertShaderIncludeVarDec.txt", sceneVertexDeclarations);
    PimShaderFile::addInclude("ISFGLSceneVertShaderIncludeInitFunc.txt", sceneVertexInit);
    PimShaderFile::addInclude("ISFGLScenePassthru.vs", scenePassthru);
    PimShaderFile::addInclude("PimGlslBrightness.glsl", brightnessInclude);
  });
}

// The #include lines are text inside the string, resolved by the shader code and not by the C++
// preprocessor. The passthru include comes last because its main calls isf_vertShaderInit, which
// GLSL needs declared first.
const char *const vertexSource = R"(#version 120
#line 1000000000
varying vec2 isf_FragNormCoord;
uniform int PASSINDEX;
uniform vec2 viewportSize;
#define RENDERSIZE viewportSize
uniform float TIME;
uniform float TIMEDELTA;
uniform vec4 DATE;
uniform int FRAMEINDEX;
uniform vec4 _image_imgRect;
uniform vec2 _image_imgSize;
uniform bool _image_flip;
uniform float flagging;
uniform float tearing;
uniform float edgeBlanking;
uniform float bearding;
uniform float beardingDistance;
uniform float ghosting;
uniform float ghostingDistance;
uniform float ringing;
uniform float noiseAmount;
uniform float noiseScale;
uniform float verticalOffset;
#include "ISFGLSceneVertShaderIncludeVarDec.txt"
void isf_vertShaderInit()
{
#include "ISFGLSceneVertShaderIncludeInitFunc.txt"
}
#include "ISFGLScenePassthru.vs"
)";

// Coordinates are bent first, then wrapped by mod and sampled; colour effects follow. variance0 is
// shared by a whole frame, while variance1 also differs by row. With flagging 1 and variance0 0,
// the top row (p.y 1) moves p.x by -.2, p.y .95 by -.0125, and rows between .1 and .9 stay put;
// the clamps keep the base of pow from going negative. Blanking tests the wrapped p.x, so its bars
// follow the bend. With ghosting 1, the mix weight falls from .36 for the first ghost to .04 for
// the fifth.
const char *const fragmentSource = R"(#version 120
#line 1000000000
#define PIM_ISF_FRAG_NORM_COORD
varying vec2 isf_FragNormCoord;
uniform int PASSINDEX;
uniform vec2 viewportSize;
#define RENDERSIZE viewportSize
uniform float TIME;
uniform float TIMEDELTA;
uniform vec4 DATE;
uniform int FRAMEINDEX;
//uniform PimImage image;
uniform vec4 _image_imgRect;
uniform vec2 _image_imgSize;
uniform bool _image_flip;
uniform float flagging;
uniform float tearing;
uniform float edgeBlanking;
uniform float bearding;
uniform float beardingDistance;
uniform float ghosting;
uniform float ghostingDistance;
uniform float ringing;
uniform float noiseAmount;
uniform float noiseScale;
uniform float verticalOffset;
uniform float aspectRatio;
#include "ISFGLMacro2D.txt"
#include "ISFGLMacro2DRect.txt"
#include "PimGlslBrightness.glsl"
#include "PimGlslRandom.glsl"
#include "noise3D.glsl"
vec4 source(vec2 at)
{
	return IMG_NORM_PIXEL(image, at);
}
float brightness(vec4 c)
{
	return PimGlsl_brightness(c, 0);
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
void main()
{
	vec2 p = isf_FragNormCoord;
	float variance0 = PimGlsl_random1D1D(float(FRAMEINDEX)) - .5;
	float variance1 = PimGlsl_random1D1D(-float(FRAMEINDEX) + p.y) - .5;

#ifdef PIM_FLAGGING
	if (flagging != 0.)
	{
		float bend = flagging / 5. * (1. + variance0 / 10.);
		p.x -= pow(clamp(p.y - .9, 0., 1.) * 10., 4.) * bend - pow(clamp(1. - p.y - .9, 0., 1.) * 10., 4.) * bend;
	}
#endif
	p.y -= verticalOffset;
#ifdef PIM_TEARING
	if (tearing != 0.)
		p.x -= brightness(source(vec2(p.y, p.y) * aspectRatio * (1. + variance1 / 200.))) * tearing / 10. * (1. + variance0 / 20.);
#endif
	p = mod(p, 1.);
	vec4 color = source(p);

	float blanking = edgeBlanking / 2. * (1. + variance1 / 8.);
	if (p.x < blanking || p.x > 1. - blanking)
		color = vec4(.07, .07, .07, 1.);

#ifdef PIM_BEARDING
	if (bearding > 0.)
	{
		vec4 s = source(p - vec2(2. * beardingDistance, 0.));
		if (brightness(s) > (1. - pow(bearding, 4.)) * (1. + variance1 / 500.))
			color.rgb = clamp(color.rgb - s.rgb, .1, 1.);
	}
#endif
#ifdef PIM_GHOSTING
	if (ghosting > 0.)
		for (int i = 1; i <= 5; ++i)
		{
			vec4 s = source(p - vec2(ghostingDistance * float(i) * 2. * (1. + variance0 / 50.), 0.));
			vec3 blended = vec3(vividLight(color.r, s.r), vividLight(color.g, s.g), vividLight(color.b, s.b));
			float amount = float(5 + 2 - i) * ghosting / 5. / 2.;
			color.rgb = mix(color.rgb, blended, amount * amount);
		}
#endif
#ifdef PIM_RINGING
	if (ringing > 0.)
	{
		float pixelStep = 1. / IMG_SIZE(image).x;
		vec3 orig = color.rgb;
		for (int i = 1; i <= 8; ++i)
		{
			vec4 s = source(p - vec2(pixelStep * float(i), 0.));
			float a = float(8 + 1 - i) * ringing * 4. / 8.;
			color.rgb += (mod(float(i), 2.) == 0. ? s.rgb : -s.rgb) * a * (1. + variance0 / 20.);
		}
		color.rgb = clamp(color.rgb + orig / 2. * ringing * 4., 0., 1.);
	}
#endif
	// Without noise the sample passes untouched; a zero scale would otherwise make the noise non-finite.
#ifdef PIM_NOISE
	if (noiseAmount > 0.)
	{
		float scale = 1. / (abs(noiseScale) < .000001 ? (noiseScale < 0. ? -.000001 : .000001) : noiseScale);
		vec3 n = snoise3D3D(vec3((p.x - .5) * scale / 3., (p.y - .5) * scale / aspectRatio, float(FRAMEINDEX)));
		color.rgb += n * (1. - pow(max(brightness(color), 0.), .1)) * noiseAmount * (1. + variance1 / 10.);
	}
#endif
	gl_FragColor = color;
}
)";

// The effects a parameter can turn off, by the float the shader gets.
struct Effects {
  // The defaults of 1 make Effects{} keep every effect, which is what init asks for. Edge blanking
  // and vertical offset have no field because their GLSL stands outside any #ifdef.
  float flagging = 1, tearing = 1, bearding = 1, ghosting = 1, ringing = 1, noiseAmount = 1;
};

// llvmpipe pays for a branch no pixel takes as if every pixel took it, so the program leaves out
// each effect that its parameter turns off, as the shader's own test would: a NaN keeps it in
// and the shader's test then skips it. The pool keeps each program made, so changing back to
// an earlier set compiles nothing.
std::string fragmentSourceFor(const Effects &e) {
  std::string defines;
  // The name passed here must match the #ifdef in fragmentSource without its PIM_ prefix; a
  // mismatch would silently leave the effect out.
  auto keep = [&defines](bool on, const char *effect) {
    if (on) defines.append("#define PIM_").append(effect).append("\n");
  };
  // Flagging and tearing work in both directions, so a negative value keeps them: -0.5 bends the
  // picture the other way. The four effects below need a value above 0.
  keep(e.flagging != 0.f, "FLAGGING");
  keep(e.tearing != 0.f, "TEARING");
  // Not the same as bearding > 0: comparisons with NaN are false, so the negated form gives true
  // for NaN where the plain one would drop the effect.
  keep(!(e.bearding <= 0.f), "BEARDING");
  keep(!(e.ghosting <= 0.f), "GHOSTING");
  keep(!(e.ringing <= 0.f), "RINGING");
  keep(!(e.noiseAmount <= 0.f), "NOISE");
  // GLSL wants #version ahead of all other directives, so the defines go in right after the first
  // newline. With just flagging on, the text starts with #version 120, then #define PIM_FLAGGING,
  // then the #line directive, which sets the numbering afresh however many defines precede it.
  const char *afterVersion = std::strchr(fragmentSource, '\n') + 1;
  return std::string(fragmentSource, afterVersion) + defines + afterVersion;
}

}  // namespace

void *pim_image_analogDistortion__nodeInstanceInit(void) {
  registerIncludes();
  PimShader shader = PimShader_make("Add Analog Image Distortion");
  // Starts with the source that has every effect in it; events then add the one that fits their
  // values, under the same mesh type.
  PimShader_addSource(shader, PimMesh_IndividualTriangles, vertexSource, nullptr,
                      fragmentSourceFor(Effects{}).c_str());
  PimShader_setTransparent(shader, true);
  return shader;  // the instance; releasing it frees the shader
}

// The event flags go unread: every call renders again and reports an output, whichever input
// changed.
void pim_image_analogDistortion__nodeInstanceEvent(
    void **instance, PimImage image, bool, PimReal flagging, bool, PimReal tearing, bool, PimReal edgeBlanking, bool,
    PimReal bearding, bool, PimReal beardingDistance, bool, PimReal ghosting, bool, PimReal ghostingDistance, bool,
    PimReal ringing, bool, PimReal noiseAmount, bool, PimReal noiseScale, bool, PimReal verticalOffset, bool,
    PimImage *distortedImage, bool *distortedImageEvent) {
  *distortedImageEvent = true;
  auto shader = static_cast<PimShader>(*instance);
  // A missing image gives a null output that is still announced, since the event flag is already
  // set. The image's size is read further down, so this test has to come first.
  if (!image || !shader) {
    *distortedImage = nullptr;
    return;
  }
  PimShader_setUniform_PimImage(shader, "image", image);
  // Each name has to equal a uniform declared in the shader strings. Values are set for
  // switched-off effects too, so the table stays the same whatever program is chosen.
  const struct {
    const char *name;
    PimReal value;
  } reals[] = {{"flagging", flagging},         {"tearing", tearing},
               {"edgeBlanking", edgeBlanking}, {"bearding", bearding},
               {"beardingDistance", beardingDistance}, {"ghosting", ghosting},
               {"ghostingDistance", ghostingDistance}, {"ringing", ringing},
               {"noiseAmount", noiseAmount},   {"noiseScale", noiseScale},
               {"verticalOffset", verticalOffset}};
  for (const auto &real : reals) PimShader_setUniform_PimReal(shader, real.name, real.value);
  // Narrowed to float before the tests, so that they see what the shader sees: 1e-50 becomes 0
  // here and its effect is left out.
  const Effects effects{float(flagging), float(tearing), float(bearding), float(ghosting), float(ringing),
                        float(noiseAmount)};
  PimShader_addSource(shader, PimMesh_IndividualTriangles, vertexSource, nullptr, fragmentSourceFor(effects).c_str());
  *distortedImage =
      PimImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh, PimImage_getColorDepth(image));
}
