/*
 * Declares nodes that make 2D layers from a rectangle or a text, and one that renders a list of
 * layers into an image. The two makers keep a plain number as their instance, while the renderer
 * keeps a pointer and has a Fini to end it.
 */
#pragma once
// Test doubles of the layer node classes the composition runs.

#include <cstdint>

#include "tests/composition/doubles/type/PimFont.h"
#include "tests/composition/doubles/type/PimImage.h"
#include "tests/composition/doubles/type/PimImageColorDepth.h"
#include "tests/composition/doubles/type/PimLayer.h"
#include "tests/composition/doubles/type/list/PimList_PimLayer.h"
#include "type/PimAnchor.h"
#include "type/PimColor.h"
#include "type/PimInteger.h"
#include "type/PimMultisample.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimText.h"

// The instance is a uint64_t held by value, the same type as the id that a PimLayer double
// records.
uint64_t pim_layer_make_rect__nodeInstanceInit(void);
void pim_layer_make_rect__nodeInstanceEvent(uint64_t *instance, PimColor color, PimAnchor anchor, PimPoint2d center,
                                            PimReal rotation, PimReal width, PimReal height, PimReal sharpness,
                                            PimReal roundness, PimReal opacity, PimLayer *layer);

uint64_t pim_layer_make_text2__nodeInstanceInit(void);
// The font is passed by value as a whole PimFont, and the finished layer is written through the
// last pointer.
void pim_layer_make_text2__nodeInstanceEvent(uint64_t *instance, PimText text, PimFont font, PimAnchor anchor,
                                             PimPoint2d center, PimReal rotation, PimReal wrapWidth, PimReal opacity,
                                             PimLayer *layer);

void *pim_layer_render_image2__nodeInstanceInit(void);
// This is where layers become an image: the list goes in, and the requested width and height are
// given separately from it.
void pim_layer_render_image2__nodeInstanceEvent(void **instance, PimList_PimLayer layers, PimInteger width,
                                                PimInteger height, PimImageColorDepth colorDepth,
                                                PimMultisample multisampling, PimImage *image);
void pim_layer_render_image2__nodeInstanceFini(void **instance);
