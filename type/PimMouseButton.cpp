/*
 * Converts a mouse button to and from JSON, text and a display summary through one constant table.
 * Writers search all the rows, whereas the reader and the list of allowed values see only the
 * named ones. The text functions wrap the JSON functions, so both forms share the same names.
 */
#include "type/PimMouseButton.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimMouseButton.h"

namespace {

using Row = pim::type::enumeration::Row<PimMouseButton>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimMouseButton_Left, "left", "Left"},
    {PimMouseButton_Middle, "middle", "Middle"},
    {PimMouseButton_Right, "right", "Right"},
    {PimMouseButton_Any, "any", "Any"},
    {PimMouseButton_Left, "", ""},
};
// Four of the five rows, which keeps Left from being offered twice.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimMouseButton__moduleDetails =
    "{ \"title\" : \"Mouse Button\", \"description\" : \"A button of the mouse.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimMouseButton\" ] }";

// Left, the enumerator with value 0, is handed over as the fallback.
PimMouseButton PimMouseButton_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimMouseButton_Left);
}

json_object *PimMouseButton_getJson(const PimMouseButton value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimMouseButton>(rows, value).name);
}

// strdup allocates the result, which the caller must free.
char *PimMouseButton_getSummary(const PimMouseButton value) {
  return strdup(pim::type::enumeration::rowOf<PimMouseButton>(rows, value).summary);
}

PimMouseButton PimMouseButton_makeFromString(const char *str) {
  return pim::type::fromString(str, PimMouseButton_makeFromJson);
}

char *PimMouseButton_getString(const PimMouseButton value) { return pim::type::toString(PimMouseButton_getJson(value)); }

// The list follows the order of the rows, so moving a row reorders the choices.
PimList_PimMouseButton PimMouseButton_getAllowedValues(void) {
  PimList_PimMouseButton values = PimListCreate_PimMouseButton();
  for (const Row &row : named) PimListAppendValue_PimMouseButton(values, row.value);
  return values;
}
