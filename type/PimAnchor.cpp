/*
 * Converts anchors to and from JSON, text and readable summaries, and also lists, compares and
 * measures them. Each conversion splits the packed number into its two alignments, lets their own
 * functions handle the words, and joins the results. The string functions go through the JSON
 * ones, so both forms accept and produce the same names.
 */
#include "type/PimAnchor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimAnchor.h"

namespace {

// Reads one part of an anchor's name by the alignment's own reader.
template <class Reader>
auto alignmentNamed(const char *name, Reader makeFromJson) {
  // The readers take JSON, so the name is wrapped in a temporary string object, which is dropped
  // once the alignment has been read from it.
  json_object *js = json_object_new_string(name);
  auto alignment = makeFromJson(js);
  json_object_put(js);
  return alignment;
}

// Frees a malloc'd text when it goes out of scope, after the formatted result has been built from
// it.
std::unique_ptr<char, decltype(&std::free)> owned(char *text) { return {text, &std::free}; }

// The JSON name of one alignment.
template <class Alignment, class Writer>
std::string nameOf(Alignment alignment, Writer getJson) {
  json_object *js = getJson(alignment);
  // Copied before the object is put back, because json-c owns the returned characters and frees
  // them with the object.
  std::string name = json_object_get_string(js);
  json_object_put(js);
  return name;
}

}  // namespace

const char *PimAnchor__moduleDetails =
    "{ \"title\" : \"Anchor\", \"description\" : \"Horizontal + Vertical alignment.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimAnchor\", \"PimHorizontalAlignment\", \"PimText\", "
    "\"PimVerticalAlignment\" ] }";

PimAnchor PimAnchor_makeFromJson(json_object *js) {
  PimHorizontalAlignment horizontal = PimHorizontalAlignment_Center;
  PimVerticalAlignment vertical = PimVerticalAlignment_Center;
  if (json_object_is_type(js, json_type_string)) {
    // "right-bottom"; a part that the scan doesn't reach stays centered.
    char h[7] = "", v[7] = "";
    // Each part takes up to six letters, which "center" and "bottom" just fill, and the seventh
    // byte holds the terminator. "center-top" gives two parts; "right" gives one and leaves the
    // vertical centered. An empty string gives a negative count, which both tests below also
    // reject.
    int parts = std::sscanf(json_object_get_string(js), "%6[a-z]-%6[a-z]", h, v);
    if (parts >= 1) horizontal = alignmentNamed(h, PimHorizontalAlignment_makeFromJson);
    if (parts >= 2) vertical = alignmentNamed(v, PimVerticalAlignment_makeFromJson);
  } else {
    // The older-style object is only read, never written. A missing key keeps that direction
    // centered, and so does a null or a non-object value, where the lookup finds nothing.
    json_object *part = nullptr;
    if (json_object_object_get_ex(js, "horizontalAlignment", &part))
      horizontal = PimHorizontalAlignment_makeFromJson(part);
    if (json_object_object_get_ex(js, "verticalAlignment", &part)) vertical = PimVerticalAlignment_makeFromJson(part);
  }
  return PimAnchor_make(horizontal, vertical);
}

json_object *PimAnchor_getJson(const PimAnchor value) {
  std::string name = nameOf(PimAnchor_getHorizontal(value), PimHorizontalAlignment_getJson) + "-" +
                     nameOf(PimAnchor_getVertical(value), PimVerticalAlignment_getJson);
  return json_object_new_string(name.c_str());
}

char *PimAnchor_getSummary(const PimAnchor value) {
  // Without this case the text would repeat the word for center.
  if (PimAnchor_areEqual(value, PimAnchor_makeCentered())) return strdup("Center");
  // The vertical word comes first in the summary, whereas the JSON name starts with the horizontal
  // one.
  auto vertical = owned(PimVerticalAlignment_getSummary(PimAnchor_getVertical(value)));
  auto horizontal = owned(PimHorizontalAlignment_getSummary(PimAnchor_getHorizontal(value)));
  return PimText_format("%s %s", vertical.get(), horizontal.get());
}

PimAnchor PimAnchor_makeFromString(const char *str) { return pim::type::fromString(str, PimAnchor_makeFromJson); }

char *PimAnchor_getString(const PimAnchor value) { return pim::type::toString(PimAnchor_getJson(value)); }

// The top row from left to right, then the center row, then the bottom row.
PimList_PimAnchor PimAnchor_getAllowedValues(void) {
  PimList_PimAnchor values = PimListCreate_PimAnchor();
  for (PimVerticalAlignment v : {PimVerticalAlignment_Top, PimVerticalAlignment_Center, PimVerticalAlignment_Bottom})
    for (PimHorizontalAlignment h :
         {PimHorizontalAlignment_Left, PimHorizontalAlignment_Center, PimHorizontalAlignment_Right})
      PimListAppendValue_PimAnchor(values, PimAnchor_make(h, v));
  return values;
}

// 15 keeps two bits for each alignment, so 21 (16 + 5) equals 5.
bool PimAnchor_areEqual(const PimAnchor value1, const PimAnchor value2) { return (value1 & 15) == (value2 & 15); }

// The getters mask off higher bits too, so two anchors that are equal under areEqual are never
// less than each other.
bool PimAnchor_isLessThan(const PimAnchor a, const PimAnchor b) {
  if (PimAnchor_getHorizontal(a) < PimAnchor_getHorizontal(b)) return true;
  if (PimAnchor_getHorizontal(b) < PimAnchor_getHorizontal(a)) return false;
  return PimAnchor_getVertical(a) < PimAnchor_getVertical(b);
}

// For the left top anchor the result is (0.5, -0.5): the center of a 200 by 100 object lies 100 to
// the right of the anchor point and 50 below it.
PimPoint2d PimAnchor_getOffset(const PimAnchor anchor) {
  PimHorizontalAlignment h = PimAnchor_getHorizontal(anchor);
  PimVerticalAlignment v = PimAnchor_getVertical(anchor);
  // The last branch takes whatever is neither left nor center, including the spare two-bit value
  // 3.
  float x = h == PimHorizontalAlignment_Left ? 0.5f : h == PimHorizontalAlignment_Center ? 0.f : -0.5f;
  float y = v == PimVerticalAlignment_Top ? -0.5f : v == PimVerticalAlignment_Center ? 0.f : 0.5f;
  return PimPoint2d{x, y};
}
