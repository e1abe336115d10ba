/*
 * Rounds a real to the nearest integer with std::lround: 2.4 gives 2 and 2.5 gives 3.
 */
#include <cmath>

#include "node/pim.math/pim.math.h"

const char *pim_math_round__moduleDetails =
    R"json({"title":"Round","keywords":["near","close","approximate","integer","whole","real"],"version":"2.0.0","node":{"exampleCompositions":[]}})json";

// Halves round away from zero.
void pim_math_round__nodeEvent(PimReal real, PimInteger *rounded) { *rounded = std::lround(real); }
