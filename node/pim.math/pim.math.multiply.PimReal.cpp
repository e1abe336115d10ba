/*
 * Multiplies the reals of a list together, starting from 1, so [2, 3, 4] gives 24.
 */
#include "node/pim.math/pim.math.h"

const char *pim_math_multiply_PimReal__moduleDetails =
    R"json({"title":"Multiply","keywords":["product","times","*","•","×","x","arithmetic","calculate","component-wise","element-wise","entrywise","Hadamard product","Schur product","array","vector"],"version":"2.1.0","genericTypes":{"PimReal":{"defaultType":"PimReal","compatibleTypes":["PimInteger","PimReal","PimPoint2d","PimPoint3d","PimPoint4d"]}},"node":{"exampleCompositions":[]}})json";

// The empty product is 1.
void pim_math_multiply_PimReal__nodeEvent(PimList_PimReal values, PimReal *product) {
  PimReal result = 1;
  uint64_t count = PimListGetCount_PimReal(values);
  // List positions count from 1, so the loop includes count itself; starting at 0 would ask for an
  // item before the first.
  for (uint64_t i = 1; i <= count; ++i) result *= PimListGetValue_PimReal(values, i);
  *product = result;
}
