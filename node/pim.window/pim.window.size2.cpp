/*
 * Adds a size setting to a copy of the given window description, so the property is set on the
 * result and not on the description passed in.
 */
#include "node/pim.window/pim.window.h"

const char *pim_window_size2__moduleDetails =
    R"json({"title":"Change Window Size","keywords":["width","height","dimensions","properties","settings"],"version":"2.0.1","node":{"exampleCompositions":["ResizeWindow.pim"]}})json";

void pim_window_size2__nodeEvent(PimWindowDescription windowDescription, PimInteger width, PimInteger height,
                                 PimCoordinateUnit unit, PimWindowDescription *changedWindowDescription) {
  // The empty braces keep fields that a size setting doesn't fill from holding indeterminate
  // values.
  PimWindowProperty property{};
  property.type = PimWindowProperty_Size;
  property.width = width;
  property.height = height;
  property.unit = unit;
  *changedWindowDescription = PimWindowDescription_copy(windowDescription);
  PimWindowDescription_setProperty(*changedWindowDescription, property);
}
