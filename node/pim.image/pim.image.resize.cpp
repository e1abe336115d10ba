/*
 * Scales an image to a requested size for a composition node. Init makes one resizer and keeps it
 * in the instance, so events reuse it rather than build their own, and fini ends that instance. An
 * event without an image outputs null.
 */
#include "library/PimImageResize.h"
#include "node/PimNodeInstance.h"
#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeld.h"

const char *pim_image_resize__moduleDetails =
    R"json({"title":"Resize Image","keywords":["size","scale","stretch","fill","tile","shrink","blow up","enlarge","magnify"],"version":"1.1.3","dependencies":["PimImageResize"],"node":{"exampleCompositions":[]}})json";

namespace {
struct Instance {
  pim::Held<PimImageResize> resizer;
};
}  // namespace

void *pim_image_resize__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<Instance>();
  context->resizer.set(PimImageResize_make());
  return context;
}

// An image already of the size passes through as itself, whatever the mode.
void pim_image_resize__nodeInstanceEvent(void **instance, PimImage image, PimSizingMode sizingMode, PimInteger width,
                                         PimInteger height, PimImage *resizedImage) {
  auto *context = static_cast<Instance *>(*instance);
  if (!image) {
    *resizedImage = nullptr;
    return;
  }
  // The signs are tested before the casts, because -1 as a uint64_t would become a huge width. A
  // negative size fails the test and goes on to the resizer unchanged.
  if (width >= 0 && height >= 0 && uint64_t(width) == image->pixelsWide && uint64_t(height) == image->pixelsHigh) {
    *resizedImage = image;
    return;
  }
  *resizedImage = PimImageResize_resize(image, context->resizer, sizingMode, width, height);
}

void pim_image_resize__nodeInstanceFini(void **instance) { pim::node::finishInstance<Instance>(*instance); }
