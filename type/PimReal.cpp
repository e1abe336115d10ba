/*
 * Converts a double to and from JSON and text, and provides comparison, list statistics, wrapping
 * and random numbers for it. Strings pass through the JSON form in both directions, so the two
 * JSON functions decide what a string means. NaN and the infinities get separate treatment in
 * several places, because ordinary comparison and subtraction fail on them. The minimum and
 * maximum searches share one template and report 1-based positions, with 0 for an empty list.
 */
#include "type/PimReal.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "type/PimInteger.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimReal.h"

const char *PimReal__moduleDetails =
    "{ \"title\" : \"Real\", \"description\" : \"A floating-point number.\", "
    "\"keywords\" : [ \"double\", \"float\", \"number\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimReal\", \"PimInteger\", \"PimText\" ] }";

// Integers above 2^53 may be rounded on conversion. Other types go through text, where atof also
// reads the words "nan", "inf" and "-inf" that PimReal_getJson writes, and gives 0 when no number
// leads the text.
PimReal PimReal_makeFromJson(json_object *js) {
  if (!js) return 0;
  if (json_object_is_type(js, json_type_int)) return static_cast<PimReal>(json_object_get_int64(js));
  if (json_object_is_type(js, json_type_double)) return json_object_get_double(js);
  return std::atof(pim::type::numericText(js).c_str());
}

// JSON has no number literal for NaN or the infinities, so these become strings.
json_object *PimReal_getJson(const PimReal value) {
  if (std::isfinite(value)) return json_object_new_double(value);
  if (std::isnan(value)) return json_object_new_string("nan");
  return json_object_new_string(value < 0 ? "-inf" : "inf");
}

char *PimReal_getSummary(const PimReal value) { return PimText_format("%.11g", value); }

PimReal PimReal_makeFromString(const char *str) { return pim::type::fromString(str, PimReal_makeFromJson); }

char *PimReal_getString(const PimReal value) { return pim::type::toString(PimReal_getJson(value)); }

bool PimReal_areEqual(const PimReal value1, const PimReal value2) {
  // NaN is unequal even to itself. Infinities need the exact test below, since inf - inf is NaN
  // and would fail the tolerance check.
  if (std::isnan(value1) || std::isnan(value2)) return false;
  if (std::isinf(value1) || std::isinf(value2)) return value1 == value2;
  return std::fabs(value1 - value2) <= 0.00001;
}

bool PimReal_isLessThan(const PimReal a, const PimReal b) { return a < b; }

bool PimReal_isWithinRange(PimReal value, PimReal minimum, PimReal maximum) {
  return value >= minimum && value <= maximum;
}

bool PimReal_areEqualListWithinTolerance(PimList_PimReal values, PimReal tolerance) {
  uint64_t count = PimListGetCount_PimReal(values);
  if (count < 2) return true;
  const PimReal *items = PimListGetData_PimReal(values);
  PimReal largest = items[0], smallest = items[0];
  for (uint64_t i = 1; i < count; ++i) {
    // Written so that a NaN item replaces both, and the next number replaces the NaN.
    if (!(largest > items[i])) largest = items[i];
    if (!(smallest < items[i])) smallest = items[i];
  }
  return largest - smallest <= tolerance;
}

namespace {

// The strict comparison lets the first of several equal items win: the minimum of 3, 1, 1 is 1 at
// index 2.
template <class Better>
PimReal extreme(PimList_PimReal values, uint64_t *outIndex, PimReal start, Better better) {
  uint64_t count = PimListGetCount_PimReal(values);
  uint64_t index = 0;
  PimReal result = count ? start : 0;
  const PimReal *items = PimListGetData_PimReal(values);
  for (uint64_t i = 0; i < count; ++i)
    if (better(items[i], result)) {
      result = items[i];
      index = i + 1;
    }
  // No item beat the start value (all NaN, or all at the limit): name the first item.
  if (count && !index) index = 1;
  if (outIndex) *outIndex = index;
  return result;
}

}  // namespace

PimReal PimReal_minList(PimList_PimReal values, uint64_t *outIndex) {
  return extreme(values, outIndex, DBL_MAX, [](PimReal a, PimReal b) { return a < b; });
}

PimReal PimReal_maxList(PimList_PimReal values, uint64_t *outIndex) {
  return extreme(values, outIndex, -DBL_MAX, [](PimReal a, PimReal b) { return a > b; });
}

PimReal PimReal_average(PimList_PimReal values) {
  uint64_t count = PimListGetCount_PimReal(values);
  if (count == 0) return 0;
  PimReal sum = 0;
  // The value getter counts from 1, while the data pointer used above counts from 0.
  for (uint64_t i = 1; i <= count; ++i) sum += PimListGetValue_PimReal(values, i);
  return sum / static_cast<PimReal>(count);
}

PimReal PimReal_wrap(PimReal value, PimReal minimum, PimReal maximum) {
  PimReal range = maximum - minimum;
  // fmod keeps the sign of the dividend, hence the correction below: -30 wrapped to 0..360 gives
  // -30, then 330. A value equal to the maximum comes back as the minimum.
  PimReal d = std::fmod(value - minimum, range);
  if (d < 0) d += range;
  PimReal result = d + minimum;
  return result == 0 ? 0.0 : result;  // never -0
}

PimReal PimReal_random(const PimReal minimum, const PimReal maximum) {
  PimInteger n = PimInteger_random(0, 2147483647);
  // Scales linearly: 0 gives the minimum, and 2147483647 gives the maximum up to rounding.
  return static_cast<PimReal>(n) / 2147483647.0 * (maximum - minimum) + minimum;
}

PimReal PimReal_randomWithState(unsigned short state[3], const PimReal minimum, const PimReal maximum) {
  PimInteger n = PimInteger_randomWithState(state, 0, 2147483647);
  return static_cast<PimReal>(n) / 2147483647.0 * (maximum - minimum) + minimum;
}
