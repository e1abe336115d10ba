/*
 * Blends two images with a shader kept in the instance from event to event. Init makes an instance
 * without a blender, the first event makes one for its mode, and later events reuse it while the
 * mode stays the same. Opacity and replaceOpacity are passed on each blend, so changing them costs
 * no new shader.
 */
#include "library/PimImageBlend.h"
#include "node/PimNodeInstance.h"
#include "node/pim.image/pim.image.h"

const char *pim_image_blend__moduleDetails =
    R"json({"title":"Blend Images","keywords":["combine","mix","fade","merge","layer","composite","channel","normal","add","additive","alpha","opacity","transparent","transparency","multiply","darker","linear burn","color burn","burn","screen","lighter","linear dodge","color dodge","dodge","overlay","soft light","hard light","vivid light","linear light","pin light","light","hard mix","difference","exclusion","subtract","divide","power","hue","saturation","desaturate","grayscale","greyscale","color","luminosity","filter"],"version":"1.2.2","dependencies":["PimImageBlend"],"node":{"exampleCompositions":[]}})json";

void *pim_image_blend__nodeInstanceInit(void) { return pim::node::makeInstance<pim_image_blend_Instance>(); }

// The blender is remade only when the mode changes: each mode is its own program.
void pim_image_blend__nodeInstanceEvent(void **instance, PimImage background, PimImage foreground,
                                        PimBlendMode blendMode, PimReal foregroundOpacity, PimBoolean replaceOpacity,
                                        PimImage *blended) {
  auto *context = static_cast<pim_image_blend_Instance *>(*instance);
  // The stored mode starts at -1, so the first event makes a blender; after that, two events in
  // the same mode make just one.
  if (int64_t(blendMode) != context->blendMode) {
    context->blender.set(PimImageBlend_make(blendMode));
    context->blendMode = int64_t(blendMode);
  }
  *blended = PimImageBlend_blend(context->blender, background, foreground, replaceOpacity, foregroundOpacity);
}

void pim_image_blend__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<pim_image_blend_Instance>(*instance);
}
