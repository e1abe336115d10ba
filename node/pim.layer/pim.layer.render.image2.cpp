/*
 * Draws a list of layers into an image of a given size and colour depth. Init makes a renderer
 * that lasts until fini. Each event groups the layers under an identity transform, makes the group
 * the renderer's root, sets the size and renders.
 */
#include <cstdint>

#include "library/PimLayerMakers.h"
#include "node/PimNodeInstance.h"
#include "node/pim.layer/pim.layer.h"
#include "type/PimTransform2d.h"

const char *pim_layer_render_image2__moduleDetails =
    R"json({"title":"Render Layers to Image","keywords":["draw","graphics","2D","convert"],"version":"2.0.0","dependencies":["PimSceneRenderer"],"node":{"exampleCompositions":[]}})json";

void *pim_layer_render_image2__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstanceAt<pim_layer_render_image2_Instance>("node/pim.layer/pim.layer.render.image2",
                                                                              49, "context");
  context->renderer.set(PimSceneRenderer_make(1));
  return context;
}

void pim_layer_render_image2__nodeInstanceEvent(void **instance, PimList_PimLayer layers, PimInteger width,
                                                PimInteger height, PimImageColorDepth colorDepth,
                                                PimMultisample multisampling, PimImage *image) {
  auto *context = static_cast<pim_layer_render_image2_Instance *>(*instance);
  *image = nullptr;
  // This runs before the size check, so an event with a refused size still replaces the layers the
  // renderer held, and leaves the image null.
  PimSceneRenderer_setRootSceneObject(context->renderer,
                                      PimLayer_makeGroup(layers, PimTransform2d_makeIdentity()));
  // The renderer takes 32-bit sizes: a size it can't take makes no image rather than wrapping
  // round into another size.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
  // The size has to be set before rendering, since the render call below takes none.
  PimSceneRenderer_regenerateProjectionMatrix(context->renderer, uint32_t(width), uint32_t(height));
  PimSceneRenderer_renderToImage(context->renderer, image, colorDepth, multisampling, nullptr, false);
}

void pim_layer_render_image2__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<pim_layer_render_image2_Instance>(*instance);
}
