/*
 * Reports a window's corners, size and aspect ratio in the requested unit, and fires only when the
 * layers, the unit or the window's position differ from the last report. The instance made by the
 * init function carries that last state from event to event, and the fini function ends it.
 */
#include "node/PimNodeInstance.h"
#include "node/pim.window/pim.window.h"
#include "platform/base/PimHeld.h"
#include "type/PimWindowReference.h"

const char *pim_window_get_dimensions3__moduleDetails =
    R"json({"title":"Get Window Dimensions","keywords":["info","position","location","origin","frame","bounds","size",],"version":"3.0.0","node":{"exampleCompositions":["ShowWindowDimensions.pim"],}})json";

namespace {
struct Instance {
  pim::Held<PimRenderedLayers> renderedLayers;
  // Unit and position of the last report, written only once an event has filled its outputs; an
  // event that returns early leaves them alone.
  PimCoordinateUnit lastUnit;
  PimPoint2d lastPosition;
};
}  // namespace

void *pim_window_get_dimensions3__nodeInstanceInit(void) {
  auto *context = pim::node::makeInstance<Instance>();
  context->renderedLayers.set(PimRenderedLayers_makeEmpty());
  return context;
}

void pim_window_get_dimensions3__nodeInstanceEvent(void **instance, PimRenderedLayers window, bool,
                                                   PimCoordinateUnit unit, bool, PimPoint2d *topLeft,
                                                   bool *topLeftEvent, PimPoint2d *bottomRight, bool *bottomRightEvent,
                                                   PimReal *width, bool *widthEvent, PimReal *height,
                                                   bool *heightEvent, PimReal *aspectRatio, bool *aspectRatioEvent) {
  auto *context = static_cast<Instance *>(*instance);
  bool changed = false;
  PimRenderedLayers_update(context->renderedLayers, window, &changed);

  uint64_t pixelsWide = 0, pixelsHigh = 0;
  float scale = 0;
  PimWindowReference reference = nullptr;
  // The early returns here and below write no output and no event flag, so the flags must already
  // be false when the caller passes them in.
  if (!PimRenderedLayers_getRenderingDimensions(context->renderedLayers, &pixelsWide, &pixelsHigh, &scale)) return;
  if (!PimRenderedLayers_getWindow(context->renderedLayers, &reference) || !reference) return;
  // A window of no height or scale has no ratio or points to give.
  if (pixelsHigh == 0 || !(scale > 0)) return;

  PimPoint2d position = PimWindowReference_getPosition(reference);
  // The position is read from the window itself and compared separately from the layers' changed
  // flag, so a move alone is enough to report again.
  if (!changed && unit == context->lastUnit && PimPoint2d_areEqual(position, context->lastPosition)) return;

  *aspectRatio = double(pixelsWide) / double(pixelsHigh);
  // For 1280 by 960 pixels at scale 2 with the window at (100, 50), pixels give corners (200, 100)
  // and (1480, 1060), points give (100, 50) and (740, 530), and the remaining case gives height
  // 1.5 with corners (-1, 0.75) and (1, -0.75).
  if (unit == PimCoordinateUnit_Pixels) {
    *width = double(pixelsWide);
    *height = double(pixelsHigh);
    *topLeft = PimPoint2d{position.x * scale, position.y * scale};
    *bottomRight = PimPoint2d{topLeft->x + float(pixelsWide), topLeft->y + float(pixelsHigh)};
  } else if (unit == PimCoordinateUnit_Points) {
    float pointsWide = float(pixelsWide) / scale, pointsHigh = float(pixelsHigh) / scale;
    *width = pointsWide;
    *height = pointsHigh;
    *topLeft = position;
    *bottomRight = PimPoint2d{position.x + pointsWide, position.y + pointsHigh};
  } else {
    // The view's corners in composition space, y up: not tied to the window's place.
    *width = 2;
    *height = 2 / *aspectRatio;
    *topLeft = PimPoint2d{-1, float(*height / 2)};
    *bottomRight = PimPoint2d{1, float(*height / -2)};
  }
  *topLeftEvent = *bottomRightEvent = *widthEvent = *heightEvent = *aspectRatioEvent = true;
  context->lastUnit = unit;
  context->lastPosition = position;
}

void pim_window_get_dimensions3__nodeInstanceFini(void **instance) {
  pim::node::finishInstance<Instance>(*instance);
}
