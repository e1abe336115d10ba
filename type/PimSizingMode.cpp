/*
 * Converts sizing modes to and from JSON and text, and lists the allowed ones, all from a single
 * table. Lookups by value search the whole table, so an unknown number ends at the last row and is
 * written as "stretch"; lookups by name and the list of allowed values use only the rows before
 * it. The text forms are built on the JSON ones, so a new mode needs just its enum value and a row
 * above the last.
 */
#include "type/PimSizingMode.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimSizingMode.h"

namespace {

using Row = pim::type::enumeration::Row<PimSizingMode>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimSizingMode_Stretch, "stretch", "Stretch"}, {PimSizingMode_Fit, "fit", "Fit"},
    {PimSizingMode_Fill, "fill", "Fill"},          {PimSizingMode_Proportional, "proportional", "Proportional"},
    {PimSizingMode_Stretch, "stretch", "Stretch"},
};
// Five rows less the last leave four, so Stretch appears once among the allowed values.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimSizingMode__moduleDetails =
    "{ \"title\" : \"Sizing Mode\", \"description\" : \"Controls how an image is resized in the event that the "
    "dimensions are not evenly scaled.\", "
    "\"keywords\" : [ \"resize\", \"scale\", \"fit\", \"fill\", \"stretch\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimSizingMode\" ] }";

PimSizingMode PimSizingMode_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimSizingMode_Stretch);
}

json_object *PimSizingMode_getJson(const PimSizingMode value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimSizingMode>(rows, value).name);
}

char *PimSizingMode_getSummary(const PimSizingMode value) {
  // The row's string is a constant, so the caller gets a copy to free.
  return strdup(pim::type::enumeration::rowOf<PimSizingMode>(rows, value).summary);
}

PimSizingMode PimSizingMode_makeFromString(const char *str) {
  return pim::type::fromString(str, PimSizingMode_makeFromJson);
}

char *PimSizingMode_getString(const PimSizingMode value) { return pim::type::toString(PimSizingMode_getJson(value)); }

PimList_PimSizingMode PimSizingMode_getAllowedValues(void) {
  PimList_PimSizingMode values = PimListCreate_PimSizingMode();
  for (const Row &row : named) PimListAppendValue_PimSizingMode(values, row.value);
  return values;
}
