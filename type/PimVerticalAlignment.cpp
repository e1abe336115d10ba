/*
 * Converts a vertical alignment to and from JSON, text and summaries by way of one table of rows.
 * Reading is given the rows without the last, while writing and summarising use the whole table,
 * so a stored number outside the enumeration still gets a name. The string forms go through the
 * JSON forms, which leaves the table as the one place where the spellings are set.
 */
#include "type/PimVerticalAlignment.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimVerticalAlignment.h"

namespace {

using Row = pim::type::enumeration::Row<PimVerticalAlignment>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimVerticalAlignment_Top, "top", "Top"},
    {PimVerticalAlignment_Center, "center", "Center"},
    {PimVerticalAlignment_Bottom, "bottom", "Bottom"},
    {PimVerticalAlignment_Top, "top", "Top"},
};
// Without the catch-all row, Top isn't offered twice: the allowed values come out as three, not
// four.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimVerticalAlignment__moduleDetails =
    "{ \"title\" : \"Vertical Alignment\", \"description\" : \"Vertical alignment.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimVerticalAlignment\" ] }";

PimVerticalAlignment PimVerticalAlignment_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimVerticalAlignment_Top);
}

json_object *PimVerticalAlignment_getJson(const PimVerticalAlignment value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimVerticalAlignment>(rows, value).name);
}

char *PimVerticalAlignment_getSummary(const PimVerticalAlignment value) {
  // The table's text is constant, so the caller gets a copy of its own to free.
  return strdup(pim::type::enumeration::rowOf<PimVerticalAlignment>(rows, value).summary);
}

PimVerticalAlignment PimVerticalAlignment_makeFromString(const char *str) {
  return pim::type::fromString(str, PimVerticalAlignment_makeFromJson);
}

char *PimVerticalAlignment_getString(const PimVerticalAlignment value) {
  return pim::type::toString(PimVerticalAlignment_getJson(value));
}

PimList_PimVerticalAlignment PimVerticalAlignment_getAllowedValues(void) {
  PimList_PimVerticalAlignment values = PimListCreate_PimVerticalAlignment();
  // Table order is the order callers see: Top, Center, Bottom.
  for (const Row &row : named) PimListAppendValue_PimVerticalAlignment(values, row.value);
  return values;
}

bool PimVerticalAlignment_areEqual(const PimVerticalAlignment value1, const PimVerticalAlignment value2) {
  return value1 == value2;
}

// Compares the stored numbers, so Top (0) sorts before Center (1) and Center before Bottom (2).
bool PimVerticalAlignment_isLessThan(const PimVerticalAlignment a, const PimVerticalAlignment b) { return a < b; }
