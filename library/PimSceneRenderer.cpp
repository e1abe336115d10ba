// The scene renderer's record: making, setting the scene and camera, the frame's draw, destroy.

#include "library/PimSceneRenderer.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "library/PimCglPixelFormat.h"
#include "library/PimSceneRendererInternal.h"
#include "library/ext/PimSceneRendererExt.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"

// Keeps the scene, camera and viewport settings of a renderer and draws them as one frame on a GL
// context. A root object handed in waits as pending until the next draw uploads it; that draw then
// works through the object lists the renderer keeps. The setters take the semaphore themselves,
// while draw takes none and relies on its caller holding it. The free functions forward to the
// class; draw needs a renderer, while the setters and the getter accept null.
const char *PimSceneRenderer__moduleDetails =
    "{ \"title\" : \"PimSceneRenderer\", \"dependencies\" : [ \"PimBoolean\", \"PimImage\", \"PimImageColorDepth\", "
    "\"PimImageText\", \"PimSceneObject\", \"PimSceneText\", \"PimText\", \"PimList_PimSceneObject\", "
    "\"PimGlContext\" ] }";

namespace {

void PimSceneRenderer_destroy(void *pointer) { delete static_cast<PimSceneRenderer>(pointer); }

}  // namespace

PimSceneRendererInternal::PimSceneRendererInternal(float backingScaleFactor)
    : backingScaleFactor_(backingScaleFactor), camera_(PimSceneObject_makeDefaultCamera()) {
  // Matches the release of camera_ in the destructor.
  PimRetain(camera_);
}

PimSceneRendererInternal::~PimSceneRendererInternal() {
  semaphore_.wait();
  // The flag, not the pointer, tells whether there is a retain to give back. It is separate from
  // the retain on the uploaded root, released further down.
  if (rootSceneObjectPendingSet_) PimRelease(rootSceneObjectPending_);
  PimGlContext_perform([&](PimGlContextRef context) {
    // The listed objects live in the uploaded root, so the lists are emptied before that root is
    // released.
    if (rootSceneObjectValid_) {
      cleanupRenderLists();
      cleanupMeshShaderItems(context);
    }
    // Renderbuffers are shared by the group; vertex arrays and framebuffers of other contexts
    // can only be named here, and stay as empty names in those contexts.
    std::lock_guard lock(contextsMutex_);
    for (auto &[owner, objects] : contexts_) {
      // GL silently ignores the name 0, so objects that a context never made need no test.
      glDeleteRenderbuffers(1, &objects.renderBuffer);
      glDeleteRenderbuffers(1, &objects.renderDepthBuffer);
      if (owner != context) continue;
      glDeleteFramebuffers(1, &objects.outputFramebuffer);
      glDeleteFramebuffers(1, &objects.outputFramebuffer2);
      if (objects.vignetteVertexArray) glDeleteVertexArrays(1, &objects.vignetteVertexArray);
      if (!objects.vertexArraysToDelete.empty())
        glDeleteVertexArrays(GLsizei(objects.vertexArraysToDelete.size()), objects.vertexArraysToDelete.data());
    }
  });
  if (rootSceneObjectValid_) {
    PimRelease(rootSceneObject_);
    PimRelease(pointLights_);
    PimRelease(spotLights_);
  }
  PimRelease(textShader_);
  PimRelease(cameraName_);
  PimRelease(camera_);
  PimRelease(vignetteShader_);
  PimRelease(vignetteQuad_);
  // Brings the count back to its starting 1 before the member itself is destroyed.
  semaphore_.signal();
}

void PimSceneRendererInternal::setUp(PimGlContextRef context) {
  PimSceneRendererExt_init(this, context);
  // The baseline that draw compares with, in debug mode, to log a change of renderer.
  glContextRendererId_ = PimSceneRenderer_getRendererId(context);
}

void PimSceneRendererInternal::setRootSceneObject(PimSceneObject rootSceneObject) {
  semaphore_.wait();
  // Retained before the old one is released: when the same root is set twice, releasing first
  // could free it.
  PimRetain(rootSceneObject);
  if (rootSceneObjectPendingSet_) PimRelease(rootSceneObjectPending_);
  rootSceneObjectPending_ = rootSceneObject;
  rootSceneObjectPendingSet_ = true;
  // The upload needs a GL context, which a setter doesn't have, so draw does it when it sees this
  // flag.
  rootSceneObjectPendingUpdated_ = true;
  semaphore_.signal();
}

PimSceneObject PimSceneRendererInternal::getRootSceneObject(bool *isValid) const {
  // Unlocked, as callers expect; the flag is atomic, and the root is only good while it's valid.
  const bool valid = rootSceneObjectValid_;
  if (isValid) *isValid = valid;
  return valid ? rootSceneObject_ : nullptr;
}

void PimSceneRendererInternal::setCameraName(PimText cameraName, PimBoolean useLeftCamera) {
  semaphore_.wait();
  PimRetain(cameraName);
  PimRelease(cameraName_);
  cameraName_ = cameraName;
  useLeftCamera_ = useLeftCamera ? 1 : 0;
  semaphore_.signal();
}

void PimSceneRendererInternal::regenerateProjectionMatrix(uint32_t width, uint32_t height) {
  semaphore_.wait();
  viewportWidth_ = width;
  viewportHeight_ = height;
  findCameraOrDefault();
  regenerateProjectionMatrixInternal();
  semaphore_.signal();
}

void PimSceneRendererInternal::draw(PimGlContextRef context) {
  // With no root ever set, the bound framebuffer is left as it is, not even cleared.
  if (!rootSceneObjectPendingSet_ && !rootSceneObjectValid_) return;
  if (rootSceneObjectPendingUpdated_) uploadRoot(context);

  // Other code may have changed the context since the last frame. Setting everything here makes
  // the recorded state true again, which the later setters need because they skip calls for values
  // that seem unchanged.
  applyGlDefaults();
  regenerateProjectionMatrixInternal();
  // Opaque objects come first, so that blended ones have a finished background beneath them.
  drawSceneObjects(context, opaqueObjects_);
  if (!potentiallyTransparentObjects_.empty()) drawSceneObjects(context, potentiallyTransparentObjects_);
  restoreGlState();
  if (PimSceneObject_getType(camera_) == PimSceneObjectSubType_FisheyeCamera)
    PimSceneRendererExt_drawVignette(this, context);
  glFlush();

  if (PimIsDebugEnabled()) {
    const int32_t id = PimSceneRenderer_getRendererId(context);
    if (id != glContextRendererId_) {
      char *name = PimCglRenderer_getText(uint32_t(id));
      PIM_LOG("OpenGL context %p's renderer changed to %s", static_cast<void *>(context), name);
      std::free(name);
      glContextRendererId_ = id;
    }
  }
}

// ---- the named functions

PimSceneRenderer PimSceneRenderer_make(float backingScaleFactor) {
  auto *renderer = new PimSceneRendererInternal(backingScaleFactor);
  const bool ran = PimGlContext_perform([&](PimGlContextRef context) { renderer->setUp(context); });
  PimRegister(renderer, PimSceneRenderer_destroy);
  if (!ran) {  // no GL: nothing could ever be drawn
    // The count starts at 0, so taking it to 1 and back runs the registered destroy function; a
    // plain delete would bypass the registration.
    PimRetain(renderer);
    PimRelease(renderer);
    return nullptr;
  }
  return renderer;
}

void PimSceneRenderer_setRootSceneObject(PimSceneRenderer renderer, PimSceneObject rootSceneObject) {
  if (renderer) renderer->setRootSceneObject(rootSceneObject);
}

PimSceneObject PimSceneRenderer_getRootSceneObject(PimSceneRenderer renderer, bool *isValid) {
  if (renderer) return renderer->getRootSceneObject(isValid);
  if (isValid) *isValid = false;
  return nullptr;
}

void PimSceneRenderer_setCameraName(PimSceneRenderer renderer, PimText cameraName, PimBoolean useLeftCamera) {
  if (renderer) renderer->setCameraName(cameraName, useLeftCamera);
}

void PimSceneRenderer_regenerateProjectionMatrix(PimSceneRenderer renderer, uint32_t width, uint32_t height) {
  if (renderer) renderer->regenerateProjectionMatrix(width, height);
}

void PimSceneRenderer_draw(PimSceneRenderer renderer, PimGlContextRef context) { renderer->draw(context); }
