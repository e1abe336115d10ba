#pragma once
// What the string forms of every value type share: a value's string form is its compact JSON.
//
//   PimReal PimReal_makeFromString(const char *s) { return pim::type::fromString(s, PimReal_makeFromJson); }
//   char *PimReal_getString(PimReal v) { return pim::type::toString(PimReal_getJson(v)); }

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pim::type {

// Parses the text (a missing or malformed text is no JSON value), reads it, releases the JSON.
template <class Reader>
auto fromString(const char *text, Reader makeFromJson) {
  json_object *json = text ? json_tokener_parse(text) : nullptr;
  auto value = makeFromJson(json);
  json_object_put(json);
  return value;
}

// Serialises the JSON plainly into a new malloc block (no JSON value gives "null"), then releases it.
inline char *toString(json_object *json) {
  char *text = strdup(json ? json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN) : "null");
  json_object_put(json);
  return text;
}

// The text a non-string JSON value stands for, as numeric readers see it: a string's content,
// otherwise json-c's own text of the value.
inline std::string numericText(json_object *json) {
  if (json_object_is_type(json, json_type_string)) return json_object_get_string(json);
  return json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
}

}  // namespace pim::type
