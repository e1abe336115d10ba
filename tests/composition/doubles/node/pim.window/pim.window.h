/*
 * Declares a node that reads the dimensions of a rendered window and a stateless function that
 * adds a size to a window description. They sit at opposite ends of a window's path: one works on
 * the description, the other on the PimRenderedLayers record of what was rendered.
 */
#pragma once
// Test doubles of the window node classes the composition runs.

#include "tests/composition/doubles/library/PimRenderedLayers.h"
#include "tests/composition/doubles/type/PimCoordinateUnit.h"
#include "tests/composition/doubles/type/PimWindowDescription.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"

void *pim_window_get_dimensions3__nodeInstanceInit(void);
// Every output has its own event pointer beside its value pointer, so a caller must supply storage
// for five values and five flags.
void pim_window_get_dimensions3__nodeInstanceEvent(void **instance, PimRenderedLayers window, bool windowEvent,
                                                   PimCoordinateUnit unit, bool unitEvent, PimPoint2d *topLeft,
                                                   bool *topLeftEvent, PimPoint2d *bottomRight, bool *bottomRightEvent,
                                                   PimReal *width, bool *widthEvent, PimReal *height,
                                                   bool *heightEvent, PimReal *aspectRatio, bool *aspectRatioEvent);
void pim_window_get_dimensions3__nodeInstanceFini(void **instance);

// The result is written through a separate pointer, so the input and output descriptions are
// distinct parameters.
void pim_window_size2__nodeEvent(PimWindowDescription windowDescription, PimInteger width, PimInteger height,
                                 PimCoordinateUnit unit, PimWindowDescription *changedWindowDescription);
