/*
 * Stores one real drawn between the two bounds in *value on each call; it keeps no state here and
 * leaves the handling of the range to PimReal_random.
 */
#include "node/pim.noise/pim.noise.h"

const char *pim_noise_random_PimReal__moduleDetails =
    R"json({"title":"Make Random Value","keywords":["uncorrelated","arbitrary","aleatoric","chance","pseudorandom","number","generate","prng","rng","arc4random","uniform","distribution","white"],"version":"1.0.0","genericTypes":{"PimReal":{"defaultType":"PimReal","compatibleTypes":["PimInteger","PimReal","PimPoint2d","PimPoint3d","PimPoint4d"]}},"node":{"exampleCompositions":[]}})json";

// Both ends can occur, and minimum may exceed maximum.
void pim_noise_random_PimReal__nodeEvent(PimReal minimum, PimReal maximum, PimReal *value) {
  *value = PimReal_random(minimum, maximum);
}
