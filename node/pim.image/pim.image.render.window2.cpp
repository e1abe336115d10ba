#include "node/pim.image/pim.image.render.window2.h"

#include "node/PimNodeInstance.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "platform/gl/PimGlPool.h"
#include "type/PimMesh.h"
#include "type/PimShader.h"
#include "type/PimTransform.h"

const char *pim_image_render_window2__moduleDetails =
    R"json({"title":"Render Image to Window","keywords":["draw","graphics","display","view","screen","full screen","fullscreen"],"version":"4.0.0","dependencies":["PimSceneRenderer","PimWindow"],"node":{"exampleCompositions":[]}})json";

namespace {

using Instance = pim_image_render_window2_Instance;

// Holds the node's semaphore for a scope; always taken before the renderer's own lock.
class Guard {
 public:
  explicit Guard(Instance *context) : semaphore_(*context->semaphore) { semaphore_.wait(); }
  ~Guard() { semaphore_.signal(); }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;

 private:
  dispatch::Semaphore &semaphore_;
};

// Nothing else can reach the record yet: the window is still being made.
void init(void *userData, float backingScaleFactor) {
  auto *context = static_cast<Instance *>(userData);
  context->sceneRenderer.set(PimSceneRenderer_make(backingScaleFactor));
  context->quad.set(PimSceneObject_makeMesh(PimMesh_makeQuadWithoutNormals(),
                                            PimShader_makeUnlitImageShader(nullptr, 1), PimTransform_makeIdentity()));
  if (context->sceneRenderer) PimSceneRenderer_setRootSceneObject(context->sceneRenderer, context->quad);
}

void updateBacking(void *userData, float backingScaleFactor) {
  auto *context = static_cast<Instance *>(userData);
  Guard guard(context);
  context->sceneRenderer.reset();
  context->sceneRenderer.set(PimSceneRenderer_make(backingScaleFactor));
  if (context->sceneRenderer) PimSceneRenderer_setRootSceneObject(context->sceneRenderer, context->quad);
}

void resize(void *userData, uint32_t width, uint32_t height) {
  auto *context = static_cast<Instance *>(userData);
  Guard guard(context);
  context->viewportWidth = width;
  context->viewportHeight = height;
  if (context->sceneRenderer) PimSceneRenderer_regenerateProjectionMatrix(context->sceneRenderer, width, height);
}

// The quad's render of an 8-bit image of the viewport's size is the image, byte for byte
// (premultiplied blending onto transparent black): a blit of the same size and format does it
// as a copy of its rows, without a pass of the rasteriser. (A copy of the texture itself would
// need it complete, mipmaps and all.)
PimIoSurface copyToSurface(PimImage image) {
  PimIoSurface surface = nullptr;
  PimGlContext_perform([&](PimGlContextRef context) {
    uint32_t texture = 0;
    PimIoSurface candidate = PimIoSurfacePool_use(context, image->pixelsWide, image->pixelsHigh, &texture);
    if (!candidate) return;
    const auto w = GLint(image->pixelsWide), h = GLint(image->pixelsHigh);
    GLuint framebuffers[2] = {0, 0};
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(image->textureTarget), image->textureName, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    PimGlContext_flush(context);
    surface = candidate;
  });
  return surface;
}

// The layer owns the surface from here on.
PimIoSurface draw(void *userData) {
  auto *context = static_cast<Instance *>(userData);
  Guard guard(context);
  if (!context->sceneRenderer) return nullptr;
  PimImage image = context->image;
  const bool eightBitRgba = image && (image->internalFormat == GL_RGBA || image->internalFormat == GL_RGBA8);
  if (eightBitRgba && image->pixelsWide == context->viewportWidth &&
      image->pixelsHigh == context->viewportHeight)
    return copyToSurface(image);
  return PimSceneRenderer_renderToIOSurface(context->sceneRenderer, PimImageColorDepth_8, PimMultisample_Off, false);
}

// The last size, aspect ratio or aspect reset in the list decides; none leaves it as it was.
void noteAspectOverrides(Instance *context, PimList_PimWindowProperty properties) {
  const uint64_t count = PimListGetCount_PimWindowProperty(properties);
  for (uint64_t i = 1; i <= count; ++i) {
    const PimWindowProperty property = PimListGetValue_PimWindowProperty(properties, i);
    if (property.type == PimWindowProperty_Size || property.type == PimWindowProperty_AspectRatio)
      context->aspectRatioOverridden = true;
    else if (property.type == PimWindowProperty_AspectRatioReset)
      context->aspectRatioOverridden = false;
  }
}

void releaseAll(Instance *context) {
  pim::node::finishInstance<Instance>(context);
  PimRelease(context);
}

}  // namespace

void *pim_image_render_window2__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<Instance>();
  if (!context) return nullptr;
  context->semaphore = std::make_unique<dispatch::Semaphore>(1);
  // Made synchronously on the main thread, which calls init before this returns.
  context->window.set(PimWindowOpenGl_make(init, updateBacking, resize, draw, context));
  if (!context->window) PIM_LOG("Error: Render Image to Window could not open its window.");
  return context;
}

void pim_image_render_window2__nodeInstanceTriggerStart(void **instance, void (*updatedWindow)(PimRenderedLayers)) {
  auto *context = static_cast<Instance *>(*instance);
  if (!context || !context->window) return;
  PimWindowOpenGl_enableTriggers(context->window, updatedWindow);
}

void pim_image_render_window2__nodeInstanceEvent(void **instance, PimImage image,
                                                 PimWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent,
                                                 void (*)(PimRenderedLayers)) {
  auto *context = static_cast<Instance *>(*instance);
  if (!context || !context->window || !context->quad) return;

  // Applied before the semaphore is taken: the main thread may be waiting on a draw that needs it.
  if (setWindowDescriptionEvent) {
    PimList_PimWindowProperty properties = PimWindowDescription_getWindowProperties(setWindowDescription);
    noteAspectOverrides(context, properties);
    PimWindowOpenGl_setProperties(context->window, properties);
  }

  {
    Guard guard(context);
    PimShader_setUniform_PimImage(PimSceneObject_getShader(context->quad), "texture", image);
    context->image.set(image);
    if (image && image->pixelsWide && image->pixelsHigh) {
      const auto w = double(image->pixelsWide), h = double(image->pixelsHigh);
      PimSceneObject_setScale(context->quad, PimPoint3d{2.f, float(2. * h / w), 1.f});
      if (!context->aspectRatioOverridden) {
        // An image smaller than one point, or with no scale, would ask for a degenerate aspect.
        const double s = image->scaleFactor > 0 ? double(image->scaleFactor) : 1.;
        const auto aspectWidth = uint32_t(w / s), aspectHeight = uint32_t(h / s);
        if (aspectWidth && aspectHeight)
          PimWindowOpenGl_setAspectRatio(context->window, aspectWidth, aspectHeight);
      }
    }
    if (context->sceneRenderer) PimSceneRenderer_setRootSceneObject(context->sceneRenderer, context->quad);
  }

  PimWindowOpenGl_redraw(context->window);
}

void pim_image_render_window2__nodeInstanceTriggerStop(void **instance) {
  auto *context = static_cast<Instance *>(*instance);
  if (!context || !context->window) return;
  PimWindowOpenGl_disableTriggers(context->window);
}

void pim_image_render_window2__nodeInstanceFini(void **instance) {
  auto *context = static_cast<Instance *>(*instance);
  if (!context) return;
  // The close may fade out first, so the record goes with its completion rather than with us.
  PimRetain(context);
  // Taken out first: the completion may free the record before close returns.
  pim::Held<PimWindowOpenGl> window = std::move(context->window);
  if (!window) {
    releaseAll(context);
    return;
  }
  PimWindowOpenGl_close(window, [context] { releaseAll(context); });
}
