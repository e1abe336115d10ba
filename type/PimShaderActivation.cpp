// Making a shader's program current with every uniform uploaded, and undoing it; the
// per-context current program and the two noise textures.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "type/PimShader.h"
#include "type/PimTime.h"
#include "type/list/PimList_PimBoolean.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimPoint2d.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimPoint4d.h"
#include "type/list/PimList_PimReal.h"

namespace {

// Guards the look-up and update of the shared context-to-program map. Taken after a shader's
// lock, never before.
dispatch::Semaphore &contextSemaphore() {
  // A count of one makes this a mutex. The local static is built on the first call, so no start-up
  // order has to be arranged.
  static dispatch::Semaphore semaphore(1);
  return semaphore;
}

// Perlin's reference permutation.
const uint8_t permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The twelve edge directions of a cube, each with one zero component, then four of them again
// (entries 5, 7, 2 and 0) to fill sixteen places, so that a remainder by 16 indexes the table
// without a range check.
const int gradients3[16][3] = {{0, 1, 1},  {0, 1, -1},  {0, -1, 1}, {0, -1, -1}, {1, 0, 1},  {1, 0, -1},
                               {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0},  {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0},
                               {1, 0, -1}, {-1, 0, -1}, {0, -1, 1}, {0, 1, 1}};

// Maps -1, 0 and 1 to 0, 64 and 128, all within a byte. A shader that reads the texel has to undo
// both the scale and the offset to get the signed component back.
uint8_t gradientByte(int g) { return uint8_t(g * 64 + 64); }

// The 32 four-component vectors with one zero and +-1 elsewhere: by the zero's place, then by
// the other three signs as binary digits, + before -.
void gradient4(int index, int out[4]) {
  // The index must be 0 to 31. For 13 the zero's place is 1 and the sign digits are 101, which
  // gives (-1, 0, 1, -1).
  const int zero = index / 8, signs = index % 8;
  for (int c = 0, digit = 2; c < 4; ++c) {
    if (c == zero) {
      out[c] = 0;
      continue;
    }
    out[c] = (signs >> digit) & 1 ? -1 : 1;
    // The digit moves on after a signed component but not after the zero, so the three digits are
    // used once each whichever place the zero takes.
    --digit;
  }
}

// A 256x256 texture whose texel (row i, column j) is made from P[(P[i] + j) mod 256].
uint32_t makeNoiseTexture(PimGlContextRef context, bool perlin) {
  // Storage and contents come from the glTexImage2D call further down, made once the texels are
  // computed.
  uint32_t texture = PimGlTexturePool_use(context, PimGlTexturePool_NoAllocation, GL_TEXTURE_2D, GL_RGBA, 256, 256,
                                          GL_BGRA, nullptr);
  if (!texture) return 0;
  std::vector<uint8_t> pixels(256 * 256 * 4);  // B, G, R, A in memory for GL_UNSIGNED_INT_8_8_8_8_REV BGRA
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // The remainder keeps the second look-up inside the table: row 0, column 200 gives 151 + 200
      // = 351, which wraps to entry 95.
      const int v = permutation[(permutation[i] + j) % 256];
      uint8_t r, g, b, a;
      if (perlin) {
        // Sixteen gradients need just the low four bits of v. The whole of v goes into alpha, so
        // one fetch yields both the gradient and the hashed value.
        const int *g3 = gradients3[v % 16];
        r = gradientByte(g3[0]), g = gradientByte(g3[1]), b = gradientByte(g3[2]), a = uint8_t(v);
      } else {
        int g4[4];
        gradient4(v % 32, g4);
        r = gradientByte(g4[0]), g = gradientByte(g4[1]), b = gradientByte(g4[2]), a = gradientByte(g4[3]);
      }
      uint8_t *texel = &pixels[(std::size_t(i) * 256 + j) * 4];
      texel[0] = b, texel[1] = g, texel[2] = r, texel[3] = a;
    }
  PimGlTexture_retain(texture, nullptr, nullptr);  // the process keeps it
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  // Repeating matches the table's period of 256: a coordinate past the edge reads the same entry
  // as its remainder would.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // These are table entries, so blending neighbours would give values that stand for no gradient.
  // Nearest filtering also lets the texture work without mipmaps, which the default minifying
  // filter would require.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // This clears the binding of whichever unit is active, so a caller has to bind the texture after
  // this function returns, as bindNoise in PimShader_activate does.
  glBindTexture(GL_TEXTURE_2D, 0);
  PimGlContext_flush(context);  // the other contexts of the group use it too
  return texture;
}

// Gives the texture with three-component gradients in RGB and the hashed value in alpha. It is
// built on the first request, and later calls from other contexts get the same name, so those
// contexts must share textures with the first.
uint32_t PimShader_perlinTexture(PimGlContextRef context) {
  static uint32_t texture = 0;
  static dispatch::Once once;
  once([&] { texture = makeNoiseTexture(context, true); });
  return texture;
}

// The four-component counterpart: all four channels hold a gradient, so no hashed value is stored.
// It has its own Once and is built apart from the Perlin texture, when a program first asks for
// it.
uint32_t PimShader_gradTexture(PimGlContextRef context) {
  static uint32_t texture = 0;
  static dispatch::Once once;
  once([&] { texture = makeNoiseTexture(context, false); });
  return texture;
}

// For "texture" and "_imgRect" this gives "_texture_imgRect".
std::string companion(const char *name, const char *suffix) { return std::string("_") + name + suffix; }

// Eight characters cover the prefix with its underscore, so every element type matches here and
// uploadList tells them apart.
bool isList(const PimShaderUniform &u) { return !std::strncmp(u.type, "PimList_", 8); }
bool isImage(const PimShaderUniform &u) { return !std::strcmp(u.type, "PimImage"); }

// A missing location is no error: GLSL compilers drop uniforms that don't affect the output, so a
// declared but unused one ends up here too.
void warnMissing(PimShader shader, const PimShaderUniform &uniform) {
  PIM_DEBUG_LOG("Warning: Shader '%s' has a value for '%s', but the linked program has no uniform by that name.",
                shader->name, uniform.name);
}

// Uploads a list uniform to name[0] with its length in _name_length.
void uploadList(PimShader shader, PimGlProgram program, const PimShaderUniform &uniform) {
  // The location of the first element is the base from which the glUniform...v calls fill the
  // array.
  const std::string element = std::string(uniform.name) + "[0]";
  const int location = PimGlProgram_getUniformLocation(program, element.c_str());
  if (location == -1) {
    warnMissing(shader, uniform);
    return;
  }
  const char *type = uniform.type;
  void *list = uniform.value.reference;
  uint64_t count = 0;
  if (!std::strcmp(type, "PimList_PimBoolean") || !std::strcmp(type, "PimList_PimInteger")) {
    const bool booleans = !std::strcmp(type, "PimList_PimBoolean");
    count = booleans ? PimListGetCount_PimBoolean(static_cast<PimList_PimBoolean>(list))
                     : PimListGetCount_PimInteger(static_cast<PimList_PimInteger>(list));
    // Items are converted one at a time, since glUniform1iv reads an array of GLint. It also sets
    // bool arrays, with nonzero as true.
    std::vector<GLint> values(count);
    for (uint64_t i = 0; i < count; ++i)
      values[i] = booleans ? GLint(PimListGetData_PimBoolean(static_cast<PimList_PimBoolean>(list))[i])
                           : GLint(PimListGetData_PimInteger(static_cast<PimList_PimInteger>(list))[i]);
    // GL ignores values beyond the end of the uniform's array, so a list longer than the array is
    // cut short. An empty list uploads nothing.
    glUniform1iv(location, GLsizei(count), values.data());
  } else if (!std::strcmp(type, "PimList_PimReal")) {
    auto *l = static_cast<PimList_PimReal>(list);
    count = PimListGetCount_PimReal(l);
    std::vector<GLfloat> values(count);
    for (uint64_t i = 0; i < count; ++i) values[i] = GLfloat(PimListGetData_PimReal(l)[i]);
    glUniform1fv(location, GLsizei(count), values.data());
  } else if (!std::strcmp(type, "PimList_PimPoint2d")) {
    auto *l = static_cast<PimList_PimPoint2d>(list);
    count = PimListGetCount_PimPoint2d(l);
    std::vector<GLfloat> values(count * 2);
    for (uint64_t i = 0; i < count; ++i)
      values[2 * i] = PimListGetData_PimPoint2d(l)[i].x, values[2 * i + 1] = PimListGetData_PimPoint2d(l)[i].y;
    glUniform2fv(location, GLsizei(count), values.data());
  } else if (!std::strcmp(type, "PimList_PimPoint3d")) {
    auto *l = static_cast<PimList_PimPoint3d>(list);
    count = PimListGetCount_PimPoint3d(l);
    std::vector<GLfloat> values(count * 3);  // packed: list items take 16 bytes each
    for (uint64_t i = 0; i < count; ++i) {
      PimPoint3d p = PimListGetData_PimPoint3d(l)[i];
      values[3 * i] = p.x, values[3 * i + 1] = p.y, values[3 * i + 2] = p.z;
    }
    glUniform3fv(location, GLsizei(count), values.data());
  } else if (!std::strcmp(type, "PimList_PimPoint4d") || !std::strcmp(type, "PimList_PimColor")) {
    const bool colors = !std::strcmp(type, "PimList_PimColor");
    count = colors ? PimListGetCount_PimColor(static_cast<PimList_PimColor>(list))
                   : PimListGetCount_PimPoint4d(static_cast<PimList_PimPoint4d>(list));
    std::vector<GLfloat> values(count * 4);
    for (uint64_t i = 0; i < count; ++i) {
      if (colors) {
        // A colour goes up as r, g, b, a, which the shader sees as x, y, z, w of a vec4.
        PimColor c = PimListGetData_PimColor(static_cast<PimList_PimColor>(list))[i];
        values[4 * i] = c.r, values[4 * i + 1] = c.g, values[4 * i + 2] = c.b, values[4 * i + 3] = c.a;
      } else {
        PimPoint4d p = PimListGetData_PimPoint4d(static_cast<PimList_PimPoint4d>(list))[i];
        values[4 * i] = p.x, values[4 * i + 1] = p.y, values[4 * i + 2] = p.z, values[4 * i + 3] = p.w;
      }
    }
    glUniform4fv(location, GLsizei(count), values.data());
  } else {
    PIM_DEBUG_LOG("Warning: Shader '%s' has unknown type '%s' for uniform '%s'.", shader->name, type, uniform.name);
    return;
  }
  // Uniforms persist in the program, so after a shorter list the array still holds old elements
  // past the new count; the length tells the shader where to stop. It is the full list count, even
  // where the array is smaller.
  const int length = PimGlProgram_getUniformLocation(program, companion(uniform.name, "_length").c_str());
  if (length != -1) glUniform1i(length, GLint(count));
}

// Copies what is drawn under the fragments into a pool texture (through a blit when a
// multisampled framebuffer is bound) and wraps it as an image.
PimImage captureColorBuffer(PimGlContextRef context, GLsizei w, GLsizei h) {
  uint32_t texture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, uint64_t(w),
                                          uint64_t(h), GL_BGRA, nullptr);
  if (!texture) return nullptr;
  // The texture stays bound to the unit the caller made active. PimShader_activate relies on that
  // and just points the sampler at the unit.
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint sampleBuffers = 0, framebuffer = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  // GL refuses glCopyTexImage2D from a multisampled framebuffer object, so its samples are
  // resolved by a blit. The window's own framebuffer, number 0, can be copied directly.
  if (sampleBuffers && framebuffer) {
    GLuint temporary = 0;
    glGenFramebuffers(1, &temporary);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporary);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    // Read and draw buffer choices belong to the framebuffers bound at the time, so these two
    // calls have to follow the binds above.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // A blit from a multisampled source needs rectangles of equal size, so nothing is scaled here.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Binding GL_FRAMEBUFFER sets the read and draw targets together, so drawing goes on into the
    // framebuffer that was bound before.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glDeleteFramebuffers(1, &temporary);
  } else {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
  }
  return PimImage_make(texture, GL_RGBA, uint64_t(w), uint64_t(h));
}

PimImage captureDepthBuffer(PimGlContextRef context, GLsizei w, GLsizei h) {
  uint32_t texture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT16,
                                          uint64_t(w), uint64_t(h), GL_DEPTH_COMPONENT, nullptr);
  if (!texture) return nullptr;
  glBindTexture(GL_TEXTURE_2D, texture);
  // With a depth format this copies from the depth buffer instead of the colour buffer, and
  // redefines the texture's storage at the given size.
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 0, 0, w, h, 0);
  return PimImage_make(texture, GL_DEPTH_COMPONENT16, uint64_t(w), uint64_t(h));
}

}  // namespace

// On success this returns with the shader's lock still held, which keeps other threads from
// activating the same shader until PimShader_deactivate is called with the same shader, mode and
// context. On failure the lock is not held, so the caller must not deactivate.
bool PimShader_activate(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context,
                        PimGlProgram *outProgram) {
  if (!shader) return false;
  shader->lock.wait();
  if (!PimShader_ensureUploaded(shader, mode, context, nullptr)) {
    // The text can be null, and the message then names points.
    const char *modeText = PimMesh_cStringForElementAssemblyMethod(mode);
    PIM_LOG("Error: '%s' doesn't have a program for inputPrimitiveMode '%s'.", shader->name,
            modeText ? modeText : "points");
    shader->lock.signal();
    return false;
  }
  const PimGlProgram program = PimShader_getSlot(shader, mode)->program;

  // 1. The program, unless this context has it current already.
  bool use = true;
  // The map remembers which program each context has current, which saves a glUseProgram call. It
  // holds only while code that changes the program by itself calls PimShader_resetContext
  // afterwards.
  contextSemaphore().wait();
  uint32_t current = 0;
  if (PimShaderContextMap_get(context, &current) && current == program.programName)
    use = false;
  else
    PimShaderContextMap_set(context, program.programName);
  contextSemaphore().signal();
  if (use) {
    if (PimIsDebugEnabled()) {
      // Validation judges the program against the current GL state and is costly, so it is kept to
      // debugging and to real program switches.
      glValidateProgram(program.programName);
      GLint length = 0;
      glGetProgramiv(program.programName, GL_INFO_LOG_LENGTH, &length);
      if (length > 0) {
        // The reported length counts the terminating zero, so c_str() below ends where the log
        // does.
        std::string log(std::size_t(length), '\0');
        glGetProgramInfoLog(program.programName, length, nullptr, log.data());
        PIM_LOG("%s", log.c_str());
      }
    }
    glUseProgram(program.programName);
  }

  // 2. The uniforms, with a texture unit for each image whose uniform the program has.
  GLint unit = 0;
  // Set when the shader carries an image uniform called "colorBuffer"; that image is then used and
  // no capture is made.
  bool colorBufferSupplied = false;
  for (const PimShaderUniform &uniform : shader->uniforms) {
    if (isList(uniform)) {
      uploadList(shader, program, uniform);
      continue;
    }
    auto *image = isImage(uniform) ? static_cast<PimImage>(uniform.value.reference) : nullptr;
    // A null image has no size or target, so its companions keep the values they had.
    if (image) {
      const int rect = PimGlProgram_getUniformLocation(program, companion(uniform.name, "_imgRect").c_str());
      const int size = PimGlProgram_getUniformLocation(program, companion(uniform.name, "_imgSize").c_str());
      const int flip = PimGlProgram_getUniformLocation(program, companion(uniform.name, "_flip").c_str());
      if (rect != -1) {
        // Two-dimensional textures are addressed from 0 to 1 and rectangle textures in pixels.
        // With a 640x480 rectangle image, the ISF macros turn the normalised point (0.5, 0.5) into
        // (320, 240).
        if (image->textureTarget == GL_TEXTURE_2D)
          glUniform4f(rect, 0, 0, 1, 1);
        else
          glUniform4f(rect, 0, 0, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
      }
      if (size != -1) glUniform2f(size, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
      if (flip != -1) glUniform1i(flip, 0);
    }
    const int location = PimGlProgram_getUniformLocation(program, uniform.name);
    if (location == -1) {
      warnMissing(shader, uniform);
      continue;
    }
    const char *type = uniform.type;
    const float *f = uniform.value.floats;
    if (isImage(uniform)) {
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      if (image)
        glBindTexture(GLenum(image->textureTarget), image->textureName);
      else {
        // Both targets are cleared, because without an image nothing here says which kind of
        // sampler the program has; an image left over from earlier drawing is not sampled.
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      }
      // A sampler takes the plain unit number, not the GL_TEXTURE0 enumerator used to select the
      // unit.
      glUniform1i(location, unit);
      if (!std::strcmp(uniform.name, "colorBuffer")) colorBufferSupplied = true;
      // A null image uses up a unit too. PimShader_deactivate counts the same way, so the two
      // loops must be changed together.
      ++unit;
    } else if (!std::strcmp(type, "PimBoolean")) {
      glUniform1i(location, GLint(uniform.value.boolean));
    } else if (!std::strcmp(type, "PimInteger")) {
      glUniform1i(location, GLint(uniform.value.integer));
    } else if (!std::strcmp(type, "PimReal")) {
      glUniform1f(location, GLfloat(uniform.value.real));
    } else if (!std::strcmp(type, "PimPoint2d")) {
      glUniform2f(location, f[0], f[1]);
    } else if (!std::strcmp(type, "PimPoint3d")) {
      glUniform3f(location, f[0], f[1], f[2]);
    } else if (!std::strcmp(type, "PimPoint4d") || !std::strcmp(type, "PimColor")) {
      glUniform4f(location, f[0], f[1], f[2], f[3]);
    } else if (!std::strcmp(type, "mat2")) {
      // The reference points at 4, 9 or 16 floats for the three matrix types, stored column by
      // column since transposing is off.
      glUniformMatrix2fv(location, 1, GL_FALSE, static_cast<const GLfloat *>(uniform.value.reference));
    } else if (!std::strcmp(type, "mat3")) {
      glUniformMatrix3fv(location, 1, GL_FALSE, static_cast<const GLfloat *>(uniform.value.reference));
    } else if (!std::strcmp(type, "mat4")) {
      glUniformMatrix4fv(location, 1, GL_FALSE, static_cast<const GLfloat *>(uniform.value.reference));
    } else {
      PIM_LOG("Error: Unknown type %s for '%s'", type, uniform.name);
    }
  }

  // 3. Noise textures, then the buffers under the fragments.
  auto bindNoise = [&](const char *name, uint32_t (*texture)(PimGlContextRef)) {
    const int location = PimGlProgram_getUniformLocation(program, name);
    // A program without this uniform uses no unit and doesn't cause the texture to be built.
    if (location == -1) return;
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    // The argument is evaluated first. On the first request that builds the texture and leaves
    // this unit unbound, and the bind then puts the right name in place.
    glBindTexture(GL_TEXTURE_2D, texture(context));
    glUniform1i(location, unit);
    ++unit;
  };
  bindNoise("perlinTexture", PimShader_perlinTexture);
  bindNoise("gradTexture", PimShader_gradTexture);

  const int colorLocation = PimGlProgram_getUniformLocation(program, "colorBuffer");
  const int depthLocation = PimGlProgram_getUniformLocation(program, "depthBuffer");
  const bool captureColor = colorLocation != -1 && !colorBufferSupplied, captureDepth = depthLocation != -1;
  if (captureColor || captureDepth) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (captureColor) {
      // The unit has to be active before the capture, since the capture function does the binding.
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      shader->colorBuffer = captureColorBuffer(context, viewport[2], viewport[3]);
      // Held on the shader until PimShader_deactivate, so that the texture outlives the draw that
      // samples it.
      PimRetain(shader->colorBuffer);
      glUniform1i(colorLocation, unit);
      ++unit;
    }
    if (captureDepth) {
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      shader->depthBuffer = captureDepthBuffer(context, viewport[2], viewport[3]);
      PimRetain(shader->depthBuffer);
      glUniform1i(depthLocation, unit);
    }
  }

  // 4. Built-in values.
  const double now = PimLogGetElapsedTime();
  const int timeDelta = PimGlProgram_getUniformLocation(program, "TIMEDELTA");
  if (timeDelta != -1) glUniform1f(timeDelta, GLfloat(now - shader->lastActivationTime));
  // Updated even if this program has no TIMEDELTA: the time belongs to the shader, whose slots for
  // other modes share it.
  shader->lastActivationTime = now;

  const int date = PimGlProgram_getUniformLocation(program, "DATE");
  if (date != -1) {
    int64_t year, month, day, hour, minute;
    double second;
    if (PimTime_getComponents(PimTime_getCurrent(), &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute,
                              &second))
      glUniform4f(date, GLfloat(year), GLfloat(month), GLfloat(day), GLfloat((double(hour) * 60 + minute) * 60 + second));
  }

  const int frameIndex = PimGlProgram_getUniformLocation(program, "FRAMEINDEX");
  // The count before this activation is sent, and the increment follows even when no program reads
  // it.
  if (frameIndex != -1) glUniform1i(frameIndex, GLint(shader->activationCount));
  ++shader->activationCount;

  if (outProgram) *outProgram = program;
  return true;
}

// Walks the texture units in the order PimShader_activate handed them out, unbinds them, drops the
// captured buffers and gives up the lock. The program stays current, so activating the same one
// next can skip glUseProgram.
void PimShader_deactivate(PimShader shader, PimMesh_ElementAssemblyMethod mode, PimGlContextRef context) {
  if (!shader) return;
  // The lock is held since the activation; a slot without a program can't have been activated.
  if (!PimShader_ensureUploaded(shader, mode, context, nullptr)) return;
  const PimGlProgram program = PimShader_getSlot(shader, mode)->program;
  GLint unit = 0;
  for (const PimShaderUniform &uniform : shader->uniforms) {
    // The same test as at activation: an image whose uniform the program lacks never got a unit.
    if (!isImage(uniform) || PimGlProgram_getUniformLocation(program, uniform.name) == -1) continue;
    if (auto *image = static_cast<PimImage>(uniform.value.reference)) {
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      glBindTexture(GLenum(image->textureTarget), 0);
    }
    ++unit;
  }
  for (const char *noise : {"perlinTexture", "gradTexture"}) {
    if (PimGlProgram_getUniformLocation(program, noise) == -1) continue;
    glActiveTexture(GL_TEXTURE0 + GLenum(unit++));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Colour comes before depth, as in the activation, and a null buffer means no capture is held.
  for (PimImage *buffer : {&shader->colorBuffer, &shader->depthBuffer}) {
    if (!*buffer) continue;
    glActiveTexture(GL_TEXTURE0 + GLenum(unit++));
    glBindTexture(GL_TEXTURE_2D, 0);
    // Unbound first, because this release may be the last reference to the image.
    PimRelease(*buffer);
    *buffer = nullptr;
  }
  // Returns to unit 0, the GL default, for code that binds textures without choosing a unit.
  glActiveTexture(GL_TEXTURE0);
  shader->lock.signal();
}

// For use after other code may have changed the context's program. A context the map doesn't know
// is neither added nor touched in GL.
void PimShader_resetContext(PimGlContextRef context) {
  contextSemaphore().wait();
  const bool known = PimShaderContextMap_get(context, nullptr);
  // No program is ever named 0, so the next activation can't match this entry and calls
  // glUseProgram.
  if (known) PimShaderContextMap_set(context, 0);
  contextSemaphore().signal();
  if (known) glUseProgram(0);
}
