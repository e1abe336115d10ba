#pragma once
// What the three point types share, on their components as arrays. Only type/PimPoint*.cpp
// include it.
//
//   Components<2> c = point::read<2>(js, "%20g, %20g", point::Reader::real);
//   return point::write<2>(c, point::Writer::real);

#include <json-c/json.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "type/PimReal.h"
#include "type/PimText.h"

namespace pim::type::point {

template <std::size_t N>
using Components = std::array<float, N>;

inline constexpr const char *lowerKeys[] = {"x", "y", "z", "w"};
inline constexpr const char *upperKeys[] = {"X", "Y", "Z", "W"};

// How object values and components are read and written: the 2D and 4D points go through the
// real's forms ("nan", "inf"); the 3D point uses plain JSON doubles.
enum class Style { real, plainDouble };

template <std::size_t N>
Components<N> read(json_object *js, const char *scanFormat, Style style) {
  Components<N> c{};
  if (json_object_is_type(js, json_type_array)) {
    std::size_t length = json_object_array_length(js);
    for (std::size_t i = 0; i < N && i < length; ++i)
      c[i] = static_cast<float>(json_object_get_double(json_object_array_get_idx(js, i)));
  } else if (json_object_is_type(js, json_type_string)) {
    const char *text = json_object_get_string(js);
    if constexpr (N == 2) std::sscanf(text, scanFormat, &c[0], &c[1]);
    if constexpr (N == 3) std::sscanf(text, scanFormat, &c[0], &c[1], &c[2]);
    if constexpr (N == 4) std::sscanf(text, scanFormat, &c[0], &c[1], &c[2], &c[3]);
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      json_object *value = nullptr;
      if (!json_object_object_get_ex(js, lowerKeys[i], &value) && !json_object_object_get_ex(js, upperKeys[i], &value))
        continue;
      c[i] = static_cast<float>(style == Style::real ? PimReal_makeFromJson(value) : json_object_get_double(value));
    }
  }
  return c;
}

template <std::size_t N>
json_object *write(const Components<N> &c, Style style) {
  json_object *js = json_object_new_object();
  for (std::size_t i = 0; i < N; ++i) {
    double value = c[i];
    json_object_object_add(js, lowerKeys[i],
                           style == Style::real ? PimReal_getJson(value) : json_object_new_double(value));
  }
  return js;
}

template <std::size_t N>
char *summary(const Components<N> &c) {
  if constexpr (N == 2) return PimText_format("%g, %g", double(c[0]), double(c[1]));
  if constexpr (N == 3) return PimText_format("%g, %g, %g", double(c[0]), double(c[1]), double(c[2]));
  if constexpr (N == 4) return PimText_format("%g, %g, %g, %g", double(c[0]), double(c[1]), double(c[2]), double(c[3]));
}

template <std::size_t N>
bool areEqualWithinTolerance(const Components<N> &a, const Components<N> &b) {
  for (std::size_t i = 0; i < N; ++i)
    if (!PimReal_areEqual(a[i], b[i])) return false;
  return true;
}

template <std::size_t N>
bool isLessThan(const Components<N> &a, const Components<N> &b) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (PimReal_isLessThan(a[i], b[i])) return true;
    if (PimReal_isLessThan(b[i], a[i])) return false;
  }
  return PimReal_isLessThan(a[N - 1], b[N - 1]);
}

template <std::size_t N>
bool isWithinRange(const Components<N> &p, const Components<N> &minimum, const Components<N> &maximum) {
  for (std::size_t i = 0; i < N; ++i)
    if (!(minimum[i] <= p[i] && p[i] <= maximum[i])) return false;
  return true;
}

// Items are the list's contiguous storage; `of` turns an item into its components.
template <std::size_t N, class Item, class Of>
bool areEqualListWithinTolerance(const Item *items, uint64_t count, const Components<N> &tolerance, Of of) {
  if (count < 2) return true;
  Components<N> smallest = of(items[0]), largest = smallest;
  for (uint64_t k = 1; k < count; ++k) {
    Components<N> c = of(items[k]);
    for (std::size_t i = 0; i < N; ++i) {
      smallest[i] = std::fminf(smallest[i], c[i]);
      largest[i] = std::fmaxf(largest[i], c[i]);
    }
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!(tolerance[i] >= largest[i] - smallest[i])) return false;
  return true;
}

// The minimum (or, with `maximum`, the maximum) by the points' order; ties keep the earlier item.
template <std::size_t N, class Item, class Of>
Components<N> extreme(const Item *items, uint64_t count, uint64_t *outIndex, bool maximum, Of of) {
  Components<N> running{};
  uint64_t index = 0;
  if (count) running.fill(maximum ? -FLT_MAX : FLT_MAX);
  for (uint64_t k = 0; k < count; ++k) {
    Components<N> c = of(items[k]);
    if (maximum ? isLessThan<N>(running, c) : isLessThan<N>(c, running)) {
      running = c;
      index = k + 1;
    }
  }
  // No item passed the start point (NaN, or every item at the limit): name the first item.
  if (count && !index) index = 1;
  if (outIndex) *outIndex = index;
  return running;
}

// `at` gives the components of the 1-based item.
template <std::size_t N, class At>
Components<N> average(uint64_t count, At at) {
  Components<N> sum{};
  if (count == 0) return sum;
  for (uint64_t k = 1; k <= count; ++k) {
    Components<N> c = at(k);
    for (std::size_t i = 0; i < N; ++i) sum[i] += c[i];
  }
  for (std::size_t i = 0; i < N; ++i) sum[i] /= static_cast<float>(count);
  return sum;
}

// `draw` is the real random of two limits; components are drawn in order, x first.
template <std::size_t N, class Draw>
Components<N> random(const Components<N> &minimum, const Components<N> &maximum, Draw draw) {
  Components<N> c{};
  for (std::size_t i = 0; i < N; ++i) c[i] = static_cast<float>(draw(double(minimum[i]), double(maximum[i])));
  return c;
}

}  // namespace pim::type::point
