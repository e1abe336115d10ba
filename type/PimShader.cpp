/*
 * Keeps shader records, each holding GLSL sources and named uniform values, and turns the sources
 * into linked programs when they are first needed. A record has a slot each for triangles, lines
 * and points, and PimShader_getSlot picks one from the mesh's assembly method. PimShader_addSource
 * clears a slot's program when a source changes; PimShader_ensureUploaded then rewrites image
 * macros, expands includes, compiles the stages and links them. The texture targets of the images
 * set as uniforms shape the generated code, so a new image can force another compile. The record's
 * lock guards slots and uniforms, but PimShader_ensureUploaded and PimShader_replaceImageMacros
 * don't take it: their caller must hold it.
 */
#include "type/PimShader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "type/PimShaderShaders.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimColor.h"

const char *PimShader__moduleDetails =
    "{ \"title\" : \"Graphics Shader\", \"description\" : \"A graphics shader program, specifying how to render a "
    "3D object.\", \"keywords\" : [ \"shader\", \"glsl\", \"material\", \"texture\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimColor\", \"PimImage\", \"PimMesh\", \"PimText\", \"PimList_PimColor\", "
    "\"PimGlContext\", \"PimGlPool\" ] }";

namespace {

// Returns a text that already carries a reference for the record that stores it, to be matched by
// a PimRelease when the field is replaced or freed.
PimText retainedText(const char *text) {
  PimText t = PimText_make(text);
  PimRetain(t);
  return t;
}

// Uniform values that live on the heap: images, lists and matrix blocks.
bool isReferenceType(const char *type) {
  return !std::strcmp(type, "PimImage") || !std::strncmp(type, "PimList_", 8) || !std::strcmp(type, "mat2") ||
         !std::strcmp(type, "mat3") || !std::strcmp(type, "mat4");
}

// Holds the record's lock until the end of the scope, so early returns unlock too. The shader must
// not be null and must outlive this object.
struct Lock {
  explicit Lock(PimShader s) : shader(s) { shader->lock.wait(); }
  ~Lock() { shader->lock.signal(); }
  PimShader shader;
};

// Releases the source texts. The GL names in the slot are plain numbers and aren't touched, since
// the pool keeps the programs.
void freeSlot(PimShaderProgramSlot &slot) {
  PimRelease(slot.vertexSource);
  PimRelease(slot.geometrySource);
  PimRelease(slot.fragmentSource);
}

// Stores a value under the name, replacing an existing record's type and value in place. A new
// reference is retained before the old one goes, so setting what a uniform already holds is safe.
void setUniform(PimShader shader, const char *name, const char *type, decltype(PimShaderUniform::value) value) {
  if (!shader || !name) {
    PIM_LOG("Error: Can't set uniform '%s' of %s.", name ? name : "(null)", shader ? "a shader" : "no shader");
    return;
  }
  const bool reference = isReferenceType(type);
  Lock lock(shader);
  if (reference) PimRetain(value.reference);
  for (PimShaderUniform &uniform : shader->uniforms) {
    if (std::strcmp(uniform.name, name)) continue;
    // Asks about the old type, not the new one, because a uniform may change from an image to a
    // number or back.
    if (isReferenceType(uniform.type)) PimRelease(uniform.value.reference);
    PimRelease(uniform.type);
    uniform.type = retainedText(type);
    // compiledTextureTarget is left alone here, so that PimShader_ensureUploaded can compare a new
    // image with the target the program was compiled for.
    uniform.value = value;
    return;
  }
  shader->uniforms.push_back(PimShaderUniform{retainedText(name), retainedText(type), value, 0});
}

// The const is cast away because the value's pointer member isn't const, not in order to write
// through it.
decltype(PimShaderUniform::value) valueOf(const void *reference) {
  decltype(PimShaderUniform::value) v{};
  v.reference = const_cast<void *>(reference);
  return v;
}

// Unused components are passed as 0, so a 2D point is stored as x, y, 0, 0.
decltype(PimShaderUniform::value) floatsOf(float a, float b, float c, float d) {
  decltype(PimShaderUniform::value) v{};
  v.floats[0] = a, v.floats[1] = b, v.floats[2] = c, v.floats[3] = d;
  return v;
}

// The matrix is copied, so the caller's array needn't outlive the call. A null matrix is logged
// and leaves an existing uniform as it was.
void setMatrix(PimShader shader, const char *name, const char *type, const float *matrix, std::size_t count) {
  if (!matrix) {
    PIM_LOG("Error: No matrix for uniform '%s'.", name ? name : "(null)");
    return;
  }
  auto *block = static_cast<float *>(std::malloc(count * sizeof(float)));
  std::memcpy(block, matrix, count * sizeof(float));
  // The block must be registered before setUniform retains it; std::free is then what disposes of
  // it when its references are gone.
  PimRegister(block, std::free);
  setUniform(shader, name, type, valueOf(block));
}

// Multiplies the color by its alpha and keeps the alpha: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0,
// 0.5).
PimColor premultiplied(PimColor c) { return PimColor{c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

bool isIdentifierCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Expands one stage on its own by building a PimShaderFile whose other two sources are empty. The
// stage number is used as an index, so the PimShaderFile values must run from 0 to 2 in the order
// vertex, geometry, fragment.
std::string expandIncludes(const std::string &source, int stage, PimShaderIssues *issues) {
  PimShader_registerIncludes();
  std::string sources[3];
  sources[stage] = source;
  PimShaderFile file("", sources[0], sources[1], sources[2]);
  switch (stage) {
    case PimShaderFile::Vertex: return file.expandedVertexSource(issues);
    case PimShaderFile::Geometry: return file.expandedGeometrySource(issues);
    default: return file.expandedFragmentSource(issues);
  }
}

uint32_t compileStage(PimShader shader, PimGlContextRef context, uint32_t glStage, int stage, PimText source,
                      PimShaderIssues *issues) {
  // Macros are replaced before includes are expanded, so this step sees the shader's own text and
  // not that of the files it includes.
  std::string rewritten = PimShader_replaceImageMacros(shader, source, stage, issues);
  std::string expanded = expandIncludes(rewritten, stage, issues);
  // Mesa offers geometry stages from GLSL 1.50 on; its compatibility profile keeps the rest of 1.20.
  if (stage == PimShaderFile::Geometry && expanded.rfind("#version 120", 0) == 0)
    expanded.replace(0, 12, "#version 150 compatibility");
  // Returns 0 when the stage doesn't compile, which PimShader_ensureUploaded takes as a failure.
  return PimGlShader_use(context, glStage, expanded.c_str(), issues);
}

}  // namespace

// --- making and sources ---

void PimShader_free(void *record) {
  auto *shader = static_cast<PimShader>(record);
  PimRelease(shader->name);
  freeSlot(shader->pointProgram);
  freeSlot(shader->lineProgram);
  freeSlot(shader->triangleProgram);
  for (PimShaderUniform &uniform : shader->uniforms) {
    PimRelease(uniform.name);
    // Needs uniform.type to tell whether there is a reference to release, so the type text has to
    // be released after this.
    if (isReferenceType(uniform.type)) PimRelease(uniform.value.reference);
    PimRelease(uniform.type);
  }
  PimRelease(shader->colorBuffer);
  PimRelease(shader->depthBuffer);
  delete shader;
}

PimShader PimShader_make(const char *name) {
  auto *shader = new PimShader_struct;
  shader->name = retainedText(name);
  // PimShader_free also identifies the record as a shader: PimShader_makeFromJson looks for it to
  // check a pointer.
  PimRegister(shader, PimShader_free);
  return shader;
}

// Strips and fans share the slot of individual triangles, and line strips that of individual
// lines. Other methods fall to points. The pointer leads into the record, so use it while the lock
// is held.
PimShaderProgramSlot *PimShader_getSlot(PimShader shader, PimMesh_ElementAssemblyMethod mode) {
  switch (mode) {
    case PimMesh_IndividualTriangles: case PimMesh_TriangleStrip: case PimMesh_TriangleFan:
      return &shader->triangleProgram;
    case PimMesh_IndividualLines: case PimMesh_LineStrip:
      return &shader->lineProgram;
    default:
      return &shader->pointProgram;
  }
}

void PimShader_addSource(PimShader shader, PimMesh_ElementAssemblyMethod mode, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource) {
  if (!shader) return;
  Lock lock(shader);
  PimShaderProgramSlot &slot = *PimShader_getSlot(shader, mode);
  bool changed = false;
  auto store = [&changed](PimText &field, const char *text) {
    // Text that is already stored counts as unchanged, so setting the same sources again keeps the
    // linked program.
    if (field && !std::strcmp(field, text)) return;
    changed = true;
    PimText previous = field;
    // The new text is made before the old one is released, because the argument may point into the
    // text being replaced.
    field = retainedText(text);
    PimRelease(previous);
  };
  // A vertex source is needed to compile, so a missing one is filled in with a default. The one
  // with vertex colors is chosen when the fragment source mentions fragmentVertexColor, which
  // something has to supply.
  if (vertexSource && *vertexSource)
    store(slot.vertexSource, vertexSource);
  else {
    const bool vertexColors = fragmentSource && std::strstr(fragmentSource, "fragmentVertexColor");
    store(slot.vertexSource, vertexColors ? PimShaderShaders_defaultVertexColorVertexSource
                                          : PimShaderShaders_defaultVertexSource);
  }
  // A null or empty geometry or fragment source leaves what the slot already has; it doesn't
  // remove it.
  if (geometrySource && *geometrySource) store(slot.geometrySource, geometrySource);
  if (fragmentSource && *fragmentSource) store(slot.fragmentSource, fragmentSource);
  // Changed sources make a new program at the next use. The pool keeps the one they made before,
  // so going back to earlier sources finds their program again.
  if (changed) {
    slot.program = {};
    // Clearing the mark gives a slot whose earlier sources failed another try.
    slot.compileAttempted = 0;
  }
}

PimShader PimShader_makeFromFile(const PimShaderFile &shaderFile) {
  // The file may include the built-in include files, which must be known before it is expanded.
  PimShader_registerIncludes();
  PimShader shader = PimShader_make(shaderFile.name().c_str());
  std::string vertex = shaderFile.expandedVertexSource(), geometry = shaderFile.expandedGeometrySource(),
              fragment = shaderFile.expandedFragmentSource();
  // Fills the triangle slot alone. Lines and points have no vertex source until they get their own
  // PimShader_addSource call, and until then uploading them returns false.
  PimShader_addSource(shader, PimMesh_IndividualTriangles, vertex.c_str(), geometry.c_str(), fragment.c_str());
  return shader;
}

// The count is read when a program is linked. A slot that already has its program keeps it, so set
// this before the first upload.
void PimShader_setExpectedOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode, int count) {
  if (!shader) return;
  Lock lock(shader);
  PimShader_getSlot(shader, mode)->expectedOutputPrimitiveCount = count;
}

int PimShader_getExpectedOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode) {
  if (!shader) return 0;
  Lock lock(shader);
  return PimShader_getSlot(shader, mode)->expectedOutputPrimitiveCount;
}

void PimShader_setMayChangeOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode, bool may) {
  if (!shader) return;
  Lock lock(shader);
  PimShader_getSlot(shader, mode)->mayChangeOutputPrimitiveCount = may;
}

bool PimShader_getMayChangeOutputPrimitiveCount(PimShader shader, PimMesh_ElementAssemblyMethod mode) {
  if (!shader) return false;
  Lock lock(shader);
  return PimShader_getSlot(shader, mode)->mayChangeOutputPrimitiveCount;
}

void PimShader_setTransparent(PimShader shader, bool transparent) {
  if (shader) shader->isTransparent = transparent;
}

// --- compiling and querying ---

bool PimShader_ensureUploaded(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                              PimShaderIssues *issues) {
  // The caller holds the lock and has checked that shader isn't null. With a program in place and
  // no image of a different target, the call ends after one pass over the uniforms and compiles
  // nothing.
  PimShaderProgramSlot &slot = *PimShader_getSlot(shader, mode);
  bool retargeted = false;
  if (slot.program.programName) {
    for (const PimShaderUniform &uniform : shader->uniforms) {
      // A compiledTextureTarget of 0 means that no compile has looked at this image, so there is
      // nothing to compare.
      if (std::strcmp(uniform.type, "PimImage") || !uniform.value.reference || !uniform.compiledTextureTarget) continue;
      auto *image = static_cast<PimImage>(uniform.value.reference);
      // The target is built into the code: a program made for a GL_TEXTURE_2D image declares a
      // sampler2D, while a rectangle image needs a sampler2DRect, so it must be compiled again.
      if (image->textureTarget != uniform.compiledTextureTarget) retargeted = true;
    }
    if (!retargeted) return true;
  }
  // A failed compile is not repeated at each draw; it takes changed sources or an image with
  // another target to try again.
  if (!slot.vertexSource || (slot.compileAttempted && !retargeted)) return false;
  slot.compileAttempted = 1;

  // Into locals first: a retargeted slot keeps its earlier program until a new one links.
  uint32_t vertex = compileStage(shader, context, GL_VERTEX_SHADER, PimShaderFile::Vertex, slot.vertexSource, issues);
  if (!vertex) return false;
  // Geometry and fragment stages are optional, and 0 tells PimGlProgram_use that there is none. A
  // stage that has source but fails to compile ends the upload instead.
  uint32_t geometry = 0, fragment = 0;
  if (!PimText_isEmpty(slot.geometrySource)) {
    geometry = compileStage(shader, context, GL_GEOMETRY_SHADER_EXT, PimShaderFile::Geometry, slot.geometrySource,
                            issues);
    if (!geometry) return false;
  }
  if (!PimText_isEmpty(slot.fragmentSource)) {
    fragment = compileStage(shader, context, GL_FRAGMENT_SHADER, PimShaderFile::Fragment, slot.fragmentSource, issues);
    if (!fragment) return false;
  }
  PimGlProgram program = PimGlProgram_use(context, shader->name, vertex, geometry, fragment, mode,
                                          slot.expectedOutputPrimitiveCount, issues);
  if (!program.programName) return false;
  // The slot is updated after linking has succeeded, so its stages and its program belong
  // together.
  slot.vertexShader = vertex, slot.geometryShader = geometry, slot.fragmentShader = fragment;
  slot.program = program;
  return true;
}

bool PimShader_upload(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                      PimShaderIssues *issues) {
  if (!shader) return false;
  Lock lock(shader);
  return PimShader_ensureUploaded(shader, mode, context, issues);
}

// Uploads the program first if needed, since locations exist only in a linked one. An attribute
// that the program doesn't use gets -1, as glGetAttribLocation reports it. On failure the outputs
// are left untouched, and null outputs are skipped.
bool PimShader_getAttributeLocations(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                                     int *position, int *normal, int *textureCoordinate, int *vertexColor) {
  if (!shader) return false;
  Lock lock(shader);
  if (!PimShader_ensureUploaded(shader, mode, context, nullptr)) return false;
  GLuint program = PimShader_getSlot(shader, mode)->program.programName;
  if (position) *position = glGetAttribLocation(program, "position");
  if (normal) *normal = glGetAttribLocation(program, "normal");
  if (textureCoordinate) *textureCoordinate = glGetAttribLocation(program, "textureCoordinate");
  if (vertexColor) *vertexColor = glGetAttribLocation(program, "vertexColor");
  return true;
}

bool PimShader_isTransformFeedback(PimShader shader) {
  if (!shader) return false;
  Lock lock(shader);
  // Judged by the compiled fragment stages, not by the sources, so ask after the upload.
  return !shader->pointProgram.fragmentShader && !shader->lineProgram.fragmentShader &&
         !shader->triangleProgram.fragmentShader;
}

// Answers from flags and uniform values without looking at the shader's code or at pixels. Finding
// one possibly see-through value is enough for false; a null shader counts as opaque.
bool PimShader_isOpaque(PimShader shader) {
  if (!shader) return true;
  if (shader->isTransparent || shader->useAlphaAsCoverage) return false;
  Lock lock(shader);
  for (const PimShaderUniform &uniform : shader->uniforms) {
    if (!std::strcmp(uniform.type, "PimColor")) {
      if (!(uniform.value.floats[3] >= 1)) return false;  // NaN counts as see-through
    } else if (!std::strcmp(uniform.type, "PimList_PimColor")) {
      if (!PimColor_areAllOpaque(static_cast<PimList_PimColor>(uniform.value.reference))) return false;
    } else if (!std::strcmp(uniform.type, "PimReal")) {
      if (!std::strcmp(uniform.name, "alpha") && uniform.value.real < 1) return false;
    } else if (!std::strcmp(uniform.type, "PimImage")) {
      auto *image = static_cast<PimImage>(uniform.value.reference);
      // Goes by the format: an image with an alpha channel counts as see-through even if its
      // pixels are all solid.
      if (image && PimGlTexture_formatHasAlphaChannel(image->internalFormat)) return false;
    }
  }
  return true;
}

// Compares pointers, so it relies on PimShader_makeDefaultShader handing out the same shader at
// each call.
bool PimShader_isPopulated(PimShader shader) { return shader && shader != PimShader_makeDefaultShader(); }

// --- uniforms ---

void PimShader_setUniform_PimImage(PimShader shader, const char *name, PimImage value) {
  setUniform(shader, name, "PimImage", valueOf(value));
}
void PimShader_setUniform_PimBoolean(PimShader shader, const char *name, PimBoolean value) {
  // Zeroed first, so the bytes this member doesn't cover are defined when the value is copied as a
  // whole.
  decltype(PimShaderUniform::value) v{};
  v.boolean = value;
  setUniform(shader, name, "PimBoolean", v);
}
void PimShader_setUniform_PimInteger(PimShader shader, const char *name, PimInteger value) {
  decltype(PimShaderUniform::value) v{};
  v.integer = value;
  setUniform(shader, name, "PimInteger", v);
}
void PimShader_setUniform_PimReal(PimShader shader, const char *name, PimReal value) {
  decltype(PimShaderUniform::value) v{};
  v.real = value;
  setUniform(shader, name, "PimReal", v);
}
void PimShader_setUniform_PimPoint2d(PimShader shader, const char *name, PimPoint2d value) {
  setUniform(shader, name, "PimPoint2d", floatsOf(value.x, value.y, 0, 0));
}
void PimShader_setUniform_PimPoint3d(PimShader shader, const char *name, PimPoint3d value) {
  setUniform(shader, name, "PimPoint3d", floatsOf(value.x, value.y, value.z, 0));
}
void PimShader_setUniform_PimPoint4d(PimShader shader, const char *name, PimPoint4d value) {
  setUniform(shader, name, "PimPoint4d", floatsOf(value.x, value.y, value.z, value.w));
}
void PimShader_setUniform_PimColor(PimShader shader, const char *name, PimColor value) {
  // Stored premultiplied, so reading the uniform back gives different components from those set.
  // The alpha is unchanged, which PimShader_isOpaque relies on.
  PimColor c = premultiplied(value);
  setUniform(shader, name, "PimColor", floatsOf(c.r, c.g, c.b, c.a));
}
void PimShader_setUniform_PimList_PimBoolean(PimShader shader, const char *name, PimList_PimBoolean value) {
  setUniform(shader, name, "PimList_PimBoolean", valueOf(value));
}
void PimShader_setUniform_PimList_PimInteger(PimShader shader, const char *name, PimList_PimInteger value) {
  setUniform(shader, name, "PimList_PimInteger", valueOf(value));
}
void PimShader_setUniform_PimList_PimReal(PimShader shader, const char *name, PimList_PimReal value) {
  setUniform(shader, name, "PimList_PimReal", valueOf(value));
}
void PimShader_setUniform_PimList_PimPoint2d(PimShader shader, const char *name, PimList_PimPoint2d value) {
  setUniform(shader, name, "PimList_PimPoint2d", valueOf(value));
}
void PimShader_setUniform_PimList_PimPoint3d(PimShader shader, const char *name, PimList_PimPoint3d value) {
  setUniform(shader, name, "PimList_PimPoint3d", valueOf(value));
}
void PimShader_setUniform_PimList_PimPoint4d(PimShader shader, const char *name, PimList_PimPoint4d value) {
  setUniform(shader, name, "PimList_PimPoint4d", valueOf(value));
}
void PimShader_setUniform_PimList_PimColor(PimShader shader, const char *name, PimList_PimColor value) {
  // Works on a copy, because premultiplying in place would change the caller's list, and setting
  // that list twice would multiply it twice. Held keeps the copy alive until setUniform has taken
  // its own reference.
  pim::Held<PimList_PimColor> copy(PimListCopy_PimColor(value));
  const uint64_t count = PimListGetCount_PimColor(copy);
  PimColor *colors = PimListGetData_PimColor(copy);
  for (uint64_t i = 0; i < count; ++i) colors[i] = premultiplied(colors[i]);
  setUniform(shader, name, "PimList_PimColor", valueOf(copy));
}
void PimShader_setUniform_mat2(PimShader shader, const char *name, const float *value) {
  setMatrix(shader, name, "mat2", value, 4);
}
void PimShader_setUniform_mat3(PimShader shader, const char *name, const float *value) {
  setMatrix(shader, name, "mat3", value, 9);
}
void PimShader_setUniform_mat4(PimShader shader, const char *name, const float *value) {
  setMatrix(shader, name, "mat4", value, 16);
}

// Both name and type have to match, so a uniform of this name that holds something else gives
// null. The image comes without a reference of its own: retain it to keep it, since setting the
// uniform again releases it.
PimImage PimShader_getUniform_PimImage(PimShader shader, const char *name) {
  if (!shader || !name) return nullptr;
  Lock lock(shader);
  for (const PimShaderUniform &uniform : shader->uniforms)
    if (!std::strcmp(uniform.name, name) && !std::strcmp(uniform.type, "PimImage"))
      return static_cast<PimImage>(uniform.value.reference);
  return nullptr;
}

// First means the earliest added: replacing a value keeps its place in the list. Image uniforms
// set to null are passed over.
PimImage PimShader_getFirstImage(PimShader shader) {
  if (!shader) return nullptr;
  Lock lock(shader);
  for (const PimShaderUniform &uniform : shader->uniforms)
    if (!std::strcmp(uniform.type, "PimImage") && uniform.value.reference)
      return static_cast<PimImage>(uniform.value.reference);
  return nullptr;
}

// --- image macros ---

std::string PimShader_replaceImageMacros(PimShader shader, const std::string &source, int stage,
                                         PimShaderIssues *issues) {
  // Rewrites a copy of the source in three steps: sampling macros, then size and length macros,
  // then the declarations of the images that the first step met. The order matters, because the
  // first step finds out which sampler type each declaration needs.
  std::string s = source;
  std::map<std::string, uint32_t> targets;  // first entry for a name wins
  auto report = [&](const std::string &message) {
    if (issues)
      issues->addIssue(stage, PimShaderIssues::NoLine, message);
    else
      PIM_LOG("%s", message.c_str());
  };
  // Besides answering, this notes the image's target in the uniform, which is what
  // PimShader_ensureUploaded compares later. Anything but a rectangle, including an image that
  // isn't set, is sampled as 2D.
  auto targetOf = [&](const std::string &imageName) -> uint32_t {
    for (PimShaderUniform &uniform : shader->uniforms) {
      if (std::strcmp(uniform.type, "PimImage") || imageName != uniform.name || !uniform.value.reference) continue;
      auto *image = static_cast<PimImage>(uniform.value.reference);
      uniform.compiledTextureTarget = static_cast<uint32_t>(image->textureTarget);
      return image->textureTarget == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    }
    return GL_TEXTURE_2D;
  };

  // One sampling macro and what it turns into. end is the character that closes the first
  // argument: a comma if more arguments follow, a parenthesis if the image is the sole one.
  struct Pass {
    const char *macro;
    char end;
    bool companions;  // else the fragment coordinate
    const char *replacement2D, *replacementRect;
  };
  const Pass passes[] = {
      {"IMG_PIXEL", ',', true, "VVSAMPLER_2DBYPIXEL", "VVSAMPLER_2DRECTBYPIXEL"},
      {"IMG_NORM_PIXEL", ',', true, "VVSAMPLER_2DBYNORM", "VVSAMPLER_2DRECTBYNORM"},
      {"IMG_THIS_PIXEL", ')', false, "texture2D", "texture2DRect"},
      {"IMG_THIS_NORM_PIXEL", ')', false, "texture2D", "texture2DRect"},
  };
  for (const Pass &pass : passes) {
    const std::size_t macroLength = std::strlen(pass.macro);
    std::size_t at = 0;
    while ((at = s.find(pass.macro, at)) != std::string::npos) {
      // White space is allowed between the macro and its parenthesis.
      std::size_t open = s.find_first_not_of(" \t\r\n", at + macroLength);
      if (open == std::string::npos || s[open] != '(') {
        report(std::string("Syntax error in ") + pass.macro + ": expected '('.");
        at += macroLength;
        continue;
      }
      std::size_t end = s.find(pass.end, open + 1);
      if (end == std::string::npos) {  // no first argument's end: leave the call to the compiler
        at += macroLength;
        continue;
      }
      std::string imageName = s.substr(open + 1, end - open - 1);
      // For an image named tex, IMG_PIXEL(tex, p) becomes VVSAMPLER_2DBYPIXEL(tex, _tex_imgRect,
      // _tex_imgSize, _tex_flip, p), and IMG_THIS_PIXEL(tex) becomes texture2D(tex,
      // isf_FragNormCoord). The insertion comes before the macro's name is replaced, because end
      // was measured with the old name in place.
      s.insert(end, pass.companions ? ", _" + imageName + "_imgRect, _" + imageName + "_imgSize, _" + imageName + "_flip"
                                    : std::string(", isf_FragNormCoord"));
      uint32_t target = targetOf(imageName);
      const char *replacement = target == GL_TEXTURE_RECTANGLE ? pass.replacementRect : pass.replacement2D;
      s.replace(at, macroLength, replacement);
      targets.emplace(imageName, target);
    }
  }
  // Turns a whole call into a variable name: IMG_SIZE(tex) becomes _tex_imgSize. Here the
  // parenthesis must follow the macro directly, and the text between the parentheses is used
  // exactly as written.
  auto replaceCalls = [&](const char *macro, const char *suffix) {
    const std::string call = std::string(macro) + "(";
    std::size_t at = 0;
    while ((at = s.find(call, at)) != std::string::npos) {
      std::size_t close = s.find(')', at + call.size());
      if (close == std::string::npos) break;
      std::string name = s.substr(at + call.size(), close - at - call.size());
      std::string replacement = "_" + name + suffix;
      s.replace(at, close + 1 - at, replacement);
      // Continues behind the replacement, so the text just written isn't searched again.
      at += replacement.size();
    }
  };
  replaceCalls("IMG_SIZE", "_imgSize");
  replaceCalls("LIST_LENGTH", "_length");

  for (const auto &[imageName, target] : targets) {
    // The whole name: "//uniform PimImage a" must not match the declaration of "ab".
    const std::string declaration = "//uniform PimImage " + imageName;
    std::size_t at = 0;
    while ((at = s.find(declaration, at)) != std::string::npos) {
      std::size_t after = at + declaration.size();
      // Stops at a match that ends the name; otherwise the search goes on behind it.
      if (after >= s.size() || !isIdentifierCharacter(s[after])) break;
      at = after;
    }
    // Without a declaration there is nothing to turn into a sampler, so the image is reported and
    // the others are still handled.
    if (at == std::string::npos) {
      if (issues)
        issues->addIssue(stage, PimShaderIssues::NoLine, "Unknown image \"" + imageName + "\".");
      else
        PIM_LOG("Unknown image \"%s\".", imageName.c_str());
      continue;
    }
    // The declaration is a comment in the source. For a 2D image, //uniform PimImage tex becomes
    // uniform sampler2D tex, which is what makes the sampler exist for the compiler.
    s.replace(at, declaration.size(),
              (target == GL_TEXTURE_RECTANGLE ? "uniform sampler2DRect " : "uniform sampler2D ") + imageName);
  }
  return s;
}

// --- default, conversions, serial forms ---

PimShader PimShader_make_PimShader(PimShader shader) { return shader ? shader : PimShader_makeDefaultShader(); }

json_object *PimShader_getJson(PimShader shader) {
  if (!shader) return nullptr;
  json_object *js = json_object_new_object();
  // The address is the whole serial form, so it has meaning only inside this process and while the
  // shader lives.
  json_object_object_add(js, "pointer", json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(shader))));
  return js;
}

json_object *PimShader_getInterprocessJson(PimShader shader) { return PimShader_getJson(shader); }

PimShader PimShader_makeFromJson(json_object *js) {
  if (!js) return nullptr;
  json_object *pointer = nullptr;
  if (json_object_object_get_ex(js, "pointer", &pointer)) {
    auto *shader = reinterpret_cast<PimShader>(static_cast<intptr_t>(json_object_get_int64(pointer)));
    // The number could be stale or made up, so the heap is asked before the pointer is used.
    // Passing PimShader_free makes sure that the live object there is a shader and not something
    // else.
    if (PimHeap_isLive(shader, PimShader_free)) return shader;
  }
  return PimShader_makeDefaultShader();  // also for a pointer that isn't a live shader of this process
}

char *PimShader_getString(PimShader shader) { return pim::type::toString(PimShader_getJson(shader)); }
char *PimShader_getInterprocessString(PimShader shader) { return PimShader_getString(shader); }
PimShader PimShader_makeFromString(const char *text) { return pim::type::fromString(text, PimShader_makeFromJson); }

// Duplicated so that the caller can free it in both cases.
char *PimShader_getSummary(PimShader shader) { return strdup(shader ? shader->name : "No shader"); }

void PimShader_retain(PimShader shader) { PimRetain(shader); }
void PimShader_release(PimShader shader) { PimRelease(shader); }

// Maps x from -1 to 1 onto 0 to 1, and y likewise after dividing by the image's height-to-width
// ratio. For a 200 by 100 image the ratio is 0.5, so the corner (1, 0.5) becomes (1, 1). Without
// an image or a width, the ratio is taken as 1.
PimPoint2d PimShader_samplerCoordinatesFromPimCoordinates(PimPoint2d point, PimImage image) {
  double aspect = image && image->pixelsWide ? double(image->pixelsHigh) / double(image->pixelsWide) : 1.;
  return PimPoint2d{float(double(point.x) * 0.5 + 0.5), float(double(point.y) * 0.5 / aspect + 0.5)};
}

// The full width of 2 corresponds to 1 in sampler coordinates; a size has no offset to add.
PimReal PimShader_samplerSizeFromPimSize(PimReal size) { return size * 0.5; }

PimPoint2d PimShader_samplerRectCoordinatesFromNormalizedCoordinates(PimPoint2d point, uint64_t width,
                                                                     uint64_t height) {
  // Rectangle textures are addressed in pixels: (0.5, 0.25) in a 640 by 480 image is (320, 120).
  return PimPoint2d{float(point.x * double(width)), float(point.y * double(height))};
}
