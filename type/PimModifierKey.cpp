/*
 * Converts a modifier key to and from JSON, text and a display summary by way of one constant
 * table, and tests a key against the flags of a Mac event. Reading and listing use the table
 * without its last row, while writing looks a value up in the whole of it. The text forms are
 * built on the JSON ones.
 */
#include "type/PimModifierKey.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimModifierKey.h"

namespace {

using Row = pim::type::enumeration::Row<PimModifierKey>;

// In the order of the allowed values. The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimModifierKey_Any, "any", "Any"},
    {PimModifierKey_Command, "command", "Command"},
    {PimModifierKey_Option, "option", "Option"},
    {PimModifierKey_Control, "control", "Control"},
    {PimModifierKey_Shift, "shift", "Shift"},
    {PimModifierKey_None, "none", "None"},
    {PimModifierKey_Any, "", ""},
};
// The first six of the seven rows; with the last one included, Any would be listed twice.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

constexpr unsigned long shiftFlag = 1ul << 17, controlFlag = 1ul << 18, optionFlag = 1ul << 19,
                        commandFlag = 1ul << 20;

}  // namespace

const char *PimModifierKey__moduleDetails =
    "{ \"title\" : \"Modifier Key\", \"description\" : \"A key held down to modify an input event.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimModifierKey\" ] }";

PimModifierKey PimModifierKey_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimModifierKey_Any);
}

json_object *PimModifierKey_getJson(const PimModifierKey value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimModifierKey>(rows, value).name);
}

// The text is a strdup copy, so the caller must free it.
char *PimModifierKey_getSummary(const PimModifierKey value) {
  return strdup(pim::type::enumeration::rowOf<PimModifierKey>(rows, value).summary);
}

PimModifierKey PimModifierKey_makeFromString(const char *str) {
  return pim::type::fromString(str, PimModifierKey_makeFromJson);
}

char *PimModifierKey_getString(const PimModifierKey value) { return pim::type::toString(PimModifierKey_getJson(value)); }

PimList_PimModifierKey PimModifierKey_getAllowedValues(void) {
  PimList_PimModifierKey values = PimListCreate_PimModifierKey();
  for (const Row &row : named) PimListAppendValue_PimModifierKey(values, row.value);
  return values;
}

// With flags 0x120000, bits 17 and 20 are set: Shift, Command and Any match, while Control, Option
// and None do not. Bits outside 17 to 20 change no result.
bool PimModifierKey_doMacEventFlagsMatch(unsigned long flags, PimModifierKey modifierKey) {
  switch (modifierKey) {
    case PimModifierKey_None: return !(flags & (shiftFlag | controlFlag | optionFlag | commandFlag));
    case PimModifierKey_Shift: return flags & shiftFlag;
    case PimModifierKey_Control: return flags & controlFlag;
    case PimModifierKey_Option: return flags & optionFlag;
    case PimModifierKey_Command: return flags & commandFlag;
    case PimModifierKey_Any: return true;
  }
  // Reached by a value equal to no enumerator, such as 6 (Shift | Control): the switch compares
  // whole values, so combined keys are not tested bit by bit.
  return false;
}
