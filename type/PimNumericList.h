#pragma once
// What the integer and real list operations share: one pass over a list's contiguous items.
//
//   PimReal low = pim::type::extreme(items, count, &index, DBL_MAX, std::less<>());
//   auto [largest, smallest] = pim::type::spread(items, count);

#include <cstdint>
#include <utility>

namespace pim::type {

// The first item that `better` prefers to everything before it and to `start`, with its 1-based
// index; 0 and index 0 for no items. When no item beats `start` (all equal to it, or all NaN)
// the result is `start` and the index names the first item.
template <class T, class Better>
T extreme(const T *items, uint64_t count, uint64_t *outIndex, T start, Better better) {
  uint64_t index = 0;
  T result = count ? start : T(0);
  for (uint64_t i = 0; i < count; ++i)
    if (better(items[i], result)) {
      result = items[i];
      index = i + 1;
    }
  if (count && !index) index = 1;
  if (outIndex) *outIndex = index;
  return result;
}

// The largest and smallest of at least one item. Written so that for reals a NaN item replaces
// both, and the next number replaces the NaN again.
template <class T>
std::pair<T, T> spread(const T *items, uint64_t count) {
  T largest = items[0], smallest = items[0];
  for (uint64_t i = 1; i < count; ++i) {
    if (!(largest > items[i])) largest = items[i];
    if (!(smallest < items[i])) smallest = items[i];
  }
  return {largest, smallest};
}

}  // namespace pim::type
