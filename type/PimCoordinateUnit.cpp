/*
 * Converts coordinate units to and from JSON names and display titles through one table, with text
 * passing through JSON. Points is the default both ways: an unknown name reads as points, and an
 * unlisted stored number is written as points.
 */
#include "type/PimCoordinateUnit.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimCoordinateUnit.h"

namespace {

using Row = pim::type::enumeration::Row<PimCoordinateUnit>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimCoordinateUnit_Points, "points", "Points"},
    {PimCoordinateUnit_Pixels, "pixels", "Pixels"},
    {PimCoordinateUnit_Pim, "pim", "Pim Coordinates"},
    {PimCoordinateUnit_Points, "points", "Points"},
};
// Without the closing row, which would list points a second time among the allowed values.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimCoordinateUnit__moduleDetails =
    "{ \"title\" : \"Coordinate Unit\", \"description\" : \"The unit a coordinate uses.\", \"keywords\" : [ ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimCoordinateUnit\" ] }";

PimCoordinateUnit PimCoordinateUnit_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimCoordinateUnit_Points);
}

json_object *PimCoordinateUnit_getJson(const PimCoordinateUnit value) {
  // Given the full table, so a stored 7 falls to the closing row and is written as "points".
  return json_object_new_string(pim::type::enumeration::rowOf<PimCoordinateUnit>(rows, value).name);
}

char *PimCoordinateUnit_getSummary(const PimCoordinateUnit value) {
  // A heap copy that the caller owns, since the table's text is static.
  return strdup(pim::type::enumeration::rowOf<PimCoordinateUnit>(rows, value).summary);
}

PimCoordinateUnit PimCoordinateUnit_makeFromString(const char *str) {
  return pim::type::fromString(str, PimCoordinateUnit_makeFromJson);
}

char *PimCoordinateUnit_getString(const PimCoordinateUnit value) {
  return pim::type::toString(PimCoordinateUnit_getJson(value));
}

PimList_PimCoordinateUnit PimCoordinateUnit_getAllowedValues(void) {
  PimList_PimCoordinateUnit values = PimListCreate_PimCoordinateUnit();
  for (const Row &row : named) PimListAppendValue_PimCoordinateUnit(values, row.value);
  return values;
}

bool PimCoordinateUnit_areEqual(const PimCoordinateUnit value1, const PimCoordinateUnit value2) {
  return value1 == value2;
}

bool PimCoordinateUnit_isLessThan(const PimCoordinateUnit a, const PimCoordinateUnit b) {
  // The casts put negative numbers last: -1 becomes 4294967295 and sorts after 2.
  return uint32_t(a) < uint32_t(b);
}
