#include "type/PimInteger.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimInteger.h"

namespace {

using Wide = __int128;  // holds any difference or sum of two 64-bit integers
constexpr PimInteger lowest = std::numeric_limits<PimInteger>::min();
constexpr PimInteger highest = std::numeric_limits<PimInteger>::max();

// The number of integers from low to high inclusive: 0 stands for all 2^64 of them.
uint64_t spanOf(PimInteger low, PimInteger high) { return static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1; }

// Uniform in [0, n) for n > 0, or any 64-bit number when n is 0 (the full span).
template <class Draw64>
uint64_t uniformBelow(uint64_t n, Draw64 draw) {
  if (n == 0) return draw();
  uint64_t threshold = (0 - n) % n;  // 2^64 mod n: values below it would bias the result
  for (;;) {
    uint64_t r = draw();
    if (r >= threshold) return r % n;
  }
}

}  // namespace

const char *PimInteger__moduleDetails =
    "{ \"title\": \"Integer\", \"description\": \"A signed 64-bit integer.\", "
    "\"keywords\": [ \"number\", \"signed\" ], \"version\": \"1.0.0\", "
    "\"dependencies\": [ \"PimList_PimInteger\", ], }";

const int8_t PimInteger_hexToDec[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  0,  0,  0, 0, 0, 0,
    0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

PimInteger PimInteger_makeFromJson(json_object *js) {
  if (!js) return 0;
  if (json_object_is_type(js, json_type_int)) return json_object_get_int64(js);
  long double number = std::strtold(pim::type::numericText(js).c_str(), nullptr);
  // Truncated toward zero; beyond the 64-bit range it saturates, and NaN reads as 0.
  if (std::isnan(number)) return 0;
  if (number <= static_cast<long double>(lowest)) return lowest;
  if (number >= static_cast<long double>(highest)) return highest;
  return static_cast<PimInteger>(number);
}

json_object *PimInteger_getJson(const PimInteger value) { return json_object_new_int64(value); }

char *PimInteger_getSummary(const PimInteger value) { return PimText_format("%lld", static_cast<long long>(value)); }

PimInteger PimInteger_makeFromString(const char *str) { return pim::type::fromString(str, PimInteger_makeFromJson); }

char *PimInteger_getString(const PimInteger value) { return pim::type::toString(PimInteger_getJson(value)); }

bool PimInteger_areEqual(const PimInteger value1, const PimInteger value2) { return value1 == value2; }

bool PimInteger_isLessThan(const PimInteger a, const PimInteger b) { return a < b; }

bool PimInteger_isWithinRange(PimInteger value, PimInteger minimum, PimInteger maximum) {
  return minimum <= value && value <= maximum;
}

bool PimInteger_areEqualListWithinTolerance(PimList_PimInteger values, PimInteger tolerance) {
  uint64_t count = PimListGetCount_PimInteger(values);
  if (count < 2) return true;
  const PimInteger *items = PimListGetData_PimInteger(values);
  PimInteger largest = items[0], smallest = items[0];
  for (uint64_t i = 1; i < count; ++i) {
    if (!(largest > items[i])) largest = items[i];
    if (!(smallest < items[i])) smallest = items[i];
  }
  return Wide(largest) - Wide(smallest) <= Wide(tolerance);
}

namespace {

template <class Better>
PimInteger extreme(PimList_PimInteger values, uint64_t *outIndex, PimInteger start, Better better) {
  uint64_t count = PimListGetCount_PimInteger(values);
  uint64_t index = 0;
  PimInteger result = count ? start : 0;
  const PimInteger *items = PimListGetData_PimInteger(values);
  for (uint64_t i = 0; i < count; ++i)
    if (better(items[i], result)) {
      result = items[i];
      index = i + 1;
    }
  // Every item equal to the start value: the first of them is the extreme.
  if (count && !index) index = 1;
  if (outIndex) *outIndex = index;
  return result;
}

}  // namespace

PimInteger PimInteger_minList(PimList_PimInteger values, uint64_t *outIndex) {
  return extreme(values, outIndex, highest, [](PimInteger a, PimInteger b) { return a < b; });
}

PimInteger PimInteger_maxList(PimList_PimInteger values, uint64_t *outIndex) {
  return extreme(values, outIndex, lowest, [](PimInteger a, PimInteger b) { return a > b; });
}

PimInteger PimInteger_average(PimList_PimInteger values) {
  uint64_t count = PimListGetCount_PimInteger(values);
  if (count == 0) return 0;
  Wide sum = 0;
  for (uint64_t i = 1; i <= count; ++i) sum += PimListGetValue_PimInteger(values, i);
  return static_cast<PimInteger>(sum / static_cast<Wide>(count));
}

PimInteger PimInteger_wrap(PimInteger value, PimInteger limit1, PimInteger limit2) {
  Wide low = limit1 < limit2 ? limit1 : limit2;
  Wide high = limit1 < limit2 ? limit2 : limit1;
  Wide span = high - low + 1;
  Wide v = value;
  if (v > high) return static_cast<PimInteger>(low + (v - high - 1) % span);
  if (v < low) return static_cast<PimInteger>(high + (v - low + 1) % span);
  return value;
}

PimInteger PimInteger_random(const PimInteger limit1, const PimInteger limit2) {
  if (limit1 == limit2) return limit1;
  PimInteger low = limit1 < limit2 ? limit1 : limit2;
  PimInteger high = limit1 < limit2 ? limit2 : limit1;
  uint64_t offset = uniformBelow(spanOf(low, high), [] {
    uint64_t r;
    arc4random_buf(&r, sizeof r);
    return r;
  });
  return static_cast<PimInteger>(static_cast<uint64_t>(low) + offset);
}

void PimInteger_setRandomState(unsigned short state[3], const uint64_t seed) {
  state[0] = static_cast<unsigned short>(seed & 0xffff);
  state[1] = static_cast<unsigned short>((seed >> 16) & 0xffff);
  state[2] = static_cast<unsigned short>((seed >> 32) & 0xffff);
}

PimInteger PimInteger_randomWithState(unsigned short state[3], const PimInteger limit1, const PimInteger limit2) {
  if (limit1 == limit2) return limit1;
  PimInteger low = limit1 < limit2 ? limit1 : limit2;
  PimInteger high = limit1 < limit2 ? limit2 : limit1;
  uint64_t span = spanOf(low, high);
  constexpr uint64_t twoTo31 = uint64_t(1) << 31;
  uint64_t offset;
  if (span != 0 && span <= twoTo31) {
    // Up to 2^31 values: one non-negative draw per try, so seeded sequences stay as they were.
    uint64_t bound = twoTo31 - twoTo31 % span;
    long d;
    do d = jrand48(state);
    while (d < 0 || static_cast<uint64_t>(d) >= bound);
    offset = static_cast<uint64_t>(d) % span;
  } else {
    // Wider spans: two 32-bit draws make each 64-bit candidate.
    offset = uniformBelow(span, [state] {
      auto high32 = static_cast<uint32_t>(jrand48(state));
      auto low32 = static_cast<uint32_t>(jrand48(state));
      return (uint64_t(high32) << 32) | low32;
    });
  }
  return static_cast<PimInteger>(static_cast<uint64_t>(low) + offset);
}
