/*
 * Converts a multisampling setting to and from JSON, text and a display summary using one constant
 * table, and compares two settings. The stored name and the summary differ, as in "4" and "4x".
 * Reading accepts the named rows, while writing also has the closing row to fall back on, which
 * gives Off again.
 */
#include "type/PimMultisample.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimMultisample.h"

namespace {

using Row = pim::type::enumeration::Row<PimMultisample>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimMultisample_Off, "off", "Off"}, {PimMultisample_2, "2", "2x"},      {PimMultisample_4, "4", "4x"},
    {PimMultisample_8, "8", "8x"},      {PimMultisample_Off, "off", "Off"},
};
// Drops the fifth row, so Off appears once among the allowed values.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimMultisample__moduleDetails =
    "{ \"title\" : \"Multisampling\", \"description\" : \"Number of samples per pixel.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimMultisample\" ] }";

// The names are matched as table text, so the number of samples is written "8", not "8x".
PimMultisample PimMultisample_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimMultisample_Off);
}

json_object *PimMultisample_getJson(const PimMultisample value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimMultisample>(rows, value).name);
}

// The caller owns the strdup copy and must free it.
char *PimMultisample_getSummary(const PimMultisample value) {
  return strdup(pim::type::enumeration::rowOf<PimMultisample>(rows, value).summary);
}

PimMultisample PimMultisample_makeFromString(const char *str) {
  return pim::type::fromString(str, PimMultisample_makeFromJson);
}

char *PimMultisample_getString(const PimMultisample value) {
  return pim::type::toString(PimMultisample_getJson(value));
}

PimList_PimMultisample PimMultisample_getAllowedValues(void) {
  PimList_PimMultisample values = PimListCreate_PimMultisample();
  for (const Row &row : named) PimListAppendValue_PimMultisample(values, row.value);
  return values;
}

bool PimMultisample_areEqual(const PimMultisample value1, const PimMultisample value2) { return value1 == value2; }

// Orders by the enumerators' numeric values; the order of the table rows plays no part.
bool PimMultisample_isLessThan(const PimMultisample a, const PimMultisample b) { return a < b; }
