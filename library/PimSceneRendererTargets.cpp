// Render targets: the memory estimate, colour and depth textures, multisampling and its resolve,
// and the image and surface entry points.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "library/PimSceneRendererInternal.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"

namespace {

// The editor's preferences domain stands in as a key file of "name = value" lines.
bool readPreference(const char *name, long *value) {
  // An unset or empty XDG_CONFIG_HOME falls back to .config under HOME. With neither there is no
  // file to read. The value is written only on success, so the caller's initial one survives a
  // failure.
  std::string folder;
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    folder = config;
  else if (const char *home = std::getenv("HOME"))
    folder = std::string(home) + "/.config";
  else
    return false;
  std::ifstream file(folder + "/org.pim.Editor");
  std::string line;
  // The first line with the wanted key decides, even when its value can't be parsed; later
  // duplicates aren't looked at.
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    // For a key of blanks only, the search returns npos, and npos + 1 wraps to 0, so the whole key
    // is erased.
    key.erase(key.find_last_not_of(" \t") + 1);
    key.erase(0, key.find_first_not_of(" \t"));
    if (key != name) continue;
    char *end = nullptr;
    const std::string text = line.substr(equals + 1);
    // Leading blanks are skipped and trailing text is ignored, so " 1 x" reads as 1. When no digit
    // is found, end stays at the start of the text.
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    *value = parsed;
    return true;
  }
  return false;
}

// Decides once per process and keeps the answer, so a later change of the preference or of the
// renderer has no effect. The first call needs a current context, because without a preference the
// choice rests on GL_RENDERER.
bool force2DDepth() {
  static bool force = true;
  static std::once_flag once;
  std::call_once(once, [] {
    long preference = 0;
    if (readPreference("force2DDepth", &preference)) {
      force = preference != 0;
    } else {
      const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
      // strcmp is nonzero for different texts, so this is true unless the renderer is exactly one
      // of the two named. A missing renderer name also gives true.
      force = !renderer || (std::strcmp(renderer, "NVIDIA GeForce GT 650M OpenGL Engine") &&
                            std::strcmp(renderer, "NVIDIA GeForce 9400M OpenGL Engine"));
    }
    PIM_DEBUG_LOG("force2DDepth = %d", int(force));
  });
  return force;
}

// Compares the whole text, not a part of it, and reads the context current on the calling thread.
bool rendererIs(const char *name) {
  const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return renderer && !std::strcmp(renderer, name);
}

}  // namespace

// The argument isn't used: the renderer text comes from the context current on the calling thread,
// which the caller must have set.
int32_t PimSceneRenderer_getRendererId(PimGlContextRef) {
  // EGL names no renderer ids: one id per distinct GL_RENDERER text, stable for the process.
  static std::mutex mutex;
  static std::map<std::string, int32_t> ids;
  const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  std::lock_guard lock(mutex);
  // emplace leaves an existing entry alone, so a known text keeps its id. The first text gets
  // 0x1000000 and the second 0x1000100.
  auto [entry, added] = ids.emplace(renderer ? renderer : "", int32_t(0x1000000 + ids.size() * 0x100));
  return entry->second;
}

// Draws the scene into the given textures, taking any that are 0 from the pool. Returns false for
// an empty viewport, too little memory or a missing texture. A texture taken before a failure
// stays in the caller's variable, and the caller must give it back.
bool PimSceneRendererInternal::renderInternal(PimGlContextRef context, uint32_t *colorTexture, uint32_t target,
                                              uint32_t internalFormat, PimMultisample multisample,
                                              uint32_t *depthTexture, bool invertDepth) {
  const uint32_t width = viewportWidth_, height = viewportHeight_;
  if (!width || !height) return false;
  const uint64_t bytesPerPixel = PimGlTexture_getBytesPerPixel(internalFormat, GL_BGRA);
  // Widened before multiplying, as 65536 x 65536 would wrap to 0 in 32 bits.
  const uint64_t pixels = uint64_t(width) * height;
  uint64_t bytes = pixels * bytesPerPixel;
  if (depthTexture) bytes += pixels * PimGlTexture_getBytesPerPixel(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT);
  // A request above what the context supports is lowered rather than refused. Counts of 0 and 1
  // draw straight into the textures.
  const int samples = std::min(int(multisample), PimGlContext_getMaximumSupportedMultisampling(context));
  const bool multisampling = samples > 1;
  uint64_t required = bytes;
  if (samples != 0) {
    const float factor = rendererIs("Intel HD Graphics 3000") ? 2.5f : 1.f;
    // The resolved textures plus one copy per sample: 1000x1000 at 4 bytes without depth and with
    // 4 samples needs 4 + 4 * 4 = 20 million bytes, or 44 million with the 2.5 factor.
    required = uint64_t(float(bytes) + float(bytes) * float(samples) * factor);
  }
  // A limit of 0 turns the check off.
  const uint64_t available = PimGlTexture_getMaximumTextureBytes(context);
  if (available && required > available) {
    PIM_LOG("Not enough graphics memory for a %dx%d (%d bytes/pixel * %d sample) render%s.  Requires %lu MB, have %lu "
            "MB.",
            int(width), int(height), int(bytesPerPixel), samples ? samples : 1, depthTexture ? " with depth buffer" : "",
            (unsigned long)(required >> 20), (unsigned long)(available >> 20));
    return false;
  }

  // Pool textures are allocated for their full size, so sizes beyond 16 bits aren't narrowed.
  if (!*colorTexture)
    *colorTexture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, width,
                                         height, GL_BGRA, nullptr);
  // The depth texture is taken as GL_TEXTURE_2D whatever the colour target is, so the caller must
  // return it to the pool under that same target.
  if (depthTexture && !*depthTexture)
    *depthTexture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, width,
                                         height, GL_DEPTH_COMPONENT, nullptr);
  if (!*colorTexture || (depthTexture && !*depthTexture)) return false;

  PimSceneRenderer_ContextObjects &objects = getContextObjects(context);
  const bool depth = depthTexture != nullptr;
  // When forced, depth is attached as a 2D texture even beside a rectangle colour texture, as in
  // renderToIOSurface.
  const uint32_t depthTarget = force2DDepth() ? GL_TEXTURE_2D : target;
  glBindFramebuffer(GL_FRAMEBUFFER, objects.outputFramebuffer);
  if (multisampling) {
    // Samples, format and size together identify the storage. Two renders in a row at 800x600 with
    // 4 samples allocate it once; a change in one of the values allocates it again.
    const std::array<uint32_t, 4> storage{uint32_t(samples), internalFormat, uint32_t(width), uint32_t(height)};
    glBindRenderbuffer(GL_RENDERBUFFER, objects.renderBuffer);
    if (objects.renderBufferStorage != storage) {
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, GLsizei(width), GLsizei(height));
      objects.renderBufferStorage = storage;
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, objects.renderBuffer);
    if (depth) {
      const std::array<uint32_t, 4> depthStorage{uint32_t(samples), GL_DEPTH_COMPONENT, uint32_t(width),
                                                 uint32_t(height)};
      glBindRenderbuffer(GL_RENDERBUFFER, objects.renderDepthBuffer);
      if (objects.renderDepthBufferStorage != depthStorage) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT, GLsizei(width),
                                         GLsizei(height));
        objects.renderDepthBufferStorage = depthStorage;
      }
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, objects.renderDepthBuffer);
    } else {
      // The framebuffer lives on between renders, so a depth buffer attached by an earlier one
      // must be taken off here.
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, *colorTexture, 0);
    if (depth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, *depthTexture, 0);
  }

  // Held until after the flush, so renders in different contexts take turns with useDepthBuffer_
  // and the other state used while drawing. All the failing returns come before this point; a new
  // one below it would have to signal first.
  semaphore_.wait();
  useDepthBuffer_ = depth;
  // The renderer never switches blending itself, but the pool's contexts come without it.
  const GLboolean blending = glIsEnabled(GL_BLEND);
  if (!blending) glEnable(GL_BLEND);
  // Clear value, range and comparison have to change together. Inverted, the near plane is stored
  // as 1 and the far plane as 0, so clearing to 0 and keeping the greater value still lets the
  // nearer fragment win.
  if (invertDepth) {
    glClearDepth(0);
    glDepthRange(1, 0);
    glDepthFunc(GL_GREATER);
  } else {
    glClearDepth(1);
    glDepthRange(0, 1);
    glDepthFunc(GL_LESS);
  }
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glClearColor(0, 0, 0, 0);
  // Clears to transparent black. GL clears depth only while the depth mask is on, so the mask
  // mustn't be left off by an earlier draw.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw(context);
  // Puts blending back as it was found, since the context returns to other users.
  if (!blending) glDisable(GL_BLEND);

  if (multisampling) {
    // Multisampled buffers can't be read as plain textures, so a blit through the second
    // framebuffer resolves them into the caller's textures.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.outputFramebuffer2);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, *colorTexture, 0);
    if (depth) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, *depthTexture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.outputFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Resolving needs source and destination rectangles of equal size, and a blit that includes
    // depth accepts only GL_NEAREST.
    glBlitFramebuffer(0, 0, GLsizei(width), GLsizei(height), 0, 0, GLsizei(width), GLsizei(height),
                      GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0), GL_NEAREST);
    // Detached because the framebuffer stays with the context while the textures go to the caller,
    // who may hand them on or return them to the pool.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    if (depth) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    if (depth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Other contexts read the textures next: wait until they are complete.
  PimGlContext_flush(context);
  // Signalled only after the flush, so the next render starts once this one's commands are
  // submitted.
  semaphore_.signal();
  return true;
}

void PimSceneRenderer_renderToImage(PimSceneRenderer renderer, PimImage *image, PimImageColorDepth colorDepth,
                                    PimMultisample multisample, PimImage *depthImage, bool invertDepthImage) {
  // Cleared first, so every early return leaves the caller with null images rather than old
  // pointers.
  if (image) *image = nullptr;
  if (depthImage) *depthImage = nullptr;
  if (!renderer || !image) return;
  const uint32_t internalFormat = PimImageColorDepth_getGlInternalFormat(GL_BGRA, colorDepth);
  uint32_t color = 0, depth = 0;
  bool rendered = false;
  PimGlContext_perform([&](PimGlContextRef context) {
    rendered = renderer->renderInternal(context, &color, GL_TEXTURE_2D, internalFormat, multisample,
                                        depthImage ? &depth : nullptr, invertDepthImage);
  });
  // The pool gets textures back under the same size, format and target they were taken with, so
  // these must match what renderInternal used.
  const uint64_t width = renderer->viewportWidth(), height = renderer->viewportHeight();
  if (!rendered) {
    // A texture taken before the failure goes back rather than being lost.
    if (color) PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, width, height, color);
    if (depth)
      PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, width, height, depth);
    return;
  }
  *image = PimImage_make(color, internalFormat, width, height);
  if (depthImage) *depthImage = PimImage_make(depth, GL_DEPTH_COMPONENT, width, height);
}

// Returns null without a renderer, for an empty viewport, when the pool has no surface or when
// rendering fails. On success the caller gets the surface from the pool.
PimIoSurface PimSceneRenderer_renderToIOSurface(PimSceneRenderer renderer, PimImageColorDepth colorDepth,
                                                PimMultisample multisample, bool includeDepthBuffer) {
  if (!renderer) return nullptr;
  PimIoSurface surface = nullptr;
  const uint64_t width = renderer->viewportWidth(), height = renderer->viewportHeight();
  PimGlContext_perform([&](PimGlContextRef context) {
    if (!width || !height) return;
    uint32_t texture = 0, depth = 0;
    // The surface brings its own colour texture, which renderInternal draws into instead of taking
    // one from the texture pool. It goes back with the surface, so the failure path below returns
    // only the depth texture separately.
    PimIoSurface candidate = PimIoSurfacePool_use(context, width, height, &texture);
    if (!candidate) return;
    // The surface's texture is GL_RGBA8 whatever depth is asked for.
    (void)colorDepth;
    if (!renderer->renderInternal(context, &texture, GL_TEXTURE_RECTANGLE, GL_RGBA8, multisample,
                                  includeDepthBuffer ? &depth : nullptr, false)) {
      if (depth)
        PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, width, height, depth);
      PimIoSurfacePool_disuse(candidate, false);
      return;
    }
    // Depth was needed only while drawing and isn't part of the result.
    if (depth) {
      PimImage depthImage = PimImage_make(depth, GL_DEPTH_COMPONENT, width, height);
      PimRetain(depthImage);
      PimRelease(depthImage);  // hands the texture back to the pool
    }
    surface = candidate;
  });
  return surface;
}
