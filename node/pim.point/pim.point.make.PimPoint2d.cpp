/*
 * Packs two reals into a 2D point, narrowing each to float first, so digits beyond float precision
 * are rounded away.
 */
#include "node/pim.point/pim.point.h"

const char *pim_point_make_PimPoint2d__moduleDetails =
    R"json({"title":"Make 2D Point","keywords":["xy","cartesian","euler","coordinates","vector"],"version":"2.0.0","node":{"exampleCompositions":[]}})json";

void pim_point_make_PimPoint2d__nodeEvent(PimReal x, PimReal y, PimPoint2d *point) {
  *point = PimPoint2d_make(static_cast<float>(x), static_cast<float>(y));
}
