#pragma once
// What a window rendered and how the user touches it: the scene of layers, the rendering size
// in pixels with its backing scale, the window and the latest interactions. Its queries place
// layers in layer space (x from -1 to 1 across the rendering, y up in the same unit).
//
//   PimRenderedLayers rl = PimRenderedLayers_make(scene, 640, 480, interactions, 2); PimRenderedLayers_retain(rl);
//   bool over, pressed, released, clicked; PimRenderedLayers_getEventsInLayer(rl, id, &over, &pressed, &released, &clicked);
//
// A null record is no record: queries give false, setters do nothing.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimFont.h"
#include "type/PimInteraction.h"
#include "type/PimPoint2d.h"
#include "type/PimRectangle.h"
#include "type/PimSceneObject.h"
#include "type/PimText.h"
#include "type/PimWindowReference.h"

typedef struct PimRenderedLayers_struct *PimRenderedLayers;

extern const char *PimRenderedLayers__moduleDetails;

// New, unheld records.
PimRenderedLayers PimRenderedLayers_makeEmpty(void);
PimRenderedLayers PimRenderedLayers_make(PimSceneObject rootSceneObject, uint64_t pixelsWide, uint64_t pixelsHigh,
                                         PimList_PimInteraction interactions, float backingScaleFactor);
PimRenderedLayers PimRenderedLayers_makeWithWindow(PimSceneObject rootSceneObject, uint64_t pixelsWide,
                                                   uint64_t pixelsHigh, PimWindowReference window,
                                                   PimList_PimInteraction interactions, float backingScaleFactor);

void PimRenderedLayers_retain(PimRenderedLayers renderedLayers);
void PimRenderedLayers_release(PimRenderedLayers renderedLayers);

// Each setter holds the new part before it lets the old one go.
void PimRenderedLayers_setWindow(PimRenderedLayers renderedLayers, PimWindowReference window);  // marks it known
void PimRenderedLayers_setInteractions(PimRenderedLayers renderedLayers, PimList_PimInteraction interactions);
void PimRenderedLayers_setRootSceneObject(PimRenderedLayers renderedLayers, PimSceneObject rootSceneObject);
void PimRenderedLayers_setRenderingDimensions(PimRenderedLayers renderedLayers, uint64_t pixelsWide,
                                              uint64_t pixelsHigh, float backingScaleFactor);

// False, leaving the outputs alone, while unknown. Outputs may be null.
bool PimRenderedLayers_getWindow(PimRenderedLayers renderedLayers, PimWindowReference *window);
bool PimRenderedLayers_getRenderingDimensions(PimRenderedLayers renderedLayers, uint64_t *pixelsWide,
                                              uint64_t *pixelsHigh, float *backingScaleFactor);
// Unretained.
PimList_PimInteraction PimRenderedLayers_getInteractions(PimRenderedLayers renderedLayers);
PimSceneObject PimRenderedLayers_getRootSceneObject(PimRenderedLayers renderedLayers);

// Takes the newer interactions, scene and window, then asks the window for its size (on the
// main thread); changed is true only when the size or scale differs from what was held.
void PimRenderedLayers_update(PimRenderedLayers renderedLayers, PimRenderedLayers newerRenderedLayers,
                              bool *renderingDimensionsChanged);
// True when the newer record has a window and this one has none or another.
bool PimRenderedLayers_windowChanged(PimRenderedLayers renderedLayers, PimRenderedLayers newerRenderedLayers);

// Depth-first from the root; `ancestors` (may be null) receives the groups from the root down
// to the found layer's parent.
bool PimRenderedLayers_findLayer(PimRenderedLayers renderedLayers, PimText layerName,
                                 PimList_PimSceneObject ancestors, PimSceneObject *foundLayer);
bool PimRenderedLayers_findLayerId(PimRenderedLayers renderedLayers, uint64_t layerId,
                                   PimList_PimSceneObject ancestors, PimSceneObject *foundLayer);

// The layer's quad (with its descendants' when includeChildren) in layer space; corners in
// the order bottom-left, bottom-right, top-left, top-right.
bool PimRenderedLayers_getTransformedLayer(PimRenderedLayers renderedLayers, PimList_PimSceneObject ancestors,
                                           PimSceneObject layer, PimPoint2d *layerCenter, PimPoint2d layerCorners[4],
                                           bool includeChildren);
// Bounds of the layer and its descendants in its parent's space; false when none has a quad.
bool PimRenderedLayers_getRect(PimRenderedLayers renderedLayers, PimSceneObject layer, PimRectangle *rect);
// A layer-local point into layer space; false when the layer has no shader.
bool PimRenderedLayers_getTransformedPoint(PimRenderedLayers renderedLayers, PimList_PimSceneObject ancestors,
                                           PimSceneObject layer, PimPoint2d point, PimPoint2d *transformedPoint);
// A layer-space point back into the layer's local space.
bool PimRenderedLayers_getInverseTransformedPoint(PimRenderedLayers renderedLayers, PimList_PimSceneObject ancestors,
                                                  PimSceneObject layer, PimPoint2d point,
                                                  PimPoint2d *transformedPoint);
// A layer-space point into the space the identified layer is placed in (its parent's).
bool PimRenderedLayers_getInverseTransformedPointLayer(PimRenderedLayers renderedLayers, uint64_t layerId,
                                                       PimPoint2d point, PimPoint2d *transformedPoint);

// Whether the layer-space point lies in the layer or one of its descendants.
bool PimRenderedLayers_isPointInLayer(PimRenderedLayers renderedLayers, PimText layerName, PimPoint2d point);
bool PimRenderedLayers_isPointInLayerId(PimRenderedLayers renderedLayers, uint64_t layerId, PimPoint2d point);
// Over, pressed, released and clicked, from the interactions whose position lies in the layer.
// Outputs may be null.
void PimRenderedLayers_getEventsInLayer(PimRenderedLayers renderedLayers, uint64_t layerId, bool *isOver,
                                        bool *isPressed, bool *wasReleased, bool *wasClicked);

// A text's width and height in layer units as this rendering draws it.
PimPoint2d PimRenderedLayers_getTextSize(PimRenderedLayers renderedLayers, PimText text, PimFont font,
                                         bool scaleWithScene, float verticalScale, float rotation, float wrapWidth);

PimRenderedLayers PimRenderedLayers_makeFromJson(json_object *js);
json_object *PimRenderedLayers_getJson(const PimRenderedLayers value);
PimRenderedLayers PimRenderedLayers_makeFromString(const char *str);
char *PimRenderedLayers_getString(const PimRenderedLayers value);
char *PimRenderedLayers_getSummary(const PimRenderedLayers value);
