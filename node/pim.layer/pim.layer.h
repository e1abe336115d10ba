#pragma once
// The layer node classes: a rectangle layer, a text layer, and layers rendered into an image.
//
//   uint64_t rect = pim_layer_make_rect__nodeInstanceInit();
//   pim_layer_make_rect__nodeInstanceEvent(&rect, white, PimAnchor_makeCentered(), {0, 0}, 0, 1, 1, 1, 0, 1, &layer);
//
// Outputs are written unretained: whoever keeps them retains them.

#include <cstdint>

#include "library/PimSceneRenderer.h"
#include "platform/base/PimHeld.h"
#include "type/PimAnchor.h"
#include "type/PimColor.h"
#include "type/PimFont.h"
#include "type/PimImage.h"
#include "type/PimImageColorDepth.h"
#include "type/PimInteger.h"
#include "type/PimLayer.h"
#include "type/PimMultisample.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimText.h"
#include "type/list/PimList_PimLayer.h"

extern const char *pim_layer_make_rect__moduleDetails;
extern const char *pim_layer_make_text2__moduleDetails;
extern const char *pim_layer_render_image2__moduleDetails;

// The makers' instance is the identifier every layer they output carries; it is no heap value.
uint64_t pim_layer_make_rect__nodeInstanceInit(void);
void pim_layer_make_rect__nodeInstanceEvent(uint64_t *instance, PimColor color, PimAnchor anchor, PimPoint2d center,
                                            PimReal rotation, PimReal width, PimReal height, PimReal sharpness,
                                            PimReal roundness, PimReal opacity, PimLayer *layer);

uint64_t pim_layer_make_text2__nodeInstanceInit(void);
void pim_layer_make_text2__nodeInstanceEvent(uint64_t *instance, PimText text, PimFont font, PimAnchor anchor,
                                             PimPoint2d center, PimReal rotation, PimReal wrapWidth, PimReal opacity,
                                             PimLayer *layer);

// The render node's instance: a heap block with the renderer it keeps from init to fini.
struct pim_layer_render_image2_Instance {
  pim::Held<PimSceneRenderer> renderer;  // none when there is no GL
};

void *pim_layer_render_image2__nodeInstanceInit(void);
void pim_layer_render_image2__nodeInstanceEvent(void **instance, PimList_PimLayer layers, PimInteger width,
                                                PimInteger height, PimImageColorDepth colorDepth,
                                                PimMultisample multisampling, PimImage *image);
void pim_layer_render_image2__nodeInstanceFini(void **instance);
