/*
 * Converts booleans to and from JSON, text and a readable summary, lists the two values and
 * compares them. Text goes through the JSON reader, which yields exactly 0 or 1 whatever it is
 * given.
 */
#include "type/PimBoolean.h"

#include <cctype>
#include <cstring>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimBoolean.h"

const char *PimBoolean__moduleDetails =
    "{ \"title\" : \"Boolean\", \"description\" : \"A boolean (true/false) value.\", "
    "\"keywords\" : [ \"true\", \"false\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimBoolean\" ] }";

PimBoolean PimBoolean_makeFromJson(json_object *js) {
  // "false", "no", "nil": a string that reads as a negative word.
  if (json_object_is_type(js, json_type_string)) {
    // Lower-casing lets "False" and "NO" match as well. The cast to unsigned char is needed
    // because tolower is undefined for negative characters. An empty string gives its terminator,
    // which matches neither letter.
    char first = static_cast<char>(std::tolower(static_cast<unsigned char>(json_object_get_string(js)[0])));
    if (first == 'f' || first == 'n') return 0;
  }
  // json-c decides the rest: a non-zero number or a non-empty string such as "yes" is true.
  return json_object_get_boolean(js) ? 1 : 0;
}

json_object *PimBoolean_getJson(const PimBoolean value) { return json_object_new_boolean(value == 1); }

char *PimBoolean_getSummary(const PimBoolean value) { return strdup(value ? "True" : "False"); }

PimBoolean PimBoolean_makeFromString(const char *str) { return pim::type::fromString(str, PimBoolean_makeFromJson); }

char *PimBoolean_getString(const PimBoolean value) { return pim::type::toString(PimBoolean_getJson(value)); }

PimList_PimBoolean PimBoolean_getAllowedValues(void) {
  PimList_PimBoolean values = PimListCreate_PimBoolean();
  PimListAppendValue_PimBoolean(values, 0);
  PimListAppendValue_PimBoolean(values, 1);
  return values;
}

bool PimBoolean_areEqual(const PimBoolean value1, const PimBoolean value2) { return value1 == value2; }

// False sorts before true; 1 and 2 are both true, so neither is less.
bool PimBoolean_isLessThan(const PimBoolean a, const PimBoolean b) { return !a && b; }
