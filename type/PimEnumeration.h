#pragma once
// What the enumerations share: a table of values with their JSON names and summaries, whose
// last row stands for every value not in the table. Only type/Pim<Enumeration>.cpp include it.
//
//   constexpr Row<PimSizingMode> rows[] = {{PimSizingMode_Stretch, "stretch", "Stretch"}, ...};
//   PimSizingMode mode = enumeration::read(js, rows, PimSizingMode_Stretch);

#include <json-c/json.h>

#include <cstring>
#include <span>

namespace pim::type::enumeration {

template <class T>
struct Row {
  T value;
  const char *name;
  const char *summary;
};

// The row of a value; a value not in the table gets the last row.
template <class T>
const Row<T> &rowOf(std::span<const Row<T>> rows, T value) {
  for (const Row<T> &row : rows.first(rows.size() - 1))
    if (row.value == value) return row;
  return rows.back();
}

// A JSON string matched exactly against the names of `rows`; any other JSON counts as the empty
// text. No match gives the default.
template <class T>
T read(json_object *js, std::span<const Row<T>> rows, T defaultValue) {
  const char *text = json_object_is_type(js, json_type_string) ? json_object_get_string(js) : "";
  for (const Row<T> &row : rows)
    if (std::strcmp(row.name, text) == 0) return row.value;
  return defaultValue;
}

}  // namespace pim::type::enumeration
