/*
 * Answers whether a is above b by asking whether b is less than a, hence the swapped arguments.
 * For a = 2 and b = 1 it tests 1 < 2 and gives 1; equal values give 0.
 */
#include "node/pim.data/pim.data.h"

const char *pim_data_isGreaterThan_PimReal__moduleDetails =
    R"json({"title":"Is Greater Than","keywords":["large","big","high","more","most",">","compare","conditional","after"],"version":"1.0.0","genericTypes":{"PimReal":{"defaultType":"PimReal","compatibleTypes":["PimAnchor","PimBoolean","PimHorizontalAlignment","PimInteger","PimMultisample","PimPoint2d","PimPoint3d","PimPoint4d","PimReal","PimText","PimTimeUnit","PimVerticalAlignment"]}},"node":{"exampleCompositions":[]}})json";

// Strictly greater, without the reals' tolerance; NaN is never greater.
void pim_data_isGreaterThan_PimReal__nodeEvent(PimReal a, PimReal b, PimBoolean *greaterThan) {
  *greaterThan = PimReal_isLessThan(b, a) ? 1 : 0;
}
