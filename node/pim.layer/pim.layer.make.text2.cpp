/*
 * Builds a text layer whose placement is set in two steps: the text maker takes the anchor and
 * wrap width, then a transform adds the position and rotation. The instance is an id taken at init
 * and put on each layer made.
 */
#include <cmath>

#include "library/PimSceneText.h"
#include "node/pim.layer/pim.layer.h"
#include "type/PimTransform.h"

const char *pim_layer_make_text2__moduleDetails =
    R"json({"title":"Make Text Layer","keywords":["font","glyph","line","string","typeface","instructions"],"version":"2.0.0","dependencies":["PimSceneText"],"node":{"exampleCompositions":[]}})json";

uint64_t pim_layer_make_text2__nodeInstanceInit(void) { return PimSceneObject_getNextId(); }

void pim_layer_make_text2__nodeInstanceEvent(uint64_t *instance, PimText text, PimFont font, PimAnchor anchor,
                                             PimPoint2d center, PimReal rotation, PimReal wrapWidth, PimReal opacity,
                                             PimLayer *layer) {
  // The font is a copy: the input port's value stays as it was.
  font.color.a = float(double(font.color.a) * opacity);
  PimLayer made = PimSceneText_make(text, font, true, anchor, wrapWidth);
  // Rotation comes in degrees and the transform takes radians: 90 becomes about 1.5708. It turns
  // about the z axis only, with scale 1.
  const float radians = float(rotation) * float(M_PI) / 180.f;
  PimSceneObject_setTransform(made, PimTransform_makeEuler(PimPoint3d{center.x, center.y, 0},
                                                           PimPoint3d{0, 0, radians}, PimPoint3d{1, 1, 1}));
  PimLayer_setId(made, *instance);
  *layer = made;
}
