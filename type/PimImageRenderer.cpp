#include "type/PimImageRenderer.h"

#include <map>
#include <mutex>

#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimRuntimeState.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"

const char *PimImageRenderer__moduleDetails =
    "{ \"title\" : \"PimImageRenderer\", \"dependencies\" : [ \"PimImage\", \"PimShader\", \"PimGlContext\", "
    "\"PimGlPool\" ] }";

namespace {

// One quad as a triangle strip: positions (x, y, z, w), then at byte 64 texture coordinates.
const float quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
                        0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0};
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// What every render shares. Buffers belong to the share group; vertex arrays and framebuffers
// to one context each, so those are kept per context (contexts live for the process).
struct State {
  std::mutex mutex;
  uint32_t quadBuffer = 0;  // 0 until the first draw, and again after the composition's end
  struct PerContext {
    GLuint vertexArray = 0, framebuffer = 0;
  };
  std::map<PimGlContextRef, PerContext> contexts;
};

State &state() {
  static State &s = *new State;
  return s;
}

void teardown() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  if (!s.quadBuffer) return;
  PimGlContext_perform([&](PimGlContextRef) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    PimGlPool_release(0, sizeof quad, s.quadBuffer);
  });
  s.quadBuffer = 0;  // a later render sets up again
}

// The quad buffer (once until the composition ends) and this context's vertex array and
// framebuffer; false when GL gave no buffer.
bool setUp(PimGlContextRef context, State::PerContext *objects) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  State::PerContext &mine = s.contexts[context];
  if (!mine.vertexArray) {
    glGenVertexArrays(1, &mine.vertexArray);
    glGenFramebuffers(1, &mine.framebuffer);
  }
  *objects = mine;
  if (s.quadBuffer) return true;
  s.quadBuffer = PimGlPool_use(context, 0, sizeof quad);
  if (!s.quadBuffer) return false;
  PimGlPool_retain(s.quadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.quadBuffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  PimGlContext_flush(context);
  // Only a running composition ends; without one the buffer stays for the process.
  if (PimRuntimeState::getCurrent()) PimAddCompositionFiniCallback(teardown);
  return true;
}

uint32_t quadBuffer() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return s.quadBuffer;
}

// The shader over the whole viewport, into the framebuffer bound; false (logged) when it
// can't be drawn.
bool drawQuad(PimShader shader, PimGlContextRef context, const State::PerContext &objects, GLsizei w, GLsizei h) {
  int position = -1, textureCoordinate = -1;
  if (!PimShader_getAttributeLocations(shader, PimMesh_IndividualTriangles, context, &position, nullptr,
                                       &textureCoordinate, nullptr)) {
    PIM_DEBUG_LOG("Error: Failed to get attribute locations.");
    return false;
  }
  PimGlProgram program;
  if (!PimShader_activate(shader, PimMesh_IndividualTriangles, context, &program)) {
    PIM_LOG("Shader activation failed.");
    return false;
  }

  glBindVertexArray(objects.vertexArray);
  for (const char *matrix : {"projectionMatrix", "cameraMatrixInverse", "modelviewMatrix"})
    glUniformMatrix4fv(PimGlProgram_getUniformLocation(program, matrix), 1, GL_FALSE, identity);
  glUniform1i(PimGlProgram_getUniformLocation(program, "useFisheyeProjection"), 0);
  const int aspectRatio = PimGlProgram_getUniformLocation(program, "aspectRatio");
  if (aspectRatio != -1) glUniform1f(aspectRatio, float(w) / float(h));
  const int viewportSize = PimGlProgram_getUniformLocation(program, "viewportSize");
  if (viewportSize != -1) glUniform2f(viewportSize, float(w), float(h));

  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer());
  glVertexAttribPointer(GLuint(position), 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(GLuint(position));
  if (textureCoordinate != -1) {
    glVertexAttribPointer(GLuint(textureCoordinate), 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(64));
    glEnableVertexAttribArray(GLuint(textureCoordinate));
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (textureCoordinate != -1) glDisableVertexAttribArray(GLuint(textureCoordinate));
  glDisableVertexAttribArray(GLuint(position));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  PimShader_deactivate(shader, PimMesh_IndividualTriangles, context);
  return true;
}

}  // namespace

PimImage PimImageRenderer_render(PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 PimImageColorDepth colorDepth) {
  if (!pixelsWide || !pixelsHigh) return nullptr;
  uint32_t internalFormat = 0;
  uint32_t texture =
      PimImageRenderer_draw_internal(shader, pixelsWide, pixelsHigh, colorDepth, false, false, 0, &internalFormat);
  if (!texture) return nullptr;
  PimImage image = PimImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (!image) {
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide, pixelsHigh, texture);
    return nullptr;
  }
  if (PimImage first = PimShader_getFirstImage(shader)) image->scaleFactor = first->scaleFactor;
  return image;
}

PimImageRenderer PimImageRenderer_make(void) { return nullptr; }

PimImage PimImageRenderer_draw(PimImageRenderer, PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                               PimImageColorDepth colorDepth) {
  return PimImageRenderer_render(shader, pixelsWide, pixelsHigh, colorDepth);
}

uint32_t PimImageRenderer_draw_internal(PimShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                        PimImageColorDepth imageColorDepth, bool outputToIOSurface,
                                        bool outputToGlTextureRectangle, uint32_t outputToSpecificTexture,
                                        uint32_t *outputInternalFormat) {
  if (!shader || !pixelsWide || !pixelsHigh) return 0;
  uint32_t result = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    State::PerContext objects;
    if (!setUp(context, &objects)) return;
    const GLsizei w = GLsizei(pixelsWide), h = GLsizei(pixelsHigh);
    glViewport(0, 0, w, h);

    const bool opaque = PimShader_isOpaque(shader);
    const uint32_t format = opaque ? GL_BGR : GL_BGRA;
    const uint32_t target = outputToIOSurface || outputToGlTextureRectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    const uint32_t internalFormat = PimImageColorDepth_getGlInternalFormat(format, imageColorDepth);
    if (outputInternalFormat) *outputInternalFormat = internalFormat;

    PimIoSurface surface = nullptr;
    uint32_t texture = 0;
    if (outputToIOSurface)
      surface = PimIoSurfacePool_use(context, pixelsWide, pixelsHigh, &texture);
    else if (outputToSpecificTexture)
      texture = outputToSpecificTexture;
    else
      texture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, target, internalFormat, pixelsWide,
                                     pixelsHigh, format, nullptr);
    if (!texture) return;

    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    if (!opaque) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    auto fail = [&] {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      if (surface)
        PimIoSurfacePool_disuse(surface, false);
      else if (!outputToSpecificTexture) {
        PimGlTexture_retain(texture, nullptr, nullptr);
        PimGlTexture_release(PimGlTexturePool_Allocate, target, internalFormat, pixelsWide, pixelsHigh, texture);
      }
    };
    if (!drawQuad(shader, context, objects, w, h)) return fail();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (surface) {
      result = PimIoSurfacePool_getId(surface);
      PimIoSurfacePool_disuse(surface, true);  // until its consumer signals it
    } else {
      result = texture;
    }
    PimGlContext_flush(context);
  });
  return result;
}

PimImage PimImageRenderer_renderMasked(PimShader first, PimShader second, uint64_t pixelsWide, uint64_t pixelsHigh,
                                       PimImageColorDepth colorDepth) {
  if (!first || !second || !pixelsWide || !pixelsHigh) return nullptr;
  uint32_t texture = 0, internalFormat = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    State::PerContext objects;
    if (!setUp(context, &objects)) return;
    const GLsizei w = GLsizei(pixelsWide), h = GLsizei(pixelsHigh);
    const uint32_t format = PimShader_isOpaque(first) ? GL_BGR : GL_BGRA;
    internalFormat = PimImageColorDepth_getGlInternalFormat(format, colorDepth);
    uint32_t color = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide,
                                          pixelsHigh, format, nullptr);
    uint32_t depth = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT,
                                          pixelsWide, pixelsHigh, GL_DEPTH_COMPONENT, nullptr);
    glViewport(0, 0, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    bool drawn = color && depth && drawQuad(first, context, objects, w, h);
    // The quad lies at depth .5: only pixels the first pass left at the far plane pass.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LESS);
    drawn = drawn && drawQuad(second, context, objects, w, h);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (depth)
      PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, pixelsWide, pixelsHigh,
                              depth);
    if (color && !drawn)
      PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide, pixelsHigh, color);
    else
      texture = color;
    PimGlContext_flush(context);
  });
  if (!texture) return nullptr;
  PimImage image = PimImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (!image) {
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide, pixelsHigh, texture);
    return nullptr;
  }
  if (PimImage source = PimShader_getFirstImage(first)) image->scaleFactor = source->scaleFactor;
  return image;
}
