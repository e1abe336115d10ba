/*
 * Gives a plain int64_t the same set of operations that the other types have: JSON, text, summary,
 * retain and release, comparison, and work on an opaque list of integers. The inline functions
 * here need no state beyond the hex table.
 */
#pragma once
// A signed 64-bit integer, with the list, wrapping, clamping and random operations built on it.

#include <json-c/json.h>

#include <cstdint>

typedef int64_t PimInteger;
typedef struct PimList_PimInteger_struct *PimList_PimInteger;

extern const char *PimInteger__moduleDetails;

// "0" to "9" give 0 to 9, "A" to "F" and "a" to "f" give 10 to 15, every other byte 0.
extern const int8_t PimInteger_hexToDec[256];

PimInteger PimInteger_makeFromJson(json_object *js);
json_object *PimInteger_getJson(const PimInteger value);
char *PimInteger_getSummary(const PimInteger value);
PimInteger PimInteger_makeFromString(const char *str);
char *PimInteger_getString(const PimInteger value);
// A plain integer owns nothing, so there is no count to raise or lower.
inline void PimInteger_retain(PimInteger) {}
inline void PimInteger_release(PimInteger) {}

bool PimInteger_areEqual(const PimInteger value1, const PimInteger value2);
bool PimInteger_isLessThan(const PimInteger a, const PimInteger b);
bool PimInteger_isWithinRange(PimInteger value, PimInteger minimum, PimInteger maximum);
bool PimInteger_areEqualListWithinTolerance(PimList_PimInteger values, PimInteger tolerance);
PimInteger PimInteger_minList(PimList_PimInteger values, uint64_t *outIndex);
PimInteger PimInteger_maxList(PimList_PimInteger values, uint64_t *outIndex);
PimInteger PimInteger_average(PimList_PimInteger values);
PimInteger PimInteger_wrap(PimInteger value, PimInteger limit1, PimInteger limit2);
PimInteger PimInteger_random(const PimInteger limit1, const PimInteger limit2);
void PimInteger_setRandomState(unsigned short state[3], const uint64_t seed);
PimInteger PimInteger_randomWithState(unsigned short state[3], const PimInteger limit1, const PimInteger limit2);

// The limits may come in either order, as they are sorted first. With value 12 and limits 10 and
// 0, low is 0, high is 10 and the result is 10.
inline PimInteger PimInteger_clamp(PimInteger value, PimInteger limit1, PimInteger limit2) {
  PimInteger low = limit1 < limit2 ? limit1 : limit2;
  PimInteger high = limit1 < limit2 ? limit2 : limit1;
  PimInteger atLeastLow = value > low ? value : low;
  return atLeastLow < high ? atLeastLow : high;
}

// Plain char may be signed, so the cast keeps the index within 0 to 255: byte 0xE9 reads entry
// 233, not -23.
inline PimInteger PimInteger_makeFromHexByte(char byte) { return PimInteger_hexToDec[static_cast<uint8_t>(byte)]; }
