#include <cstdlib>

#include "library/PimImageResize.h"
#include "node/pim.image/pim.image.h"
#include "platform/base/PimHeap.h"

const char *pim_image_resize__moduleDetails =
    R"json({"title":"Resize Image","keywords":["size","scale","stretch","fill","tile","shrink","blow up","enlarge","magnify"],"version":"1.1.3","dependencies":["PimImageResize"],"node":{"exampleCompositions":[]}})json";

namespace {
struct Instance {
  PimImageResize resizer;  // retained
};
}  // namespace

void *pim_image_resize__nodeInstanceInit(void) {
  auto *context = static_cast<Instance *>(std::malloc(sizeof(Instance)));
  context->resizer = PimImageResize_make();
  PimRetain(context->resizer);
  PimRegisterF(context, free, __FILE__, __LINE__, "nodeInstanceInit", "context");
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
  if (width >= 0 && height >= 0 && uint64_t(width) == image->pixelsWide && uint64_t(height) == image->pixelsHigh) {
    *resizedImage = image;
    return;
  }
  *resizedImage = PimImageResize_resize(image, context->resizer, sizingMode, width, height);
}

void pim_image_resize__nodeInstanceFini(void **instance) {
  auto *context = static_cast<Instance *>(*instance);
  PimRelease(context->resizer);
  context->resizer = nullptr;
}
