/*
 * Builds a rectangle layer from a colour, a placement and a shape. The instance is just a scene
 * object id taken at init, so there is no block to free. Each event makes a new layer, anchors it
 * and gives it that id.
 */
#include "library/PimLayerMakers.h"
#include "node/pim.layer/pim.layer.h"

const char *pim_layer_make_rect__moduleDetails =
    R"json({"title":"Make Rectangle Layer","keywords":["capsule","corners","square","button","shape","rounded","border-radius","backdrop","background","billboard","sprite"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

uint64_t pim_layer_make_rect__nodeInstanceInit(void) { return PimSceneObject_getNextId(); }

void pim_layer_make_rect__nodeInstanceEvent(uint64_t *instance, PimColor color, PimAnchor anchor, PimPoint2d center,
                                            PimReal rotation, PimReal width, PimReal height, PimReal sharpness,
                                            PimReal roundness, PimReal opacity, PimLayer *layer) {
  // Opacity scales the colour's own alpha: 0.5 at opacity 0.5 gives 0.25.
  color.a = float(double(color.a) * opacity);
  // A sharp, square rectangle needs no shape shader.
  PimLayer shape = PimReal_areEqual(sharpness, 1) && PimReal_areEqual(roundness, 0)
                       ? PimLayer_makeColor(nullptr, color, center, rotation, width, height)
                       : PimLayer_makeRoundedRectangle(nullptr, color, center, rotation, width, height, sharpness,
                                                       roundness);
  // Shapes need no viewport to be anchored.
  PimLayer anchored = PimLayer_setAnchor(shape, anchor, -1, -1, -1);
  // Successive layers share one id, so they can be recognised as the same layer over time.
  PimLayer_setId(anchored, *instance);
  *layer = anchored;
}
