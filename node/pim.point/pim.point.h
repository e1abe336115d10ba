#pragma once
// The point maker.
//
//   PimPoint2d p;  pim_point_make_PimPoint2d__nodeEvent(0.5, -1, &p);   // {0.5f, -1.f}

#include "type/PimPoint2d.h"
#include "type/PimReal.h"

extern const char *pim_point_make_PimPoint2d__moduleDetails;

void pim_point_make_PimPoint2d__nodeEvent(PimReal x, PimReal y, PimPoint2d *point);
