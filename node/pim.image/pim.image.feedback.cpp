/*
 * Draws the new image together with the node's own previous output, which yields trails that build
 * up over successive events. Each event wraps both images in layers, puts each layer in a group
 * that carries its transform, and renders the two groups into one image. That image is both the
 * output and the input to the next event, held in previousImage. The scene renderer is made once
 * in init and reused, with its root and projection set anew for each render.
 */
#include <cmath>

#include "library/PimLayerMakers.h"
#include "library/PimSceneRenderer.h"
#include "node/PimNodeInstance.h"
#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeld.h"
#include "type/list/PimList_PimLayer.h"

const char *pim_image_feedback__moduleDetails =
    R"json({"title":"Blend Image with Feedback","keywords":["combine","mix","fade","merge","layer","composite","feedback"],"version":"1.1.0","dependencies":["PimLayer","PimSceneRenderer"],"node":{"exampleCompositions":[]}})json";

namespace {

// A layer showing the image (or, with none, one transparent pixel) at one image pixel per output pixel.
PimLayer pixelForPixelLayer(const char *name, PimImage image, int64_t outputWidth, PimReal alpha) {
  PimImage shown = image ? image : PimImage_makeColorImage(PimColor{0, 0, 0, 0}, 1, 1);
  if (!shown) return nullptr;
  // The output is 2 units wide in scene coordinates, so a 960 pixel image in a 1920 pixel output
  // gets size 1, half the width.
  const PimReal size = double(shown->pixelsWide) * 2. / double(outputWidth);
  return PimLayer_make(PimText_make(name), shown, PimPoint2d{0, 0}, 0, size, 0, alpha);
}

pim::Held<PimList_PimLayer> listOf(PimLayer layer) {
  pim::Held<PimList_PimLayer> list(PimListCreate_PimLayer());
  PimListAppendValue_PimLayer(list, layer);
  return list;
}

// Whole output pixels and quarter turns, so that repeated feedback doesn't smear.
PimTransform2d pixelAlignedTransform(PimTransform2d transform, int64_t outputWidth) {
  // One output pixel in scene units: .002 for a width of 1000. It serves for y as well, because
  // units are equally long on both axes.
  const PimReal pixel = 2. / double(outputWidth);
  const PimPoint2d translation{float(PimReal_snap(transform.translation.x, 0, pixel)),
                               float(PimReal_snap(transform.translation.y, 0, pixel))};
  // The scale of the incoming transform is dropped for 1, since resizing would resample the trail
  // at every pass.
  return PimTransform2d_make(translation, PimReal_snap(transform.rotation, 0, M_PI / 2), PimPoint2d{1, 1});
}

}  // namespace

void *pim_image_feedback__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<pim_image_feedback_Instance>();
  context->sceneRenderer.set(PimSceneRenderer_make(1));
  return context;
}

void pim_image_feedback__nodeInstanceEvent(void **instance, PimImage image, PimTransform2d imageTransform,
                                           PimTransform2d feedbackTransform, PimReal feedbackOpacity,
                                           PimBlendMode feedbackBlendMode, PimBoolean pixelAligned,
                                           PimBoolean imageInForeground, PimInteger width, PimInteger height,
                                           PimImageColorDepth colorDepth, PimImage *feedbackImage) {
  auto *context = static_cast<pim_image_feedback_Instance *>(*instance);
  PimImage previous = context->previousImage;
  // An image isn't required once something has been rendered: the trail then goes on from the
  // previous output alone.
  if ((!image && !previous) || !context->sceneRenderer) {
    *feedbackImage = nullptr;
    return;
  }

  // A negative size falls back as 0 does, rather than reaching the renderer as a huge unsigned one.
  const PimImage sized = image ? image : previous;
  const int64_t outputWidth = width > 0 ? width : int64_t(sized->pixelsWide);
  const int64_t outputHeight = height > 0 ? height : int64_t(sized->pixelsHigh);

  pim::Held<PimList_PimLayer> imageList = listOf(pixelForPixelLayer("New Image", image, outputWidth, 1));
  const PimReal fade = 1. - feedbackOpacity;
  // The cubic curve keeps the ends, 0 giving 0 and 1 giving 1, but lifts what lies between:
  // opacity .5 becomes 1 - .125 = .875.
  PimLayer feedbackLayer = pixelForPixelLayer("Feedback Image", previous, outputWidth, 1. - fade * fade * fade);
  PimSceneObject_setBlendMode(feedbackLayer, feedbackBlendMode);
  pim::Held<PimList_PimLayer> feedbackList = listOf(feedbackLayer);

  const PimTransform2d placed =
      pixelAligned ? pixelAlignedTransform(feedbackTransform, outputWidth) : feedbackTransform;
  PimLayer imageGroup = PimLayer_makeGroup(imageList, imageTransform);
  PimLayer feedbackGroup = PimLayer_makeGroup(feedbackList, placed);
  pim::Held<PimList_PimLayer> rootList(PimListCreate_PimLayer());
  // The list runs from back to front, so the group appended second covers the first.
  PimListAppendValue_PimLayer(rootList, imageInForeground ? feedbackGroup : imageGroup);
  PimListAppendValue_PimLayer(rootList, imageInForeground ? imageGroup : feedbackGroup);

  PimSceneRenderer renderer = context->sceneRenderer;
  PimSceneRenderer_setRootSceneObject(renderer, PimLayer_makeGroup(rootList, PimTransform2d_makeIdentity()));
  PimSceneRenderer_regenerateProjectionMatrix(renderer, uint32_t(outputWidth), uint32_t(outputHeight));
  // Stays null if the render yields nothing, which the test below relies on.
  PimImage rendered = nullptr;
  PimSceneRenderer_renderToImage(renderer, &rendered, colorDepth, PimMultisample_Off, nullptr, false);

  // A failed render keeps the previous output, so that one bad frame doesn't erase the trail.
  if (rendered) context->previousImage.set(rendered);
  *feedbackImage = rendered;
}

void pim_image_feedback__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<pim_image_feedback_Instance>(*instance);
}
