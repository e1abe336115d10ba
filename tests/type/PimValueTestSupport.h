#pragma once
// Helpers for the value-type tests: owning malloc'd texts, holding lists, reading JSON texts.

#include <json-c/json.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace pim::typetest {

// Takes over a malloc'd text; null reads "(null)".
inline std::string taken(char *text) {
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text ? text : "(null)";
}

// The compact text of a JSON value, which it then releases; no value reads "(none)".
inline std::string jsonText(json_object *json) {
  std::string text = json ? json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN) : "(none)";
  json_object_put(json);
  return text;
}

// Holds one reference to a list for the scope (a null list too).
template <class List>
class HeldList {
 public:
  HeldList(List list, void (*retain)(List), void (*release)(List)) : list_(list), release_(release) { retain(list_); }
  ~HeldList() { release_(list_); }
  HeldList(HeldList &&other) noexcept : list_(other.list_), release_(other.release_) { other.list_ = nullptr; }
  HeldList(const HeldList &) = delete;
  HeldList &operator=(const HeldList &) = delete;
  List get() const { return list_; }
  operator List() const { return list_; }

 private:
  List list_;
  void (*release_)(List);
};

}  // namespace pim::typetest

// A held list of the element type T from values: HELD_LIST(PimReal, {1, 2}).
#define HELD_LIST(T, ...)                                                                                  \
  pim::typetest::heldList<PimList_##T, T>(PimListCreate_##T, PimListAppendValue_##T, PimList_##T##_retain, \
                                          PimList_##T##_release, __VA_ARGS__)

namespace pim::typetest {
template <class List, class T>
HeldList<List> heldList(List (*create)(), void (*append)(List, T), void (*retain)(List), void (*release)(List),
                        std::initializer_list<T> values) {
  HeldList<List> held(create(), retain, release);
  for (const T &v : values) append(held.get(), v);
  return held;
}
}  // namespace pim::typetest
