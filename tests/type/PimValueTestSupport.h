#pragma once
#include "tests/support/PimTestSupport.h"
// Helpers for the value-type tests: owning malloc'd texts, holding lists, reading JSON texts.

#include <json-c/json.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/base/PimHeld.h"

namespace pim::typetest {

// Takes over a malloc'd text; null reads "(null)".
using pim::test::taken;

// The compact text of a JSON value, which it then releases; no value reads "(none)".
inline std::string jsonText(json_object *json) {
  std::string text = json ? json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN) : "(none)";
  json_object_put(json);
  return text;
}

// Holds one reference to a list for the scope (a null list too).
template <class List>
using HeldList = pim::Held<List>;

}  // namespace pim::typetest

// A held list of the element type T from values: HELD_LIST(PimReal, {1, 2}).
#define HELD_LIST(T, ...) \
  pim::typetest::heldList<PimList_##T, T>(PimListCreate_##T, PimListAppendValue_##T, __VA_ARGS__)

namespace pim::typetest {
template <class List, class T>
HeldList<List> heldList(List (*create)(), void (*append)(List, T), std::initializer_list<T> values) {
  HeldList<List> held(create());
  for (const T &v : values) append(held.get(), v);
  return held;
}
}  // namespace pim::typetest
