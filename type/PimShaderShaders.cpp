// The built-in shaders: their GLSL 1.20 sources, the include files those sources use, and
// the makers that fill slots and uniforms.

#include "type/PimShaderShaders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "type/PimShader.h"
#include "type/list/PimList_PimColor.h"

// --- vertex stages of slots without one ---

const char *const PimShaderShaders_defaultVertexSource = R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
attribute vec3 position;
attribute vec2 textureCoordinate;
varying vec2 fragmentTextureCoordinate;
void main()
{
	fragmentTextureCoordinate = textureCoordinate;
	gl_Position = PimGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

// As the plain default stage, with a colour for each vertex. A mesh without colours gets white,
// which leaves the fragment stage's multiplication without effect; a disabled attribute would
// otherwise read as GL's constant value, black by default.
const char *const PimShaderShaders_defaultVertexColorVertexSource = R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	fragmentTextureCoordinate = textureCoordinate;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = PimGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

namespace {

// --- include files ---

const char *const projectionInclude = R"(uniform mat4 projectionMatrix;
uniform mat4 cameraMatrixInverse;
uniform bool useFisheyeProjection;
// A position in the scene to clip space through the camera; a fisheye camera bends it by its
// angle from the view axis (equidistant), and its matrix is linear in depth.
vec4 PimGlsl_projectPosition(vec4 position)
{
	vec4 p = cameraMatrixInverse * position;
	if (useFisheyeProjection)
	{
		float r = length(p.xy);
		float angle = atan(r, -p.z);
		vec2 direction = r > 0. ? p.xy / r : vec2(0.);
		p = vec4(direction * angle / 1.5707963, -length(p.xyz), 1.);
	}
	return projectionMatrix * p;
}
)";

// The two samplers differ in their coordinates: PimGlsl_sample takes 0 to 1 and PimGlsl_sampleRect
// takes pixels, so rectangle sources multiply by textureSize first. The discard test covers zero
// and below, so even the faintest positive alpha is still drawn and still writes depth.
const char *const alphaInclude = R"(vec4 PimGlsl_sample(sampler2D s, vec2 coordinate)
{
	return texture2D(s, coordinate);
}
vec4 PimGlsl_sampleRect(sampler2DRect s, vec2 coordinate)
{
	return texture2DRect(s, coordinate);
}
// Nothing of a fragment with no coverage should reach the depth buffer.
void PimGlsl_discardInvisible(float alpha)
{
	if (alpha <= 0.)
		discard;
}
)";

// Hashes made from the fractional part of a large multiple of a sine, so results lie from 0 up to
// 1. The same input gives the same output, which keeps grain still from frame to frame. The first
// two components of PimGlsl_random2D3D equal PimGlsl_random2D2D, so they are not independent of
// it.
const char *const randomInclude = R"(float PimGlsl_random1D1D(float v)
{
	return fract(sin(v * 12.9898) * 43758.5453);
}
vec2 PimGlsl_random2D2D(vec2 v)
{
	return fract(sin(vec2(dot(v, vec2(127.1, 311.7)), dot(v, vec2(269.5, 183.3)))) * 43758.5453);
}
vec3 PimGlsl_random2D3D(vec2 v)
{
	return fract(sin(vec3(dot(v, vec2(127.1, 311.7)), dot(v, vec2(269.5, 183.3)), dot(v, vec2(419.2, 371.9)))) * 43758.5453);
}
)";

// Simplex noise in three dimensions, after Gustavson's description.
// Hue, saturation and lightness, each 0 to 1; grey has hue and saturation 0.
const char *const hslInclude = R"(vec3 PimGlsl_rgbToHsl(vec3 c)
{
	float high = max(max(c.r, c.g), c.b);
	float low = min(min(c.r, c.g), c.b);
	float l = (high + low) / 2.;
	if (high == low)
		return vec3(0., 0., l);
	float d = high - low;
	float s = l > .5 ? d / (2. - high - low) : d / (high + low);
	float h;
	if (high == c.r)
		h = (c.g - c.b) / d + (c.g < c.b ? 6. : 0.);
	else if (high == c.g)
		h = (c.b - c.r) / d + 2.;
	else
		h = (c.r - c.g) / d + 4.;
	return vec3(h / 6., s, l);
}
float PimGlsl_hueToRgb(float p, float q, float t)
{
	if (t < 0.)
		t += 1.;
	if (t > 1.)
		t -= 1.;
	if (t < 1. / 6.)
		return p + (q - p) * 6. * t;
	if (t < 1. / 2.)
		return q;
	if (t < 2. / 3.)
		return p + (q - p) * (2. / 3. - t) * 6.;
	return p;
}
vec3 PimGlsl_hslToRgb(vec3 hsl)
{
	if (hsl.y == 0.)
		return vec3(hsl.z);
	float q = hsl.z < .5 ? hsl.z * (1. + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
	float p = 2. * hsl.z - q;
	return vec3(PimGlsl_hueToRgb(p, q, hsl.x + 1. / 3.), PimGlsl_hueToRgb(p, q, hsl.x), PimGlsl_hueToRgb(p, q, hsl.x - 1. / 3.));
}
)";

// The point is skewed by 1/3 to find its cell and unskewed by 1/6; g and l rank the coordinates to
// choose the tetrahedron. At (.3, .2, .1) the cell is 0, i1 is (1, 0, 0) and i2 is (1, 1, 0), so
// corners step along x, then y, then z. Reducing modulo 289 keeps the permutation within float
// precision. The vector versions sample the same field at distant offsets for unrelated
// components. Three octaves at roughness .5 are divided by 1 + .5 + .25 = 1.75, and zero levels
// give zero.
const char *const noiseInclude = R"(vec3 PimGlslNoise_mod289(vec3 x) { return x - floor(x * (1. / 289.)) * 289.; }
vec4 PimGlslNoise_mod289(vec4 x) { return x - floor(x * (1. / 289.)) * 289.; }
vec4 PimGlslNoise_permute(vec4 x) { return PimGlslNoise_mod289(((x * 34.) + 1.) * x); }
float snoise3D1D(vec3 v)
{
	const vec2 C = vec2(1. / 6., 1. / 3.);
	vec3 i = floor(v + dot(v, C.yyy));
	vec3 x0 = v - i + dot(i, C.xxx);
	vec3 g = step(x0.yzx, x0.xyz);
	vec3 l = 1. - g;
	vec3 i1 = min(g.xyz, l.zxy);
	vec3 i2 = max(g.xyz, l.zxy);
	vec3 x1 = x0 - i1 + C.xxx;
	vec3 x2 = x0 - i2 + C.yyy;
	vec3 x3 = x0 - .5;
	i = PimGlslNoise_mod289(i);
	vec4 p = PimGlslNoise_permute(PimGlslNoise_permute(PimGlslNoise_permute(
		i.z + vec4(0., i1.z, i2.z, 1.)) + i.y + vec4(0., i1.y, i2.y, 1.)) + i.x + vec4(0., i1.x, i2.x, 1.));
	vec4 j = p - 49. * floor(p * (1. / 49.));
	vec4 x_ = floor(j * (1. / 7.));
	vec4 y_ = floor(j - 7. * x_);
	vec4 x = (x_ * 2. + .5) / 7. - 1.;
	vec4 y = (y_ * 2. + .5) / 7. - 1.;
	vec4 h = 1. - abs(x) - abs(y);
	vec4 b0 = vec4(x.xy, y.xy);
	vec4 b1 = vec4(x.zw, y.zw);
	vec4 s0 = floor(b0) * 2. + 1.;
	vec4 s1 = floor(b1) * 2. + 1.;
	vec4 sh = -step(h, vec4(0.));
	vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
	vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
	vec3 g0 = vec3(a0.xy, h.x);
	vec3 g1 = vec3(a0.zw, h.y);
	vec3 g2 = vec3(a1.xy, h.z);
	vec3 g3 = vec3(a1.zw, h.w);
	vec4 norm = inversesqrt(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
	g0 *= norm.x; g1 *= norm.y; g2 *= norm.z; g3 *= norm.w;
	vec4 m = max(.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.);
	m = m * m;
	return 42. * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}
vec3 snoise3D3D(vec3 v)
{
	return vec3(snoise3D1D(v), snoise3D1D(v + vec3(31.416, -47.853, 12.793)), snoise3D1D(v + vec3(-17.371, 23.217, -61.439)));
}
// Octaves of noise: each `spacing` times the frequency and `roughness` times the amplitude of the last.
vec2 snoise3D2DFractal(vec3 v, int levels, float roughness, float spacing)
{
	vec2 sum = vec2(0.);
	float amplitude = 1.;
	float total = 0.;
	for (int i = 0; i < levels; ++i)
	{
		sum += amplitude * vec2(snoise3D1D(v), snoise3D1D(v + vec3(31.416, -47.853, 12.793)));
		total += amplitude;
		amplitude *= roughness;
		v *= spacing;
	}
	return total > 0. ? sum / total : sum;
}
)";

// Light sources as the scene renderer sets them: colours and brightnesses linear (raised to
// 2.2). The light is summed linearly and handed back re-encoded (raised to 1 / 2.2), since the
// callers multiply it with colours that are not linear: encoding the light equals linearising
// the colour, lighting it and encoding the result. Ambient and diffuse light are encoded as one
// sum and keep their shares of it. Reads the fragment's position in the scene.
const char *const lightingInclude = R"(struct PimGlslPointLight
{
	vec4 color;
	float brightness;
	vec3 position;
	float range;
	float sharpness;
};
struct PimGlslSpotLight
{
	vec4 color;
	float brightness;
	vec3 position;
	vec3 direction;
	float cone;
	float range;
	float sharpness;
};
uniform vec4 ambientColor;
uniform float ambientBrightness;
uniform int pointLightCount;
uniform PimGlslPointLight pointLights[20];
uniform int spotLightCount;
uniform PimGlslSpotLight spotLights[20];
uniform vec3 cameraPosition;
float PimGlslLighting_falloff(float distance, float range, float sharpness)
{
	return 1. - smoothstep(range * sharpness, range, distance);
}
void PimGlslLighting_add(vec3 color, vec3 toLight, vec3 normal, vec3 toCamera, float specularPower, inout vec3 diffuse, inout vec3 specular)
{
	vec3 l = normalize(toLight);
	diffuse += color * max(dot(normal, l), 0.);
	vec3 h = normalize(l + toCamera);
	specular += color * pow(max(dot(normal, h), 0.), specularPower);
}
vec3 PimGlslLighting_encode(vec3 light)
{
	return pow(max(light, vec3(0.)), vec3(1. / 2.2));
}
void calculateLighting(float specularPower, vec3 normal, inout vec3 ambientOut, inout vec3 diffuseOut, inout vec3 specularOut)
{
	vec3 n = normalize(normal);
	vec3 toCamera = normalize(cameraPosition - fragmentPosition);
	vec3 ambient = ambientColor.rgb * ambientBrightness, diffuse = vec3(0.), specular = vec3(0.);
	for (int i = 0; i < 20; ++i)
	{
		if (i >= pointLightCount)
			break;
		vec3 toLight = pointLights[i].position - fragmentPosition;
		float f = PimGlslLighting_falloff(length(toLight), pointLights[i].range, pointLights[i].sharpness);
		PimGlslLighting_add(pointLights[i].color.rgb * pointLights[i].brightness * f, toLight, n, toCamera, specularPower, diffuse, specular);
	}
	for (int i = 0; i < 20; ++i)
	{
		if (i >= spotLightCount)
			break;
		vec3 toLight = spotLights[i].position - fragmentPosition;
		float f = PimGlslLighting_falloff(length(toLight), spotLights[i].range, spotLights[i].sharpness);
		float angle = acos(clamp(dot(normalize(-toLight), normalize(spotLights[i].direction)), -1., 1.));
		f *= 1. - smoothstep(spotLights[i].cone * .5 * spotLights[i].sharpness, spotLights[i].cone * .5, angle);
		PimGlslLighting_add(spotLights[i].color.rgb * spotLights[i].brightness * f, toLight, n, toCamera, specularPower, diffuse, specular);
	}
	vec3 sum = ambient + diffuse;
	vec3 encoded = PimGlslLighting_encode(sum);
	vec3 share = vec3(sum.r > 0. ? encoded.r / sum.r : 0., sum.g > 0. ? encoded.g / sum.g : 0., sum.b > 0. ? encoded.b / sum.b : 0.);
	ambientOut += ambient * share;
	diffuseOut += diffuse * share;
	specularOut += PimGlslLighting_encode(specular);
}
)";

// Solves for the directions in which the two texture coordinates grow across the triangle. Edges
// (1,0,0) and (0,1,0) with texture steps (1,0) and (0,1) give a determinant of 1, tangent (1,0,0)
// and bitangent (0,1,0). A triangle with no area in texture space gets r = 0 in place of a
// division by zero, and the fallbacks then supply unit vectors. The tangent has its part along the
// normal removed; the bitangent is just normalised.
const char *const tangentInclude = R"(struct PimGlslTangent_In
{
	vec3 position[3];
	vec3 normal[3];
	vec2 textureCoordinate[3];
};
struct PimGlslTangent_Out
{
	vec3 tangent[3];
	vec3 bitangent[3];
};
// The triangle's texture directions, made orthogonal to each vertex's normal.
PimGlslTangent_Out PimGlsl_calculateTangent(PimGlslTangent_In t)
{
	vec3 e1 = t.position[1] - t.position[0];
	vec3 e2 = t.position[2] - t.position[0];
	vec2 d1 = t.textureCoordinate[1] - t.textureCoordinate[0];
	vec2 d2 = t.textureCoordinate[2] - t.textureCoordinate[0];
	float det = d1.x * d2.y - d2.x * d1.y;
	float r = abs(det) > 1e-12 ? 1. / det : 0.;
	vec3 tangent = (e1 * d2.y - e2 * d1.y) * r;
	vec3 bitangent = (e2 * d1.x - e1 * d2.x) * r;
	PimGlslTangent_Out o;
	for (int i = 0; i < 3; ++i)
	{
		vec3 n = normalize(t.normal[i]);
		vec3 ti = tangent - n * dot(n, tangent);
		o.tangent[i] = length(ti) > 0. ? normalize(ti) : vec3(1., 0., 0.);
		o.bitangent[i] = length(bitangent) > 0. ? normalize(bitangent) : cross(n, o.tangent[i]);
	}
	return o;
}
)";

// Geometry stages: each point becomes a square and each line a band, primitiveHalfSize wide
// in the scene's units (so both shrink with distance alike), as two counter-clockwise
// triangles, since meshes cull back faces.
const char *const trianglePointInclude = R"(layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 projectionMatrix;
uniform float primitiveHalfSize;
in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];
out vec3 fragmentPosition;
out vec3 fragmentNormal;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
void main()
{
	vec2 halfSize = primitiveHalfSize * vec2(projectionMatrix[0][0], projectionMatrix[1][1]);
	for (int i = 0; i < 4; ++i)
	{
		vec2 corner = vec2(i == 1 || i == 3 ? 1. : 0., i >= 2 ? 1. : 0.);
		gl_Position = gl_in[0].gl_Position + vec4((corner * 2. - 1.) * halfSize, 0., 0.);
		fragmentPosition = geometryPosition[0];
		fragmentNormal = geometryNormal[0];
		fragmentTextureCoordinate = corner;
		fragmentVertexColor = geometryVertexColor[0];
		EmitVertex();
	}
	EndPrimitive();
}
)";

// The offset is added before the division by w, so the band narrows with distance. With projection
// scales 1 and 2, square is (2, 1), which puts both axes in the same unit before the direction is
// taken. Ends that meet on screen use (1, 0), since a zero vector can't be normalised. For a line
// running right, the corners come out upper left, lower left, upper right, lower right:
// counter-clockwise. The texture's x is that of the line's end and its y runs from 0 to 1 across
// the band.
const char *const triangleLineInclude = R"(layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform mat4 projectionMatrix;
uniform float primitiveHalfSize;
in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];
out vec3 fragmentPosition;
out vec3 fragmentNormal;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
void main()
{
	// The direction on screen, with x and y in the same unit, so that the band is square to it.
	vec2 scale = vec2(projectionMatrix[0][0], projectionMatrix[1][1]);
	vec2 square = vec2(scale.x != 0. ? scale.y / scale.x : 1., 1.);
	vec2 a = gl_in[0].gl_Position.xy / gl_in[0].gl_Position.w * square;
	vec2 b = gl_in[1].gl_Position.xy / gl_in[1].gl_Position.w * square;
	vec2 along = length(b - a) > 0. ? normalize(b - a) : vec2(1., 0.);
	vec2 across = vec2(-along.y, along.x) * primitiveHalfSize * scale;
	for (int i = 0; i < 4; ++i)
	{
		int end = i / 2;
		float side = i == 0 || i == 2 ? 1. : -1.;
		gl_Position = gl_in[end].gl_Position + vec4(across * side, 0., 0.);
		fragmentPosition = geometryPosition[end];
		fragmentNormal = geometryNormal[end];
		fragmentTextureCoordinate = vec2(geometryTextureCoordinate[end].x, side * .5 + .5);
		fragmentVertexColor = geometryVertexColor[end];
		EmitVertex();
	}
	EndPrimitive();
}
)";

// Image sampling by pixel or by normalised coordinate for sources written with image macros;
// isf_FragNormCoord is the fragment's normalised texture coordinate.
const char *const macro2DInclude = R"(#ifndef PIM_ISF_FRAG_NORM_COORD
#define PIM_ISF_FRAG_NORM_COORD
varying vec2 isf_FragNormCoord;
#endif
vec4 VVSAMPLER_2DBYPIXEL(sampler2D sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 loc)
{
	vec2 n = loc / samplerImgSize;
	if (samplerFlip)
		n.y = 1. - n.y;
	return texture2D(sampler, samplerImgRect.xy + n * samplerImgRect.zw);
}
vec4 VVSAMPLER_2DBYNORM(sampler2D sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 normLoc)
{
	vec2 n = normLoc;
	if (samplerFlip)
		n.y = 1. - n.y;
	return texture2D(sampler, samplerImgRect.xy + n * samplerImgRect.zw);
}
)";

// Both functions work on normalised coordinates, flip if asked, then map into the image's
// rectangle. With the rectangle (0, 0, 640, 480) that PimShader_activate sends, pixel (160, 120)
// becomes (.25, .25) and returns to (160, 120); flipped, its y becomes .75 * 480 = 360. The guard
// is shared with the two-dimensional file, so a source can include both without declaring the
// varying twice.
const char *const macro2DRectInclude = R"(#ifndef PIM_ISF_FRAG_NORM_COORD
#define PIM_ISF_FRAG_NORM_COORD
varying vec2 isf_FragNormCoord;
#endif
vec4 VVSAMPLER_2DRECTBYPIXEL(sampler2DRect sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 loc)
{
	vec2 n = loc / samplerImgSize;
	if (samplerFlip)
		n.y = 1. - n.y;
	return texture2DRect(sampler, samplerImgRect.xy + n * samplerImgRect.zw);
}
vec4 VVSAMPLER_2DRECTBYNORM(sampler2DRect sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 normLoc)
{
	vec2 n = normLoc;
	if (samplerFlip)
		n.y = 1. - n.y;
	return texture2DRect(sampler, samplerImgRect.xy + n * samplerImgRect.zw);
}
)";

// --- feeding and vertex stages of the makers ---

std::string feedingStage(bool cameraSpace, bool normalise) {
  // Multiplying by modelviewMatrix gives the place in the scene; cameraMatrixInverse, declared by
  // the projection include, takes it on into the camera's space.
  std::string position = cameraSpace ? "(cameraMatrixInverse * modelviewMatrix * vec4(position, 1.)).xyz"
                                     : "(modelviewMatrix * vec4(position, 1.)).xyz";
  // A fourth component of 0 makes this a direction, so that the matrices' translations don't shift
  // it.
  std::string normal = cameraSpace ? "(cameraMatrixInverse * modelviewMatrix * vec4(normal, 0.)).xyz"
                                   : "(modelviewMatrix * vec4(normal, 0.)).xyz";
  // Has no effect together with cameraSpace: those normals stay at whatever length the matrices
  // give them.
  if (normalise && !cameraSpace) normal = "normalize(" + normal + ")";
  // PimGlsl_projectPosition applies the camera matrix itself and so needs a scene position. In
  // camera space geometryPosition already includes that matrix and would get it twice, so the sum
  // starts again from the attribute.
  std::string clip = cameraSpace ? "PimGlsl_projectPosition(modelviewMatrix * vec4(position, 1.))"
                                 : "PimGlsl_projectPosition(vec4(geometryPosition, 1.))";
  // The outputs carry geometry... names because they go to a geometry stage, which reads them as
  // arrays and writes the fragment... names. Joined directly to a fragment stage, this would leave
  // its varyings unset.
  return R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec3 geometryPosition;
varying vec3 geometryNormal;
varying vec2 geometryTextureCoordinate;
varying vec4 geometryVertexColor;
void main()
{
	geometryPosition = )" + position + R"(;
	geometryNormal = )" + normal + R"(;
	geometryTextureCoordinate = textureCoordinate;
	geometryVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = )" + clip + R"(;
}
)";
}

// For triangles lit without a texture, hence no texture coordinate. The position passed on is in
// the scene, where the lights and the camera position are given. The normal may have any length
// other than zero, since calculateLighting normalises it.
const char *const litColorVertexStage = R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec4 vertexColor;
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec4 fragmentVertexColor;
void main()
{
	fragmentPosition = (modelviewMatrix * vec4(position, 1.)).xyz;
	fragmentNormal = (modelviewMatrix * vec4(normal, 0.)).xyz;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = PimGlsl_projectPosition(vec4(fragmentPosition, 1.));
}
)";

// Writes the same varyings as the point and line geometry stages, so one fragment source can serve
// all three slots. Normals are normalised at each vertex, because a scaled matrix would otherwise
// give longer ones more weight in the interpolation.
const char *const litImageVertexStage = R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	fragmentPosition = (modelviewMatrix * vec4(position, 1.)).xyz;
	fragmentNormal = normalize((modelviewMatrix * vec4(normal, 0.)).xyz);
	fragmentTextureCoordinate = textureCoordinate;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = PimGlsl_projectPosition(vec4(fragmentPosition, 1.));
}
)";

// Passes nothing but the colour, since an unlit fragment needs neither position nor normal.
const char *const unlitColorVertexStage = R"(#version 120
#include "PimGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec4 vertexColor;
varying vec4 fragmentVertexColor;
void main()
{
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = PimGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

// Tangents come from differences between a triangle's corners, so they need a stage that sees all
// three at once. The triangle itself goes through with its clip positions unchanged. In
// vertexPlaneToWorld the columns follow the tangent, the reversed bitangent and the normal, so a
// mapped normal of (0, 0, 1) picks out the third column, which comes from the vertex normal.
const char *const tangentGeometryStage = R"(#version 120
#include "PimGlslProjection.glsl"
#include "PimGlslTangent.glsl"
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
uniform mat4 modelviewMatrix;
in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];
out vec3 fragmentPosition;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
out mat3 vertexPlaneToWorld;
void main()
{
	PimGlslTangent_In t;
	for (int i = 0; i < 3; ++i)
	{
		t.position[i] = geometryPosition[i];
		t.normal[i] = geometryNormal[i];
		t.textureCoordinate[i] = geometryTextureCoordinate[i];
	}
	PimGlslTangent_Out o = PimGlsl_calculateTangent(t);
	for (int i = 0; i < 3; ++i)
	{
		gl_Position = gl_in[i].gl_Position;
		fragmentPosition = geometryPosition[i];
		fragmentTextureCoordinate = geometryTextureCoordinate[i];
		fragmentVertexColor = geometryVertexColor[i];
		vertexPlaneToWorld = mat3(normalize((modelviewMatrix * vec4(o.tangent[i], 0.)).xyz),
			normalize((modelviewMatrix * -vec4(o.bitangent[i], 0.)).xyz),
			normalize((modelviewMatrix * vec4(geometryNormal[i], 0.)).xyz));
		EmitVertex();
	}
	EndPrimitive();
}
)";

// The whole stage, main included, comes from the include file. The version line has to stay first,
// as GLSL requires.
const char *const pointGeometry = "#version 120\n#include \"trianglePoint.glsl\"\n";
// The same arrangement for lines, which take two input vertices where points take one.
const char *const lineGeometry = "#version 120\n#include \"triangleLine.glsl\"\n";

// --- fragment stages ---

const char *const unlitImageFragment = R"(#version 120
#include "PimGlslAlpha.glsl"
uniform sampler2D texture;
uniform float alpha;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	vec4 c = PimGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
	PimGlsl_discardInvisible(c.a);
	gl_FragColor = c;
}
)";

// Builds one of four sources, for either sampler kind and with or without a flip. There is no
// alpha uniform and no vertex colour: a visible texel is written as it was sampled.
std::string alphaPassthruFragment(bool rectangle, bool flip) {
  std::string sampler = rectangle ? "sampler2DRect" : "sampler2D";
  // The flip is done on the normalised coordinate, so y = .2 reads from .8 whatever the image's
  // height.
  std::string coordinate = flip ? "vec2(fragmentTextureCoordinate.x, 1. - fragmentTextureCoordinate.y)"
                                 : "fragmentTextureCoordinate";
  // Rectangle textures are addressed in pixels, so the coordinate is scaled last: .5 across an
  // image 640 wide becomes 320.
  std::string sample = rectangle ? "PimGlsl_sampleRect(texture, " + coordinate + " * textureSize)"
                                 : "PimGlsl_sample(texture, " + coordinate + ")";
  // textureSize is declared just for the rectangle kind, whose makers are also the ones that set
  // it.
  return std::string("#version 120\n#include \"PimGlslAlpha.glsl\"\nuniform ") + sampler + " texture;\n" +
         (rectangle ? "uniform vec2 textureSize;\n" : "") +
         "varying vec2 fragmentTextureCoordinate;\nvoid main()\n{\n\tvec4 c = " + sample +
         ";\n\tPimGlsl_discardInvisible(c.a);\n\tgl_FragColor = c;\n}\n";
}

// The normalised coordinate becomes pixels through textureSize, which must match the bound image.
// Alpha scales all four channels, colour as well as coverage, as premultiplied colours need.
// Vertex colours are not read.
const char *const rectangleImageFragment = R"(#version 120
#include "PimGlslAlpha.glsl"
uniform sampler2DRect texture;
uniform vec2 textureSize;
uniform float alpha;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec4 c = PimGlsl_sampleRect(texture, fragmentTextureCoordinate * textureSize) * alpha;
	PimGlsl_discardInvisible(c.a);
	gl_FragColor = c;
}
)";

// The varyings stand above the lighting include because calculateLighting reads fragmentPosition,
// and GLSL needs it declared first. That function adds to its three outputs, so they must start at
// zero. The texture tints ambient and diffuse light, while the highlight is added on top in its
// own colour, so a dark texel can still shine. Invisible fragments leave before the light loops
// run.
const char *const litImageFragment = R"(#version 120
#include "PimGlslAlpha.glsl"
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
#include "lighting.glsl"
uniform sampler2D texture;
uniform float alpha;
uniform vec4 specularColor;
uniform float specularPower;
void main()
{
	vec4 c = PimGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
	PimGlsl_discardInvisible(c.a);
	vec3 ambient = vec3(0.), diffuse = vec3(0.), specular = vec3(0.);
	calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
	gl_FragColor = vec4(ambient * c.rgb + diffuse * c.rgb + specular * specularColor.rgb * specularColor.a, c.a);
}
)";

// The specular image's alpha sets the shininess: 0 gives a power of about 1, .9 about 10, and 1
// gives 10000, where 1.0001 keeps the divisor above zero. The normal's red and green spread from
// 0..1 to -1..1 while blue is taken as it is, so (.5, .5, 1) is the flat normal (0, 0, 1). Vertex
// colour enters in the last line, so the discard depends on the texture and alpha alone.
const char *const litImageDetailsFragment = R"(#version 120
#include "PimGlslAlpha.glsl"
varying vec3 fragmentPosition;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
varying mat3 vertexPlaneToWorld;
#include "lighting.glsl"
uniform sampler2D texture;
uniform float alpha;
uniform sampler2D specularImage;
uniform sampler2D normalImage;
void main()
{
	vec4 c = PimGlsl_sample(texture, fragmentTextureCoordinate) * alpha;
	PimGlsl_discardInvisible(c.a);
	vec4 s = PimGlsl_sample(specularImage, fragmentTextureCoordinate);
	float specularPower = 1. / (1.0001 - s.a);
	vec4 normal = PimGlsl_sample(normalImage, fragmentTextureCoordinate);
	vec3 n = normalize(vec3(2. * normal.r - 1., 2. * normal.g - 1., normal.b));
	vec3 ambient = vec3(0.), diffuse = vec3(0.), specular = vec3(0.);
	calculateLighting(specularPower, vertexPlaneToWorld * n, ambient, diffuse, specular);
	gl_FragColor = vec4((ambient + diffuse) * c.rgb * fragmentVertexColor.rgb + specular * s.rgb * s.a, c.a * fragmentVertexColor.a);
}
)";

// With no texture there is no alpha test, so a fragment with alpha 0 still writes depth. Here too
// fragmentPosition has to be declared before the lighting include, and the three sums start at
// zero.
const char *const litColorFragment = R"(#version 120
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec4 fragmentVertexColor;
#include "lighting.glsl"
uniform vec4 diffuseColor;
uniform vec4 specularColor;
uniform float specularPower;
void main()
{
	vec3 ambient = vec3(0.), diffuse = vec3(0.), specular = vec3(0.);
	calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
	gl_FragColor = vec4((ambient + diffuse) * diffuseColor.rgb * fragmentVertexColor.rgb + specular * specularColor.rgb * specularColor.a,
		diffuseColor.a * fragmentVertexColor.a);
}
)";

// Vertex colours are white when the mesh has none, so the uniform then shows unchanged.
const char *const unlitColorFragment = R"(#version 120
uniform vec4 color;
varying vec4 fragmentVertexColor;
void main()
{
	gl_FragColor = color * fragmentVertexColor;
}
)";

// Twice the distance from the centre reaches 1 at the middle of each side. At sharpness 1 the fade
// sits around .5, a circle of radius .25, so half the square's width; at sharpness 0 it runs from
// the centre to the sides. Widening by fwidth smooths the edge over about a pixel and keeps the
// two smoothstep limits apart, as their result is undefined when equal.
const char *const circleFragment = R"(#version 120
uniform vec4 color;
uniform float sharpness;
varying vec2 fragmentTextureCoordinate;
void main()
{
	float d = distance(fragmentTextureCoordinate, vec2(.5));
	float delta = fwidth(d);
	gl_FragColor = mix(color, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, d * 2.));
}
)";

// Fills a six-cornered outline by the even-odd rule: a segment from (0, .5), a point outside the
// shape, to the fragment crosses the outline an odd number of times if the fragment is inside. The
// remainder is spelled out, since GLSL 1.20 reserves the % operator. The border uses Heron's
// formula: sides 3, 4 and 5 give area 6 and height 2 / 5 * 6 = 2.4 above the longest. The line is
// solid up to half the thickness and gone at one and a half.
const char *const checkmarkFragment = R"(#version 120
uniform vec4 color;
uniform vec4 lineColor;
uniform float thickness;
varying vec2 fragmentTextureCoordinate;
bool intersects(vec2 a, vec2 b, vec2 c, vec2 d)
{
	vec2 r = b - a, s = d - c;
	float denominator = r.x * s.y - r.y * s.x;
	if (denominator == 0.)
		return false;
	float t = ((c.x - a.x) * s.y - (c.y - a.y) * s.x) / denominator;
	float u = ((c.x - a.x) * r.y - (c.y - a.y) * r.x) / denominator;
	return t >= 0. && t <= 1. && u >= 0. && u <= 1.;
}
float edgeLine(vec2 p1, vec2 p2, vec2 tc)
{
	float a = length(p1 - tc), b = length(p2 - tc), c = length(p1 - p2);
	if (a >= c || b >= c)
		return 0.;
	float s = (a + b + c) / 2.;
	float h = 2. / c * sqrt(max(s * (s - a) * (s - b) * (s - c), 0.));
	return 1. - smoothstep(.5 * thickness, 1.5 * thickness, h);
}
void main()
{
	vec2 tc = fragmentTextureCoordinate;
	vec2 p[6];
	p[0] = vec2(0., .47); p[1] = vec2(.175, .66); p[2] = vec2(.37, .46);
	p[3] = vec2(.82, .9); p[4] = vec2(1., .72); p[5] = vec2(.37, .1);
	int crossings = 0;
	float line = 0.;
	for (int i = 0; i < 6; ++i)
	{
		vec2 p1 = p[i], p2 = p[i == 5 ? 0 : i + 1];
		if (intersects(vec2(0., .5), tc, p1, p2))
			++crossings;
		line = max(line, edgeLine(p1, p2, tc));
	}
	bool inside = crossings - (crossings / 2) * 2 == 1;
	gl_FragColor = mix(inside ? color : vec4(0.), lineColor, line);
}
)";

// The shape both rounded-rectangle makers share: the distance of the fragment from the edge of a
// rectangle filling 0.25 to 0.75, in diameters.
const char *const roundedRectangleShape = R"(float roundedRectangleDistance(vec2 tc, float sharpness, float roundness, float aspect, out float diameter)
{
	float r2 = min(aspect, max(1. - sharpness, roundness));
	diameter = max(r2 / 2., .001);
	float radius = diameter / 2.;
	vec2 r = vec2(radius / aspect, radius);
	bool cornerX = tc.x > .75 - r.x || tc.x < .25 + r.x;
	bool cornerY = tc.y > .75 - r.y || tc.y < .25 + r.y;
	if (cornerX && cornerY)
	{
		vec2 centre = vec2(tc.x > .5 ? .75 - r.x : .25 + r.x, tc.y > .5 ? .75 - r.y : .25 + r.y);
		return length((tc - centre) * vec2(aspect, 1.)) / diameter;
	}
	float f = 1. - (1. - sharpness) * (1. - sharpness);
	if (aspect < 1.)
		f = 1. / f;
	float n = (tc.x - .5) * f;
	float y = tc.y;
	float d;
	if (.5 - n < y && y < .5 + n)
		d = (tc.x - (.75 - r.x)) * aspect;
	else if (y < .5 + n && y <= .5 - n)
		d = (.25 + r.y) - tc.y;
	else if (y >= .5 + n && y > .5 - n)
		d = tc.y - (.75 - r.y);
	else
		d = ((.25 + r.x) - tc.x) * aspect;
	return d / diameter;
}
)";

std::string roundedRectangleFragment() {
  // The uniforms come before the shape's text and main after it. The smoothing width is taken from
  // the texture coordinate and not from the distance, because the distance changes formula between
  // corners and sides and its derivative can jump there.
  return std::string("#version 120\nuniform vec4 color;\nuniform float sharpness;\nuniform float roundness;\n"
                     "uniform float aspect;\nvarying vec2 fragmentTextureCoordinate;\n") +
         roundedRectangleShape + R"(void main()
{
	float diameter;
	float d = roundedRectangleDistance(fragmentTextureCoordinate, sharpness, roundness, aspect, diameter);
	float delta = fwidth(fragmentTextureCoordinate.y) / diameter / 2.;
	gl_FragColor = mix(color, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, d));
}
)";
}

// The same shape with two colours, split at the progress along one axis. The visible range .25 to
// .75 is stretched to 0 to 1, so tc.x = .4 becomes .3 and is active at progress .5. The comparison
// is strict: progress 0 leaves the whole track in the background colour.
std::string roundedRectangleTrackFragment() {
  // Here the smoothing width does come from the distance, so a value above .1, as a jump between
  // the shape's formulas can give, is replaced by 0.
  return std::string("#version 120\nuniform vec4 backgroundColor;\nuniform vec4 activeColor;\n"
                     "uniform float sharpness;\nuniform float roundness;\nuniform float aspect;\n"
                     "uniform bool isHorizontal;\nuniform float progress;\n"
                     "varying vec2 fragmentTextureCoordinate;\n") +
         roundedRectangleShape + R"(void main()
{
	vec2 tc = fragmentTextureCoordinate;
	float diameter;
	float d = roundedRectangleDistance(tc, sharpness, roundness, aspect, diameter);
	float v = (clamp(isHorizontal ? tc.x : tc.y, .25, .75) - .25) / .5;
	vec4 c = v < progress ? activeColor : backgroundColor;
	float delta = fwidth(d) / 2.;
	if (delta > .1)
		delta = 0.;
	gl_FragColor = mix(c, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, d));
}
)";
}

// Ends the main function that each gradient source leaves open with x set, 0 at the first colour
// and 1 at the last. Each gap between colours is eased: with three colours, x = .125 is .25 of the
// first gap, smoothstep makes it .15625, and x becomes .078125. The result is then mapped onto
// texel centres: with 33 texels, 0 goes to 1/66 and 1 to 65/66, so filtering can't reach past the
// ends. Noise centred on zero breaks up banding.
const char *const gradientTail = R"(	x *= inputColorCount - 1.;
	x = floor(x) + smoothstep(0., 1., fract(x));
	x /= inputColorCount - 1.;
	float w = (1. / stripColorCount) / 2.;
	x = x * (1. - 2. * w) + w;
	vec4 c = PimGlsl_sample(gradientStrip, vec2(clamp(x, w, 1. - w), .5));
	PimGlsl_discardInvisible(c.a);
	c.rgb += (PimGlsl_random2D3D(fragmentTextureCoordinate) - .5) * noiseAmount;
	gl_FragColor = c;
}
)";

// Projects the fragment onto the line from start to end and takes its share of the length: from
// (0, .5) to (1, .5), the point (.3, .9) projects to (.3, .5) and gives x = .3. Distance has no
// sign, so the dot product test holds fragments before the start at 0, where the gradient would
// otherwise mirror.
std::string linearGradientFragment() {
  // Equal start and end points give x = 0, the first colour, without a division by zero. Values
  // past the end stay above 1 and are clamped in the shared tail.
  return std::string(R"(#version 120
#include "PimGlslAlpha.glsl"
#include "PimGlslRandom.glsl"
uniform sampler2D gradientStrip;
uniform float inputColorCount;
uniform float stripColorCount;
uniform vec2 start;
uniform vec2 end;
uniform float aspect;
uniform float noiseAmount;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 p = fragmentTextureCoordinate;
	p.y = (p.y - .5) * aspect + .5;
	vec2 line = end - start;
	float lengthSquared = dot(line, line);
	vec2 projected = lengthSquared > 0. ? start + line * dot(p - start, line) / lengthSquared : p;
	float x = lengthSquared > 0. && dot(projected - start, line) > 0. ? distance(projected, start) / sqrt(lengthSquared) : 0.;
)") + gradientTail;
}

// x is the distance from the centre as a share of the radius. With centre (.5, .5), radius .5 and
// scale (1, 1), the point (.75, .5) gives .5. Centre and fragment are both scaled, so the scale
// changes the rings' shape without moving their middle.
std::string radialGradientFragment() {
  return std::string(R"(#version 120
#include "PimGlslAlpha.glsl"
#include "PimGlslRandom.glsl"
uniform sampler2D gradientStrip;
uniform float inputColorCount;
uniform float stripColorCount;
uniform vec2 center;
uniform float radius;
uniform vec2 scale;
uniform float noiseAmount;
varying vec2 fragmentTextureCoordinate;
void main()
{
	float x = distance(center * scale, fragmentTextureCoordinate * scale) / radius;
)") + gradientTail;
}

// Bends what lies behind the surface by noise. The sampler is called colorBuffer, so
// PimShader_activate captures the framebuffer for it when the shader has no image under that name.
// The point and line slots and the triangle slot differ just in whether vertex colours tint the
// result.
std::string frostedGlassFragment(bool vertexColors) {
  // Each pass shifts the noise by one unit, which gives it another offset, and the passes are
  // averaged. Red moves less and blue more than green: an aberration of 1 scales the offset by
  // 2/3, 1 and 4/3. Each of the three reads adds a third of its alpha, so together they make a
  // whole one. The colour is divided by alpha for tinting and clamping and multiplied by it again
  // at the end. The iteration count is a divisor, so it must be at least 1.
  return std::string(R"(#version 120
#include "PimGlslAlpha.glsl"
#include "noise3D.glsl"
uniform sampler2D colorBuffer;
uniform vec2 viewportSize;
uniform float aspectRatio;
uniform vec4 color;
uniform vec2 noisePosition;
uniform float noiseTime;
uniform float noiseAmount;
uniform float noiseScale;
uniform float chromaticAberration;
uniform int levels;
uniform int iterations;
uniform float roughness;
uniform float spacing;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	vec2 tc = fragmentTextureCoordinate;
	vec2 v = gl_FragCoord.xy / viewportSize;
	vec4 sum = vec4(0.);
	for (int i = 0; i < iterations; ++i)
	{
		vec3 q = vec3(tc.x - .5 - noisePosition.x + float(i), (tc.y - .5 - noisePosition.y) / aspectRatio, noiseTime);
		q.xy *= noiseScale;
		vec2 o = snoise3D2DFractal(q, levels, roughness, spacing);
		sum += PimGlsl_sample(colorBuffer, v + o * noiseAmount * (1. - chromaticAberration / 3.)) * vec4(1., 0., 0., 1. / 3.);
		sum += PimGlsl_sample(colorBuffer, v + o * noiseAmount) * vec4(0., 1., 0., 1. / 3.);
		sum += PimGlsl_sample(colorBuffer, v + o * noiseAmount * (1. + chromaticAberration / 3.)) * vec4(0., 0., 1., 1. / 3.);
	}
	vec4 c = sum / float(iterations);
	if (c.a > 0.)
		c.rgb /= c.a;
	c *= color;
)") + (vertexColors ? "\tc *= fragmentVertexColor;\n" : "") +
         "\tc.rgb = clamp(c.rgb, 0., 1.);\n\tc.rgb *= c.a;\n\tgl_FragColor = c;\n}\n";
}

// Eight repeats of a light and a dark half make squares a sixteenth wide. Away from the edges, q =
// .25 gives p = 0 and q = .75 gives p = 1; equal values on both axes select c1 and unequal ones
// c0. The fwidth term blends the borders over about a pixel. The triangle version darkens back
// faces to a quarter, so an inside-out mesh shows.
std::string checkerboardFragment(bool triangles) {
  return std::string(R"(#version 120
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 tc = fragmentTextureCoordinate;
	vec2 w = fwidth(tc) * 8.;
	vec2 q = fract(tc * 8.);
	vec2 p = smoothstep(vec2(.5), w + .5, q) + (1. - smoothstep(vec2(0.), w, q)") +
         (triangles ? "" : " + .00001") + R"());
	vec3 c0 = vec3(1. - tc.x, tc.y, 1.);
	vec3 c1 = vec3(.75 - tc.x, tc.y - .25, .75);
)" + (triangles ? "\tif (!gl_FrontFacing)\n\t{\n\t\tc0 *= .25;\n\t\tc1 *= .25;\n\t}\n" : "") +
         "\tgl_FragColor = vec4(mix(c0, c1, p.x * p.y + (1. - p.x) * (1. - p.y)), 1.);\n}\n";
}

// --- filling slots ---

// The point and line slots: the feeding stage with the geometry stages that make triangles.
void addPointAndLineSlots(PimShader shader, const std::string &feeding, const std::string &fragment) {
  // The feeding stage is the same for both modes; the geometry stage decides whether a square or a
  // band comes out.
  PimShader_addSource(shader, PimMesh_Points, feeding.c_str(), pointGeometry, fragment.c_str());
  // A strip of four vertices makes two triangles, so one point yields two output primitives.
  PimShader_setExpectedOutputPrimitiveCount(shader, PimMesh_Points, 2);
  PimShader_addSource(shader, PimMesh_IndividualLines, feeding.c_str(), lineGeometry, fragment.c_str());
  // A line also ends up as a strip of four vertices, hence two again.
  PimShader_setExpectedOutputPrimitiveCount(shader, PimMesh_IndividualLines, 2);
}

// A null vertex stage selects a built-in one. Triangles need no geometry stage to become drawable,
// so it is null by default and given just where tangents are needed.
void addTriangleSlot(PimShader shader, const char *vertex, const std::string &fragment, const char *geometry = nullptr) {
  PimShader_addSource(shader, PimMesh_IndividualTriangles, vertex, geometry, fragment.c_str());
}

// The arithmetic is done in double and narrowed here, since points hold floats.
PimPoint2d pointOf(double x, double y) { return PimPoint2d{float(x), float(y)}; }
// For fractions such as sharpness, where 1.2 would put the smoothstep limits at .6 and .4, in the
// wrong order.
double clamp01(double v) { return std::clamp(v, 0., 1.); }
// Makes a value usable as a divisor: magnitudes under a millionth become a millionth with the same
// sign, so 0 gives 0.000001, while .5 passes unchanged.
double awayFromZero(double v) { return std::fabs(v) < 0.000001 ? std::copysign(0.000001, v) : v; }

}  // namespace

void PimShader_registerIncludes(void) {
  // Later calls do nothing, so it can be called ahead of each use without registering a name
  // twice.
  static dispatch::Once once;
  once([] {
    // The names must match the #include lines in the sources character by character.
    PimShaderFile::addInclude("PimGlslProjection.glsl", projectionInclude);
    PimShaderFile::addInclude("PimGlslAlpha.glsl", alphaInclude);
    PimShaderFile::addInclude("PimGlslRandom.glsl", randomInclude);
    PimShaderFile::addInclude("PimGlslHsl.glsl", hslInclude);
    PimShaderFile::addInclude("noise3D.glsl", noiseInclude);
    PimShaderFile::addInclude("lighting.glsl", lightingInclude);
    PimShaderFile::addInclude("PimGlslTangent.glsl", tangentInclude);
    PimShaderFile::addInclude("trianglePoint.glsl", trianglePointInclude);
    PimShaderFile::addInclude("triangleLine.glsl", triangleLineInclude);
    PimShaderFile::addInclude("ISFGLMacro2D.txt", macro2DInclude);
    PimShaderFile::addInclude("ISFGLMacro2DRect.txt", macro2DRectInclude);
  });
}

// --- makers ---

PimShader PimShader_makeUnlitImageShader(PimImage image, PimReal alpha) {
  PimShader shader = PimShader_make("Image Shader (Unlit)");
  // The unlit fragment reads neither position nor normal, so the space the feeding stage gives
  // them in has no effect on the picture.
  addPointAndLineSlots(shader, feedingStage(true, false), unlitImageFragment);
  addTriangleSlot(shader, nullptr, unlitImageFragment);  // the built-in stage with vertex colours
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimReal(shader, "alpha", alpha);
  return shader;
}

// Just the triangle slot is filled, so the shader has no source of its own for points or lines.
// The flip is written into the source, so changing it takes another shader.
PimShader PimShader_makeUnlitAlphaPassthruImageShader(PimImage image, bool flip) {
  PimShader shader = PimShader_make("Image Shader (Unlit, AlphaPassthru)");
  addTriangleSlot(shader, nullptr, alphaPassthruFragment(false, flip));
  PimShader_setUniform_PimImage(shader, "texture", image);
  return shader;
}

PimShader PimShader_makeGlTextureRectangleShader(PimImage image, PimReal alpha) {
  // The image is read below for its size, so null has to be turned away before a shader is made.
  if (!image) return nullptr;
  PimShader shader = PimShader_make("Image Shader (GL_TEXTURE_RECTANGLE)");
  addTriangleSlot(shader, nullptr, rectangleImageFragment);
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimReal(shader, "alpha", alpha);
  // The size is read once, here. Whoever later puts an image of another size into "texture" must
  // set textureSize as well, or the wrong region is sampled.
  PimShader_setUniform_PimPoint2d(shader, "textureSize", pointOf(double(image->pixelsWide), double(image->pixelsHigh)));
  return shader;
}

// Combines the untouched texel of the passthru shader with pixel addressing. A null image gives a
// null shader, which PimShader_activate answers with false.
PimShader PimShader_makeGlTextureRectangleAlphaPassthruShader(PimImage image, bool flip) {
  if (!image) return nullptr;
  PimShader shader = PimShader_make("Image Shader (GL_TEXTURE_RECTANGLE, AlphaPassthru)");
  addTriangleSlot(shader, nullptr, alphaPassthruFragment(true, flip));
  PimShader_setUniform_PimImage(shader, "texture", image);
  // Needed even without the alpha uniform, because the generated source scales its coordinate by
  // it.
  PimShader_setUniform_PimPoint2d(shader, "textureSize", pointOf(double(image->pixelsWide), double(image->pixelsHigh)));
  return shader;
}

PimShader PimShader_makeLitImageShader(PimImage image, PimReal alpha, PimColor highlightColor, PimReal shininess) {
  // Unlike the unlit maker, this one refuses a null image, so callers have to expect a null
  // result.
  if (!image) return nullptr;
  PimShader shader = PimShader_make("Image Shader (Lit)");
  // Positions are wanted in the scene, since the lighting compares them with light and camera
  // positions given there.
  addPointAndLineSlots(shader, feedingStage(false, true), litImageFragment);
  addTriangleSlot(shader, litImageVertexStage, litImageFragment);
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimReal(shader, "alpha", alpha);
  PimShader_setUniform_PimColor(shader, "specularColor", highlightColor);
  // Shininess 0 gives a power of about 1, .9 about 10 and 1 gives 10000. The extra .0001 avoids
  // dividing by zero at 1; a value above 1.0001 would turn the power negative.
  PimShader_setUniform_PimReal(shader, "specularPower", 1. / (1.0001 - shininess));
  return shader;
}

PimShader PimShader_makeLitImageDetailsShader(PimImage image, PimReal alpha, PimImage specularImage,
                                              PimImage normalImage) {
  // All three images are required, and one missing image is enough to get null.
  if (!image || !specularImage || !normalImage) return nullptr;
  PimShader shader = PimShader_make("Image Details Shader (Lit)");
  // Kept in a variable because several slots use the text and its characters must last through the
  // calls.
  const std::string feeding = feedingStage(false, true);
  addPointAndLineSlots(shader, feeding, litImageDetailsFragment);
  // The geometry stage reads the geometry... varyings, so the feeding stage goes in front of it
  // here; litImageVertexStage writes fragment... names and would not link with it.
  addTriangleSlot(shader, feeding.c_str(), litImageDetailsFragment, tangentGeometryStage);
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimReal(shader, "alpha", alpha);
  PimShader_setUniform_PimImage(shader, "specularImage", specularImage);
  PimShader_setUniform_PimImage(shader, "normalImage", normalImage);
  return shader;
}

PimShader PimShader_makeLitColorShader(PimColor diffuseColor, PimColor highlightColor, PimReal shininess) {
  PimShader shader = PimShader_make("Color Shader (Lit)");
  addPointAndLineSlots(shader, feedingStage(true, false), litColorFragment);
  // This vertex stage has no texture coordinate, which suits a fragment stage that reads none.
  addTriangleSlot(shader, litColorVertexStage, litColorFragment);
  PimShader_setUniform_PimColor(shader, "diffuseColor", diffuseColor);
  PimShader_setUniform_PimColor(shader, "specularColor", highlightColor);
  // The same curve as for lit images, so equal shininess gives equally tight highlights on both.
  // It must not exceed 1.
  PimShader_setUniform_PimReal(shader, "specularPower", 1. / (1.0001 - shininess));
  return shader;
}

// Draws one colour, multiplied by the mesh's vertex colours where it has them.
PimShader PimShader_makeUnlitColorShader(PimColor color) {
  PimShader shader = PimShader_make("Color Shader (Unlit)");
  addPointAndLineSlots(shader, feedingStage(true, false), unlitColorFragment);
  addTriangleSlot(shader, unlitColorVertexStage, unlitColorFragment);
  PimShader_setUniform_PimColor(shader, "color", color);
  return shader;
}

PimShader PimShader_makeUnlitCircleShader(PimColor color, PimReal sharpness) {
  PimShader shader = PimShader_make("Circle Shader");
  addPointAndLineSlots(shader, feedingStage(true, false), circleFragment);
  addTriangleSlot(shader, nullptr, circleFragment);
  // At full sharpness the circle fills the middle half of the square, from .25 to .75, and the
  // rest is room for the soft edge.
  shader->objectScale = 0.5;
  PimShader_setUniform_PimColor(shader, "color", color);
  // Clamped because the fragment's smoothstep needs sharpness / 2 to be no greater than 1 -
  // sharpness / 2.
  PimShader_setUniform_PimReal(shader, "sharpness", clamp01(sharpness));
  return shader;
}

PimShader PimShader_makeUnlitCheckmarkShader(PimColor color, PimColor lineColor, float thickness) {
  PimShader shader = PimShader_make("Checkmark Shader");
  addTriangleSlot(shader, nullptr, checkmarkFragment);
  PimShader_setUniform_PimColor(shader, "color", color);
  PimShader_setUniform_PimColor(shader, "lineColor", lineColor);
  // Measured in texture coordinates, so the border grows with the mesh. It is passed on unclamped.
  PimShader_setUniform_PimReal(shader, "thickness", thickness);
  return shader;
}

PimShader PimShader_makeUnlitRoundedRectangleShader(PimColor color, PimReal sharpness, PimReal roundness,
                                                    PimReal aspect) {
  PimShader shader = PimShader_make("Rounded Rectangle Shader");
  addTriangleSlot(shader, nullptr, roundedRectangleFragment());
  // The shape spans .25 to .75 of the mesh, half its width and height; the margin holds the soft
  // edge.
  shader->objectScale = 0.5;
  PimShader_setUniform_PimColor(shader, "color", color);
  PimShader_setUniform_PimReal(shader, "sharpness", clamp01(sharpness));
  PimShader_setUniform_PimReal(shader, "roundness", clamp01(roundness));
  // Width divided by height: the shape multiplies horizontal distances by it to measure them in
  // heights, which keeps the corners round. It also divides by it, so it must not be zero.
  PimShader_setUniform_PimReal(shader, "aspect", aspect);
  return shader;
}

PimShader PimShader_makeUnlitRoundedRectangleTrackShader(PimColor backgroundColor, PimColor activeColor,
                                                         PimReal sharpness, PimReal roundness, PimReal aspect,
                                                         PimBoolean isHorizontal, PimReal progress) {
  PimShader shader = PimShader_make("Rounded Rectangle Track Shader");
  addTriangleSlot(shader, nullptr, roundedRectangleTrackFragment());
  // The same half-sized shape as the plain rounded rectangle, which is why the fragment measures
  // progress from .25 to .75.
  shader->objectScale = 0.5;
  PimShader_setUniform_PimColor(shader, "backgroundColor", backgroundColor);
  PimShader_setUniform_PimColor(shader, "activeColor", activeColor);
  PimShader_setUniform_PimReal(shader, "sharpness", clamp01(sharpness));
  PimShader_setUniform_PimReal(shader, "roundness", clamp01(roundness));
  PimShader_setUniform_PimReal(shader, "aspect", aspect);
  PimShader_setUniform_PimBoolean(shader, "isHorizontal", isHorizontal);
  // Not clamped, but the fragment compares it with a value between 0 and 1, so below 0 nothing is
  // active and above 1 the whole track is.
  PimShader_setUniform_PimReal(shader, "progress", progress);
  return shader;
}

// Sets no uniforms. PimShader_setLinearGradientShaderValues has to supply the strip, its counts
// and the geometry before the first draw.
PimShader PimShader_makeLinearGradientShader(void) {
  PimShader shader = PimShader_make("Linear Gradient Shader");
  addTriangleSlot(shader, nullptr, linearGradientFragment());
  return shader;
}

void PimShader_setLinearGradientShaderValues(PimShader shader, PimList_PimColor colors, PimPoint2d start,
                                             PimPoint2d end, PimReal aspect, PimReal noiseAmount) {
  PimShader_setGradientStrip(shader, colors);
  // Points arrive on a scale of -1 to 1 and the fragment works from 0 to 1: -1 becomes 0, 0
  // becomes .5 and .5 becomes .75.
  PimShader_setUniform_PimPoint2d(shader, "start", pointOf((start.x + 1.) * 0.5, (start.y + 1.) * 0.5));
  PimShader_setUniform_PimPoint2d(shader, "end", pointOf((end.x + 1.) * 0.5, (end.y + 1.) * 0.5));
  // The fragment multiplies vertical offsets by this: at an aspect of 2, an offset of .25 counts
  // as .125. The aspect must not be zero.
  PimShader_setUniform_PimReal(shader, "aspect", 1. / aspect);
  // A tenth of the given amount, so .5 becomes .05. Negative amounts count as none.
  PimShader_setUniform_PimReal(shader, "noiseAmount", std::max(0., noiseAmount / 10.));
}

// As with the linear shader, the values are set separately, here by
// PimShader_setRadialGradientShaderValues, and can be changed without building the shader again.
PimShader PimShader_makeRadialGradientShader(void) {
  PimShader shader = PimShader_make("Radial Gradient Shader");
  addTriangleSlot(shader, nullptr, radialGradientFragment());
  return shader;
}

void PimShader_setRadialGradientShaderValues(PimShader shader, PimList_PimColor colors, PimPoint2d center,
                                             PimReal radius, PimReal width, PimReal height, PimReal noiseAmount) {
  PimShader_setGradientStrip(shader, colors);
  PimShader_setUniform_PimPoint2d(shader, "center", pointOf((center.x + 1.) * 0.5, (center.y + 1.) * 0.5));
  // Halved because the range from -1 to 1 is twice as long as the texture's 0 to 1: a radius of 1
  // becomes .5.
  PimShader_setUniform_PimReal(shader, "radius", radius > 0 ? radius * 0.5 : 0.);
  // Measures vertical distances in widths: a surface 200 wide and 100 high gives (1, .5), so the
  // rings look round on it.
  PimShader_setUniform_PimPoint2d(shader, "scale", pointOf(1., height / double(float(width))));
  PimShader_setUniform_PimReal(shader, "noiseAmount", std::max(0., noiseAmount / 10.));
}

PimShader PimShader_makeFrostedGlassShader(void) {
  PimShader shader = PimShader_make("Frosted Glass Shader");
  // Points and lines get the fragment without the vertex colour tint, triangles the one with it.
  addPointAndLineSlots(shader, feedingStage(false, false), frostedGlassFragment(false));
  addTriangleSlot(shader, nullptr, frostedGlassFragment(true));
  // The result mixes in what is already drawn behind it, so the shader is marked as transparent.
  PimShader_setTransparent(shader, true);
  return shader;
}

void PimShader_setFrostedGlassShaderValues(PimShader shader, PimColor color, PimReal brightness,
                                           PimPoint2d noisePosition, PimReal noiseTime, PimReal noiseAmount,
                                           PimReal noiseScale, PimReal chromaticAberration, PimInteger levels,
                                           PimInteger iterations, PimReal roughness, PimReal spacing,
                                           float aspectRatio) {
  // Brightness scales the colour and leaves alpha alone. The four floats reach the vec4 in the
  // same way as a PimColor would.
  PimShader_setUniform_PimPoint4d(shader, "color",
                                  PimPoint4d{float(color.r * brightness), float(color.g * brightness),
                                             float(color.b * brightness), color.a});
  // The fragment divides the whole vertical term by aspectRatio, so multiplying here cancels that
  // and the position keeps its meaning at every shape.
  PimShader_setUniform_PimPoint2d(shader, "noisePosition",
                                  pointOf((noisePosition.x + 1.) * 0.5, (noisePosition.y + 1.) * 0.5 * aspectRatio));
  PimShader_setUniform_PimReal(shader, "noiseTime", noiseTime);
  PimShader_setUniform_PimReal(shader, "noiseAmount", std::max(0., noiseAmount / 10.));
  // Turned over so that larger values give coarser noise: 4 becomes .25. A scale of 0 gives a
  // large finite number instead of an infinity.
  PimShader_setUniform_PimReal(shader, "noiseScale", 1. / awayFromZero(noiseScale));
  // At the limit of 2 the red offset is scaled by 1 - 2/3 = 1/3, still in the same direction as
  // green's.
  PimShader_setUniform_PimReal(shader, "chromaticAberration", std::clamp(chromaticAberration, 0., 2.));
  // The fragment divides by this count, so zero and negative counts become one.
  PimShader_setUniform_PimInteger(shader, "iterations", iterations > 0 ? iterations : 1);
  // With no levels the noise sum would be zero and the glass would bend nothing, so at least one
  // is used.
  PimShader_setUniform_PimInteger(shader, "levels", levels > 0 ? levels : 1);
  PimShader_setUniform_PimReal(shader, "roughness", roughness);
  PimShader_setUniform_PimReal(shader, "spacing", spacing);
}

PimShader PimShader_makeDefaultShader(void) {
  // The language runs this initialiser once, even when several threads make the first call, and
  // each caller then gets the same shader.
  static PimShader shader = [] {
    auto *s = new PimShader_struct;
    s->name = PimText_make("Default Shader (Checkerboard)");
    // Every caller shares this one object, so it is registered as a singleton instead of being
    // counted like the shaders from PimShader_make.
    PimRegisterSingleton(s);
    PimRetain(s->name);  // never released: the shader lives for the process
    const std::string feeding = feedingStage(true, false), fragment = checkerboardFragment(false);
    // Points and lines use the version without darkening, since their squares and bands are turned
    // to the screen and have no back to show.
    addPointAndLineSlots(s, feeding, fragment);
    addTriangleSlot(s, nullptr, checkerboardFragment(true));
    return s;
  }();
  return shader;
}

// Converts a plain colour to a lit shader with a white highlight; shininess .9 gives a specular
// power of about 10.
PimShader PimShader_make_PimColor(PimColor color) {
  return PimShader_makeLitColorShader(color, PimColor{1, 1, 1, 1}, 0.9);
}

// The image counterpart, fully opaque and with the same highlight. A null image gives a null
// shader, as the lit maker refuses it.
PimShader PimShader_make_PimImage(PimImage image) {
  return PimShader_makeLitImageShader(image, 1, PimColor{1, 1, 1, 1}, 0.9);
}

// Renders the colours into an image one texel high and sets it with both counts. The three
// uniforms belong together: the gradient fragments use the counts to find colours and texel
// centres, so setting one alone would shift the gradient.
void PimShader_setGradientStrip(PimShader shader, PimList_PimColor colors) {
  const uint64_t n = PimListGetCount_PimColor(colors);
  const PimColor *c = PimListGetData_PimColor(colors);
  PimImage strip = nullptr;
  uint64_t width = 0;
  if (n) {
    // Sixteen texels for each gap between colours and one for the last colour: three colours give
    // 33, with the colours themselves at texels 0, 16 and 32.
    width = 16 * (n - 1) + 1;
    // When no colour is transparent, the alpha byte is left out and the format below changes to
    // match.
    const bool opaque = PimColor_areAllOpaque(colors);
    const int bytesPerTexel = opaque ? 3 : 4;
    auto *bytes = static_cast<uint8_t *>(std::malloc(width * bytesPerTexel));
    // Truncates instead of rounding, so .5 gives 127 and 1 gives 255. Clamping before the
    // narrowing keeps colours outside 0 to 1 from wrapping round.
    auto byteOf = [](double v) { return uint8_t(std::clamp(int(v * 255), 0, 255)); };
    for (uint64_t texel = 0; texel < width; ++texel) {
      // k is the colour to the left and e the steps beyond it: texel 20 gives k = 1, e = 4 and t =
      // .25. The final texel of three colours, 32, gives k = 2 and e = 0, so the last colour is
      // met exactly.
      const uint64_t k = std::min(texel / 16, n - 1), e = texel - 16 * k;
      // The last colour has no neighbour to the right and is paired with itself, which keeps the
      // index inside the list.
      const PimColor c1 = c[k], c2 = c[std::min(k + 1, n - 1)];
      const double t = double(e) * 0.0625;
      const double alpha = (1 - t) * c1.a + t * c2.a;
      // Alpha is zero between two fully transparent colours; dividing by a tiny number then gives
      // 0 instead of an undefined value.
      const double divisor = awayFromZero(alpha);
      // Colours are weighted by their alpha, so a transparent one doesn't bleed into its
      // neighbour: halfway from opaque red to clear blue gives alpha .5, red .5 and blue 0. The
      // final factor leaves the result premultiplied.
      auto channel = [&](float a, float b) { return ((1 - t) * a * c1.a + t * b * c2.a) / divisor * alpha; };
      uint8_t *out = bytes + texel * bytesPerTexel;
      // Blue goes first, to match the GL_BGR and GL_BGRA formats named below.
      out[0] = byteOf(channel(c1.b, c2.b));
      out[1] = byteOf(channel(c1.g, c2.g));
      out[2] = byteOf(channel(c1.r, c2.r));
      if (!opaque) out[3] = byteOf(alpha);
    }
    // The buffer comes from malloc, so the callback handed over with it has to use free and not
    // delete.
    strip = PimImage_makeFromBuffer(bytes, opaque ? GL_BGR : GL_BGRA, width, 1, PimImageColorDepth_8,
                                    [](void *p) { std::free(p); });
  }
  // An empty list arrives here with a null image and a width of 0, as no buffer is made for it.
  PimShader_setUniform_PimImage(shader, "gradientStrip", strip);
  PimShader_setUniform_PimReal(shader, "inputColorCount", double(n));
  PimShader_setUniform_PimReal(shader, "stripColorCount", double(width));
}
