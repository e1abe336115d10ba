/*
 * Reads, writes, compares and combines axis-aligned boxes stored as center and size. Containment,
 * intersection and union first turn that form into edges, and the last two turn the resulting
 * edges back into a center and a size. A box of all zeros doubles as the result for unusable JSON
 * and for an empty intersection. Strings go through the JSON form in both directions.
 */
#include "type/PimRectangle.h"

#include <algorithm>
#include <array>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"

const char *PimRectangle__moduleDetails =
    "{ \"title\" : \"Rectangle\", \"description\" : \"A 2-dimensional axis-aligned box.\", "
    "\"keywords\" : [ \"coordinate\", \"point\", \"size\", \"box\", \"square\", ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimPoint2d\", \"PimReal\", \"PimText\" ] }";

// A missing key leaves its half at zero, so an object with only "size" gives a box centered on the
// origin.
PimRectangle PimRectangle_makeFromJson(json_object *js) {
  PimRectangle r{};
  if (!json_object_is_type(js, json_type_object)) return r;
  // The lookup lends its result without adding a reference, so nothing is released here.
  json_object *half = nullptr;
  if (json_object_object_get_ex(js, "center", &half)) r.center = PimPoint2d_makeFromJson(half);
  if (json_object_object_get_ex(js, "size", &half)) r.size = PimPoint2d_makeFromJson(half);
  return r;
}

json_object *PimRectangle_getJson(const PimRectangle value) {
  json_object *js = json_object_new_object();
  // The add call takes over the reference to the new point, so only the outer object is left for
  // the caller to release.
  json_object_object_add(js, "center", PimPoint2d_getJson(value.center));
  json_object_object_add(js, "size", PimPoint2d_getJson(value.size));
  return js;
}

char *PimRectangle_getSummary(const PimRectangle value) {
  return PimText_format("%g\u00d7%g @ %g,%g", double(value.size.x), double(value.size.y), double(value.center.x),
                        double(value.center.y));
}

PimRectangle PimRectangle_makeFromString(const char *str) {
  return pim::type::fromString(str, PimRectangle_makeFromJson);
}

char *PimRectangle_getString(const PimRectangle value) { return pim::type::toString(PimRectangle_getJson(value)); }

bool PimRectangle_areEqual(const PimRectangle value1, const PimRectangle value2) {
  return PimPoint2d_areEqual(value1.center, value2.center) && PimPoint2d_areEqual(value1.size, value2.size);
}

// Orders by center first and looks at the size only when neither center is less than the other.
bool PimRectangle_isLessThan(const PimRectangle a, const PimRectangle b) {
  if (PimPoint2d_isLessThan(a.center, b.center)) return true;
  if (PimPoint2d_isLessThan(b.center, a.center)) return false;
  return PimPoint2d_isLessThan(a.size, b.size);
}

// All four edges belong to the rectangle.
bool PimRectangle_isPointInside(PimRectangle rectangle, PimPoint2d point) {
  float halfWidth = 0.5f * rectangle.size.x, halfHeight = 0.5f * rectangle.size.y;
  return rectangle.center.x - halfWidth <= point.x && point.x <= rectangle.center.x + halfWidth &&
         rectangle.center.y - halfHeight <= point.y && point.y <= rectangle.center.y + halfHeight;
}

namespace {

struct Edges {
  float left, right, bottom, top;
};

// Halves and adds in double, then rounds each edge once to float.
Edges edgesOf(PimRectangle r) {
  double halfWidth = r.size.x * 0.5, halfHeight = r.size.y * 0.5;
  return {float(r.center.x - halfWidth), float(r.center.x + halfWidth), float(r.center.y - halfHeight),
          float(r.center.y + halfHeight)};
}

}  // namespace

// Rectangles that only touch, or overlap by less than about 1e-5, have an empty intersection.
PimRectangle PimRectangle_intersection(PimRectangle rectangleA, PimRectangle rectangleB) {
  constexpr float epsilon = 0.00001f;
  Edges a = edgesOf(rectangleA), b = edgesOf(rectangleB);
  if (b.left + epsilon > a.right || a.left + epsilon > b.right || b.bottom + epsilon > a.top ||
      a.bottom + epsilon > b.top)
    return PimRectangle{};
  // The overlap runs from the larger lower edge to the smaller upper edge: x spans -1..1 and 0..4
  // give 0..1, so center 0.5 and width 1.
  float left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  float bottom = std::max(a.bottom, b.bottom), top = std::min(a.top, b.top);
  return PimRectangle{{(left + right) * 0.5f, (bottom + top) * 0.5f}, {right - left, top - bottom}};
}

// Both rectangles count, also one of zero size.
PimRectangle PimRectangle_union(PimRectangle rectangleA, PimRectangle rectangleB) {
  // Edges stay in double until the result is built. Spans -1..1 and 3..5 give -1..5, so center 2
  // and width 6. An empty intersection passed in here stretches the union to the origin.
  auto edges = [](PimRectangle r) {
    double cx = r.center.x, cy = r.center.y, halfWidth = r.size.x * 0.5, halfHeight = r.size.y * 0.5;
    return std::array<double, 4>{cx - halfWidth, cx + halfWidth, cy - halfHeight, cy + halfHeight};
  };
  auto a = edges(rectangleA), b = edges(rectangleB);
  double left = std::min(a[0], b[0]), right = std::max(a[1], b[1]);
  double bottom = std::min(a[2], b[2]), top = std::max(a[3], b[3]);
  return PimRectangle{{float((right + left) * 0.5), float((top + bottom) * 0.5)},
                      {float(right - left), float(top - bottom)}};
}
