/*
 * Converts interaction types to and from their names through one table. Writing and summarising
 * look a value up in the whole table, whose last row catches unknown values; reading and listing
 * use the named rows alone. A new type needs its row before that last one.
 */
#include "type/PimInteractionType.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimInteractionType.h"

namespace {

using Row = pim::type::enumeration::Row<PimInteractionType>;

// The last row stands for every other stored value: written as "none", summarised as "".
constexpr Row rows[] = {
    {PimInteractionType_None, "none", "None"},
    {PimInteractionType_Move, "move", "Move"},
    {PimInteractionType_Press, "press", "Press"},
    {PimInteractionType_Release, "release", "Release"},
    {PimInteractionType_Click, "click", "Click"},
    {PimInteractionType_DragStart, "dragStart", "DragStart"},
    {PimInteractionType_Drag, "drag", "Drag"},
    {PimInteractionType_DragFinish, "dragFinish", "DragFinish"},
    {PimInteractionType_Canceled, "canceled", "Canceled"},
    {PimInteractionType_None, "none", ""},
};
// Without the last row, None appears once among the allowed values: nine rows of the ten remain.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimInteractionType__moduleDetails =
    "{ \"title\" : \"Interaction Type\", \"description\" : \"What the last update of a UI interaction found.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimInteractionType\" ] }";

PimInteractionType PimInteractionType_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimInteractionType_None);
}

json_object *PimInteractionType_getJson(const PimInteractionType value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimInteractionType>(rows, value).name);
}

char *PimInteractionType_getSummary(const PimInteractionType value) {
  // The table's text is constant, so the caller gets a heap copy to free, as
  // PimInteraction_getSummary does.
  return strdup(pim::type::enumeration::rowOf<PimInteractionType>(rows, value).summary);
}

PimInteractionType PimInteractionType_makeFromString(const char *str) {
  return pim::type::fromString(str, PimInteractionType_makeFromJson);
}

char *PimInteractionType_getString(const PimInteractionType value) {
  return pim::type::toString(PimInteractionType_getJson(value));
}

PimList_PimInteractionType PimInteractionType_getAllowedValues(void) {
  PimList_PimInteractionType values = PimListCreate_PimInteractionType();
  // The list is built anew on each call, in table order from None to Canceled.
  for (const Row &row : named) PimListAppendValue_PimInteractionType(values, row.value);
  return values;
}

bool PimInteractionType_areEqual(const PimInteractionType value1, const PimInteractionType value2) {
  return value1 == value2;
}
