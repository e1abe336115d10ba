#pragma once
// "A graphics shader program, specifying how to render a 3D object": GLSL sources for points,
// lines and triangles, named and typed uniform values, and a few flags the renderers read.
// Nothing compiles until a slot is first used in a GL block.
//
//   PimShader s = PimShader_make("Tint"); PimRetain(s);
//   PimShader_addSource(s, PimMesh_IndividualTriangles, nullptr, nullptr, fragmentSource);
//   PimShader_setUniform_PimColor(s, "color", c);
//   PimGlProgram p; if (PimShader_activate(s, mode, ctx, &p)) { draw(); PimShader_deactivate(s, mode, ctx); }

#include <json-c/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGlPool.h"
#include "type/PimBoolean.h"
#include "type/PimColor.h"
#include "type/PimImage.h"
#include "type/PimInteger.h"
#include "type/PimMesh.h"
#include "type/PimPoint2d.h"
#include "type/PimPoint3d.h"
#include "type/PimPoint4d.h"
#include "type/PimReal.h"
#include "type/PimText.h"

typedef struct PimList_PimBoolean_struct *PimList_PimBoolean;
typedef struct PimList_PimInteger_struct *PimList_PimInteger;
typedef struct PimList_PimReal_struct *PimList_PimReal;
typedef struct PimList_PimPoint2d_struct *PimList_PimPoint2d;
typedef struct PimList_PimPoint3d_struct *PimList_PimPoint3d;
typedef struct PimList_PimPoint4d_struct *PimList_PimPoint4d;
typedef struct PimList_PimColor_struct *PimList_PimColor;

struct PimShaderProgramSlot {
  PimText vertexSource = nullptr;
  uint32_t vertexShader = 0;
  PimText geometrySource = nullptr;
  uint32_t geometryShader = 0;
  int32_t expectedOutputPrimitiveCount = 1;
  bool mayChangeOutputPrimitiveCount = false;
  PimText fragmentSource = nullptr;
  uint32_t fragmentShader = 0;
  PimGlProgram program;
  uint64_t compileAttempted = 0;
};

struct PimShaderUniform {
  PimText name;
  PimText type;
  union {
    PimBoolean boolean;
    PimInteger integer;
    PimReal real;
    float floats[4];
    void *reference;  // image, list or matrix block, retained
  } value;
  uint32_t compiledTextureTarget;
};

struct PimShader_struct {
  PimText name = nullptr;
  PimShaderProgramSlot pointProgram, lineProgram, triangleProgram;
  std::vector<PimShaderUniform> uniforms;  // in the order first set
  float objectScale = 1;
  bool isTransparent = false;
  bool useAlphaAsCoverage = false;
  PimImage colorBuffer = nullptr;  // captured during an activation
  PimImage depthBuffer = nullptr;
  uint64_t activationCount = 0;
  double lastActivationTime = 0;
  dispatch::Semaphore lock{1};  // also held from a successful activation to its deactivation
};
typedef PimShader_struct *PimShader;

extern const char *PimShader__moduleDetails;

// --- making and sources ---

PimShader PimShader_make(const char *name);
void PimShader_free(void *shader);  // the deallocator

// An empty vertex source gives the built-in vertex stage (with vertex colours when the
// fragment source mentions "fragmentVertexColor"); empty geometry or fragment sources leave
// what the slot had. A slot whose sources change is compiled again at its next use.
void PimShader_addSource(PimShader shader, PimMesh_ElementAssemblyMethod mode, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource);
PimShader PimShader_makeFromFile(const PimShaderFile &shaderFile);

void PimShader_setExpectedOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode, int count);
int PimShader_getExpectedOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode);
void PimShader_setMayChangeOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode, bool may);
bool PimShader_getMayChangeOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode);
void PimShader_setTransparent(PimShader shader, bool transparent);

// The slot that draws the mode: points (and anything unknown), lines or triangles.
PimShaderProgramSlot *PimShader_getSlot(PimShader shader, PimMesh_ElementAssemblyMethod mode);

// --- compiling and querying (inside a PimGlContext_perform block) ---

bool PimShader_upload(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                      PimShaderIssues *issues);
bool PimShader_ensureUploaded(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                              PimShaderIssues *issues);  // the caller holds the lock
bool PimShader_getAttributeLocations(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                                     int *position, int *normal, int *textureCoordinate, int *vertexColor);
bool PimShader_isTransformFeedback(PimShader shader);
bool PimShader_isOpaque(PimShader shader);
bool PimShader_isPopulated(PimShader shader);

// --- activation (inside a PimGlContext_perform block) ---

// True with the shader's lock held and the slot's program in `program`; false with it released.
bool PimShader_activate(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                        PimGlProgram *program);
void PimShader_deactivate(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context);
// Forgets the context's current program, for callers that make programs current by other means.
void PimShader_resetContext(PimGlContextRef context);

// --- uniforms: set or replace by name ---

void PimShader_setUniform_PimImage(PimShader shader, const char *name, PimImage value);
void PimShader_setUniform_PimBoolean(PimShader shader, const char *name, PimBoolean value);
void PimShader_setUniform_PimInteger(PimShader shader, const char *name, PimInteger value);
void PimShader_setUniform_PimReal(PimShader shader, const char *name, PimReal value);
void PimShader_setUniform_PimPoint2d(PimShader shader, const char *name, PimPoint2d value);
void PimShader_setUniform_PimPoint3d(PimShader shader, const char *name, PimPoint3d value);
void PimShader_setUniform_PimPoint4d(PimShader shader, const char *name, PimPoint4d value);
void PimShader_setUniform_PimColor(PimShader shader, const char *name, PimColor value);  // stored premultiplied
void PimShader_setUniform_PimList_PimBoolean(PimShader shader, const char *name, PimList_PimBoolean value);
void PimShader_setUniform_PimList_PimInteger(PimShader shader, const char *name, PimList_PimInteger value);
void PimShader_setUniform_PimList_PimReal(PimShader shader, const char *name, PimList_PimReal value);
void PimShader_setUniform_PimList_PimPoint2d(PimShader shader, const char *name, PimList_PimPoint2d value);
void PimShader_setUniform_PimList_PimPoint3d(PimShader shader, const char *name, PimList_PimPoint3d value);
void PimShader_setUniform_PimList_PimPoint4d(PimShader shader, const char *name, PimList_PimPoint4d value);
void PimShader_setUniform_PimList_PimColor(PimShader shader, const char *name, PimList_PimColor value);  // a premultiplied copy
void PimShader_setUniform_mat2(PimShader shader, const char *name, const float *value);  // column-major
void PimShader_setUniform_mat3(PimShader shader, const char *name, const float *value);
void PimShader_setUniform_mat4(PimShader shader, const char *name, const float *value);

PimImage PimShader_getUniform_PimImage(PimShader shader, const char *name);  // unretained
PimImage PimShader_getFirstImage(PimShader shader);                          // unretained

// Rewrites the image macros of one stage's source (0 vertex, 1 geometry, 2 fragment) for the
// images the shader's uniforms hold; the caller holds the lock.
std::string PimShader_replaceImageMacros(PimShader shader, const std::string &source, int stage,
                                         PimShaderIssues *issues);

// --- default, conversions, serial forms ---

PimShader PimShader_makeDefaultShader(void);
PimShader PimShader_make_PimShader(PimShader shader);

// {"pointer": address}, meaningful only in this process; a pointer that isn't a live shader
// reads as the default shader.
json_object *PimShader_getJson(PimShader shader);
json_object *PimShader_getInterprocessJson(PimShader shader);
PimShader PimShader_makeFromJson(json_object *js);
char *PimShader_getString(PimShader shader);
char *PimShader_getInterprocessString(PimShader shader);
PimShader PimShader_makeFromString(const char *text);
char *PimShader_getSummary(PimShader shader);
void PimShader_retain(PimShader shader);
void PimShader_release(PimShader shader);

PimPoint2d PimShader_samplerCoordinatesFromPimCoordinates(PimPoint2d point, PimImage image);
PimReal PimShader_samplerSizeFromPimSize(PimReal size);
PimPoint2d PimShader_samplerRectCoordinatesFromNormalizedCoordinates(PimPoint2d point, uint64_t width,
                                                                     uint64_t height);

// --- built-in shaders (new, unheld; those that need an image give none without it) ---

PimShader PimShader_makeUnlitImageShader(PimImage image, PimReal alpha);
PimShader PimShader_makeUnlitAlphaPassthruImageShader(PimImage image, bool flip);
PimShader PimShader_makeGlTextureRectangleShader(PimImage image, PimReal alpha);
PimShader PimShader_makeGlTextureRectangleAlphaPassthruShader(PimImage image, bool flip);
PimShader PimShader_makeLitImageShader(PimImage image, PimReal alpha, PimColor highlightColor, PimReal shininess);
PimShader PimShader_makeLitImageDetailsShader(PimImage image, PimReal alpha, PimImage specularImage,
                                              PimImage normalImage);
PimShader PimShader_makeLitColorShader(PimColor diffuseColor, PimColor highlightColor, PimReal shininess);
PimShader PimShader_makeUnlitColorShader(PimColor color);
PimShader PimShader_makeUnlitCircleShader(PimColor color, PimReal sharpness);
PimShader PimShader_makeUnlitCheckmarkShader(PimColor color, PimColor lineColor, float thickness);
PimShader PimShader_makeUnlitRoundedRectangleShader(PimColor color, PimReal sharpness, PimReal roundness,
                                                    PimReal aspect);
PimShader PimShader_makeUnlitRoundedRectangleTrackShader(PimColor backgroundColor, PimColor activeColor,
                                                         PimReal sharpness, PimReal roundness, PimReal aspect,
                                                         PimBoolean isHorizontal, PimReal progress);
PimShader PimShader_makeLinearGradientShader(void);
void PimShader_setLinearGradientShaderValues(PimShader shader, PimList_PimColor colors, PimPoint2d start,
                                             PimPoint2d end, PimReal aspect, PimReal noiseAmount);
PimShader PimShader_makeRadialGradientShader(void);
void PimShader_setRadialGradientShaderValues(PimShader shader, PimList_PimColor colors, PimPoint2d center,
                                             PimReal radius, PimReal width, PimReal height, PimReal noiseAmount);
PimShader PimShader_makeFrostedGlassShader(void);
void PimShader_setFrostedGlassShaderValues(PimShader shader, PimColor color, PimReal brightness,
                                           PimPoint2d noisePosition, PimReal noiseTime, PimReal noiseAmount,
                                           PimReal noiseScale, PimReal chromaticAberration, PimInteger levels,
                                           PimInteger iterations, PimReal roughness, PimReal spacing,
                                           float aspectRatio);
PimShader PimShader_make_PimColor(PimColor color);
PimShader PimShader_make_PimImage(PimImage image);

// The colours as a premultiplied strip image in "gradientStrip", with "inputColorCount" and
// "stripColorCount"; no colours leave the uniform without an image.
void PimShader_setGradientStrip(PimShader shader, PimList_PimColor colors);

// Makes the GLSL include files of the built-in sources available to the pool (once).
void PimShader_registerIncludes(void);
