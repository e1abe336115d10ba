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

const char *PimSceneRenderer__moduleDetails =
    "{ \"title\" : \"PimSceneRenderer\", \"dependencies\" : [ \"PimBoolean\", \"PimImage\", \"PimImageColorDepth\", "
    "\"PimImageText\", \"PimSceneObject\", \"PimSceneText\", \"PimText\", \"PimList_PimSceneObject\", "
    "\"PimGlContext\" ] }";

namespace {

void PimSceneRenderer_destroy(void *pointer) {
  auto *renderer = static_cast<PimSceneRenderer>(pointer);
  renderer->semaphore.wait();
  if (renderer->rootSceneObjectPendingSet) PimRelease(renderer->rootSceneObjectPending);
  PimGlContext_perform([&](PimGlContextRef context) {
    if (renderer->rootSceneObjectValid) {
      PimSceneRenderer_cleanupRenderLists(renderer);
      PimSceneRenderer_cleanupMeshShaderItems(renderer, context);
    }
    // Renderbuffers are shared by the group; vertex arrays and framebuffers of other contexts
    // can only be named here, and stay as empty names in those contexts.
    std::lock_guard lock(renderer->contextsMutex);
    for (auto &[owner, objects] : renderer->contexts) {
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
  if (renderer->rootSceneObjectValid) {
    PimRelease(renderer->rootSceneObject);
    PimRelease(renderer->pointLights);
    PimRelease(renderer->spotLights);
  }
  PimRelease(renderer->textShader);
  PimRelease(renderer->cameraName);
  PimRelease(renderer->camera);
  PimRelease(renderer->vignetteShader);
  PimRelease(renderer->vignetteQuad);
  renderer->semaphore.signal();
  delete renderer;
}

}  // namespace

PimSceneRenderer PimSceneRenderer_make(float backingScaleFactor) {
  auto *renderer = new PimSceneRendererInternal;
  renderer->backingScaleFactor = backingScaleFactor;
  renderer->camera = PimSceneObject_makeDefaultCamera();
  PimRetain(renderer->camera);
  const bool ran = PimGlContext_perform([&](PimGlContextRef context) {
    PimSceneRendererExt_init(renderer, context);
    renderer->glContextRendererID = PimSceneRenderer_getRendererId(context);
  });
  PimRegister(renderer, PimSceneRenderer_destroy);
  if (!ran) {  // no GL: nothing could ever be drawn
    PimRetain(renderer);
    PimRelease(renderer);
    return nullptr;
  }
  return renderer;
}

void PimSceneRenderer_setRootSceneObject(PimSceneRenderer renderer, PimSceneObject rootSceneObject) {
  if (!renderer) return;
  renderer->semaphore.wait();
  PimRetain(rootSceneObject);
  if (renderer->rootSceneObjectPendingSet) PimRelease(renderer->rootSceneObjectPending);
  renderer->rootSceneObjectPending = rootSceneObject;
  renderer->rootSceneObjectPendingSet = true;
  renderer->rootSceneObjectPendingUpdated = true;
  renderer->semaphore.signal();
}

PimSceneObject PimSceneRenderer_getRootSceneObject(PimSceneRenderer renderer, bool *isValid) {
  if (!renderer) {
    if (isValid) *isValid = false;
    return nullptr;
  }
  // Unlocked, as callers expect; the flag is atomic, and the root is only good while it's valid.
  const bool valid = renderer->rootSceneObjectValid;
  if (isValid) *isValid = valid;
  return valid ? renderer->rootSceneObject : nullptr;
}

void PimSceneRenderer_setCameraName(PimSceneRenderer renderer, PimText cameraName, PimBoolean useLeftCamera) {
  if (!renderer) return;
  renderer->semaphore.wait();
  PimRetain(cameraName);
  PimRelease(renderer->cameraName);
  renderer->cameraName = cameraName;
  renderer->useLeftCamera = useLeftCamera ? 1 : 0;
  renderer->semaphore.signal();
}

void PimSceneRenderer_regenerateProjectionMatrix(PimSceneRenderer renderer, uint32_t width, uint32_t height) {
  if (!renderer) return;
  renderer->semaphore.wait();
  renderer->viewportWidth = width;
  renderer->viewportHeight = height;
  PimSceneRenderer_findCameraOrDefault(renderer);
  PimSceneRenderer_regenerateProjectionMatrixInternal(renderer);
  renderer->semaphore.signal();
}

void PimSceneRenderer_draw(PimSceneRenderer renderer, PimGlContextRef context) {
  if (!renderer->rootSceneObjectPendingSet && !renderer->rootSceneObjectValid) return;
  if (renderer->rootSceneObjectPendingUpdated) PimSceneRenderer_uploadRoot(renderer, context);

  PimSceneRenderer_applyGlDefaults(renderer);
  PimSceneRenderer_regenerateProjectionMatrixInternal(renderer);
  PimSceneRenderer_drawSceneObjects(renderer, context, renderer->opaqueObjects);
  if (!renderer->potentiallyTransparentObjects.empty())
    PimSceneRenderer_drawSceneObjects(renderer, context, renderer->potentiallyTransparentObjects);
  PimSceneRenderer_restoreGlState(renderer);
  if (PimSceneObject_getType(renderer->camera) == PimSceneObjectSubType_FisheyeCamera)
    PimSceneRendererExt_drawVignette(renderer, context);
  glFlush();

  if (PimIsDebugEnabled()) {
    const int32_t id = PimSceneRenderer_getRendererId(context);
    if (id != renderer->glContextRendererID) {
      char *name = PimCglRenderer_getText(uint32_t(id));
      PIM_LOG("OpenGL context %p's renderer changed to %s", static_cast<void *>(context), name);
      std::free(name);
      renderer->glContextRendererID = id;
    }
  }
}
