/*
 * Converts horizontal alignments to and from their JSON names and summaries, and compares them.
 * Everything textual comes from one table: reading matches the named rows and falls back to left,
 * while writing may also land on the last row, which covers numbers outside the list.
 */
#include "type/PimHorizontalAlignment.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimHorizontalAlignment.h"

namespace {

using Row = pim::type::enumeration::Row<PimHorizontalAlignment>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimHorizontalAlignment_Left, "left", "Left"},
    {PimHorizontalAlignment_Center, "center", "Center"},
    {PimHorizontalAlignment_Right, "right", "Right"},
    {PimHorizontalAlignment_Left, "left", "Left"},
};
// Drops the catch-all row, a second "left", so that PimHorizontalAlignment_getAllowedValues gives
// three distinct values.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimHorizontalAlignment__moduleDetails =
    "{ \"title\" : \"Horizontal Alignment\", \"description\" : \"Horizontal alignment.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimHorizontalAlignment\" ] }";

PimHorizontalAlignment PimHorizontalAlignment_makeFromJson(json_object *js) {
  // The match is exact: "Left" or a JSON number matches no row and so reads as left through the
  // default.
  return pim::type::enumeration::read(js, named, PimHorizontalAlignment_Left);
}

json_object *PimHorizontalAlignment_getJson(const PimHorizontalAlignment value) {
  // A stored 7 has no named row and is written as "left". The explicit template argument is needed
  // because an array doesn't deduce to a span.
  return json_object_new_string(pim::type::enumeration::rowOf<PimHorizontalAlignment>(rows, value).name);
}

char *PimHorizontalAlignment_getSummary(const PimHorizontalAlignment value) {
  // A heap copy of the static table text, which the caller frees.
  return strdup(pim::type::enumeration::rowOf<PimHorizontalAlignment>(rows, value).summary);
}

PimHorizontalAlignment PimHorizontalAlignment_makeFromString(const char *str) {
  return pim::type::fromString(str, PimHorizontalAlignment_makeFromJson);
}

char *PimHorizontalAlignment_getString(const PimHorizontalAlignment value) {
  return pim::type::toString(PimHorizontalAlignment_getJson(value));
}

PimList_PimHorizontalAlignment PimHorizontalAlignment_getAllowedValues(void) {
  PimList_PimHorizontalAlignment values = PimListCreate_PimHorizontalAlignment();
  for (const Row &row : named) PimListAppendValue_PimHorizontalAlignment(values, row.value);
  return values;
}

bool PimHorizontalAlignment_areEqual(const PimHorizontalAlignment value1, const PimHorizontalAlignment value2) {
  return value1 == value2;
}

// Orders by the stored number, so left comes before center and center before right.
bool PimHorizontalAlignment_isLessThan(const PimHorizontalAlignment a, const PimHorizontalAlignment b) { return a < b; }
