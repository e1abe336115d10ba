#pragma once
// The window node classes: a size setting added to a window description, and the window's
// corners and size read from what its updated-window trigger fired.
//
//   pim_window_size2__nodeEvent(nullptr, 640, 480, PimCoordinateUnit_Pixels, &description);
//   void *d = pim_window_get_dimensions3__nodeInstanceInit();  // then an event per window update

#include "library/PimRenderedLayers.h"
#include "type/PimCoordinateUnit.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimWindowDescription.h"

extern const char *pim_window_size2__moduleDetails;
extern const char *pim_window_get_dimensions3__moduleDetails;

void pim_window_size2__nodeEvent(PimWindowDescription windowDescription, PimInteger width, PimInteger height,
                                 PimCoordinateUnit unit, PimWindowDescription *changedWindowDescription);

void *pim_window_get_dimensions3__nodeInstanceInit(void);
void pim_window_get_dimensions3__nodeInstanceEvent(void **instance, PimRenderedLayers window, bool windowEvent,
                                                   PimCoordinateUnit unit, bool unitEvent, PimPoint2d *topLeft,
                                                   bool *topLeftEvent, PimPoint2d *bottomRight, bool *bottomRightEvent,
                                                   PimReal *width, bool *widthEvent, PimReal *height,
                                                   bool *heightEvent, PimReal *aspectRatio, bool *aspectRatioEvent);
void pim_window_get_dimensions3__nodeInstanceFini(void **instance);
