#include "node/pim.math/pim.math.h"

const char *pim_math_divide_PimReal__moduleDetails =
    R"json({"title":"Divide","keywords":["quotient","fraction","/","÷","arithmetic","calculate"],"version":"2.0.0","node":{"exampleCompositions":[]}})json";

// Division by zero gives an infinity or NaN, as floating point has it.
void pim_math_divide_PimReal__nodeEvent(PimReal a, PimReal b, PimReal *quotient) { *quotient = a / b; }
