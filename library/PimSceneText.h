#pragma once
// Text scene objects that carry their anchor in their mesh: a unit quad shifted so that the
// anchor point lies at the origin. The renderer moves the text image by the anchor offset.
//
//   PimSceneObject t = PimSceneText_make(text, font, true, PimAnchor_make(0, 0), INFINITY);
//   PimPoint2d d = PimSceneText_getAnchorOffset(t, 1280, 1, 1, 0, INFINITY);   // add to the translation

#include "type/PimAnchor.h"
#include "type/PimBoolean.h"
#include "type/PimFont.h"
#include "type/PimPoint2d.h"
#include "type/PimSceneObject.h"
#include "type/PimText.h"

extern const char *PimSceneText__moduleDetails;

// A new, unheld text object with the anchored quad as its mesh.
PimSceneObject PimSceneText_make(PimText text, PimFont font, PimBoolean scaleWithScene, PimAnchor anchor,
                                 double wrapWidth);

// Read back from the first vertex; centre-centre for an object without mesh or vertices.
PimAnchor PimSceneText_getAnchor(PimSceneObject object);

// In composition units, to add to the object's world translation. The text is measured as it
// is drawn, wrapped at the wrap width. (0, 0) for the centred anchor, an empty text or a viewport
// without width.
PimPoint2d PimSceneText_getAnchorOffset(PimSceneObject object, int32_t viewportWidth, int32_t backingScaleFactor,
                                        float verticalScale, float rotation, float wrapWidth);

// The same offset from the four corners (in pixels, as `PimImage_makeText` reports them) of a
// text image drawn `viewportWidth` pixels to the composition's width of 2.
PimPoint2d PimSceneText_getAnchorOffsetOfCorners(PimAnchor anchor, const PimPoint2d corners[4], int32_t viewportWidth);
