/*
 * Converts a plane transform to and from JSON, text and a readable summary, and applies it to
 * points by lifting it into a PimTransform first. Text goes through JSON in both directions, with
 * the JSON reader and writer here plugged into the shared string helpers. A value close to the
 * identity is written as the bare string "identity"; that reads back correctly because the reader
 * starts from the identity and finds no members in a string.
 */
#include "type/PimTransform2d.h"

#include <cmath>
#include <cstring>

#include "type/PimText.h"
#include "type/PimTransform.h"
#include "type/PimTypeFamily.h"

namespace {

// The tolerance lets rounding leftovers such as a scale of 1.000001 still count as the identity.
// Rotation is compared as it stands, so a full turn (about 6.28) doesn't count. A NaN fails its
// comparison and so is not the identity either.
bool isIdentity(const PimTransform2d &t) {
  auto below = [](double v) { return std::fabs(v) < 0.00001; };
  auto nearOne = [](double v) { return std::fabs(v - 1) <= 0.00001; };
  return below(t.translation.x) && below(t.translation.y) && nearOne(t.scale.x) && nearOne(t.scale.y) &&
         below(t.rotation);
}

// Two elements by index; a missing element, or a value that isn't an array at all, reads as 0.
PimPoint2d pair(json_object *js) {
  if (!json_object_is_type(js, json_type_array)) return PimPoint2d{0, 0};
  return PimPoint2d{float(json_object_get_double(json_object_array_get_idx(js, 0))),
                    float(json_object_get_double(json_object_array_get_idx(js, 1)))};
}

json_object *array(PimPoint2d p) {
  json_object *js = json_object_new_array();
  json_object_array_add(js, json_object_new_double(p.x));
  json_object_array_add(js, json_object_new_double(p.y));
  return js;
}

}  // namespace

const char *PimTransform2d__moduleDetails =
    "{ \"title\" : \"2D Transform\", "
    "\"description\" : \"A 2D transformation (scale, rotation, translation).\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimPoint2d\", \"PimReal\", \"PimText\", \"PimTransform\" ] }";

PimTransform2d PimTransform2d_makeIdentity(void) { return PimTransform2d{{0, 0}, 0, {1, 1}}; }

PimTransform2d PimTransform2d_make(PimPoint2d translation, double rotation, PimPoint2d scale) {
  return PimTransform2d{translation, rotation, scale};
}

PimPoint2d PimTransform2d_transform_PimPoint2d(PimTransform2d transform, PimPoint2d point) {
  return PimTransform_transform_PimPoint2d(PimTransform_makeFrom2d(transform), point);
}

PimPoint3d PimTransform2d_transform_PimPoint3d(PimTransform2d transform, PimPoint3d point) {
  return PimTransform_transform_PimPoint3d(PimTransform_makeFrom2d(transform), point);
}

PimTransform2d PimTransform2d_makeFromJson(json_object *js) {
  // Starting from the identity lets members be absent: {"rotation": 1} keeps translation (0, 0)
  // and scale (1, 1). A member that is present replaces both numbers, so "scale": [2] reads as (2,
  // 0).
  PimTransform2d t = PimTransform2d_makeIdentity();
  json_object *value = nullptr;
  if (json_object_object_get_ex(js, "rotation", &value)) t.rotation = json_object_get_double(value);
  if (json_object_object_get_ex(js, "translation", &value)) t.translation = pair(value);
  if (json_object_object_get_ex(js, "scale", &value)) t.scale = pair(value);
  return t;
}

json_object *PimTransform2d_getJson(const PimTransform2d value) {
  if (isIdentity(value)) return json_object_new_string("identity");
  json_object *js = json_object_new_object();
  // The object takes over each value added to it, so releasing the object alone frees the whole
  // tree.
  json_object_object_add(js, "translation", array(value.translation));
  json_object_object_add(js, "rotation", json_object_new_double(value.rotation));
  json_object_object_add(js, "scale", array(value.scale));
  return js;
}

PimTransform2d PimTransform2d_makeFromString(const char *str) {
  return pim::type::fromString(str, PimTransform2d_makeFromJson);
}

char *PimTransform2d_getString(const PimTransform2d value) {
  return pim::type::toString(PimTransform2d_getJson(value));
}

char *PimTransform2d_getSummary(const PimTransform2d value) {
  if (isIdentity(value)) return strdup("identity transform (no change)");
  // Rotation is held in radians and shown in degrees: M_PI / 2 prints as 90.
  return PimText_format("<div>translation (%g, %g)</div><div>rotation %g\u00b0</div><div>scale (%g, %g)</div>",
                        double(value.translation.x), double(value.translation.y), value.rotation * 180 / M_PI,
                        double(value.scale.x), double(value.scale.y));
}
