/*
 * Converts screen values to and from JSON and strings, describes them for display, and counts and
 * compares them. A value is either a selector or, with isRealized set, a description of an actual
 * display, and the summary depends on which it is. The JSON form carries the selector alone, so a
 * realized screen that goes through it comes back unrealized. The string functions are thin
 * wrappers around the JSON ones.
 */
#include "type/PimScreen.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/PimHeap.h"
#include "type/PimInteger.h"
#include "type/PimTypeFamily.h"

namespace {

// Indexed by PimScreenType, so the order must follow the enum.
constexpr const char *typeNames[] = {"active", "primary", "secondary", "match-id", "match-name"};

}  // namespace

const char *PimScreen__moduleDetails =
    "{ \"title\" : \"Screen\", \"description\" : \"Information about a display screen.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimBoolean\", \"PimInteger\", \"PimPoint2d\", \"PimScreenCommon\", \"PimText\" ] }";

PimScreen PimScreen_makeFromJson(json_object *js) {
  PimScreen screen{};
  screen.type = PimScreenType_Active;
  json_object *o = nullptr;
  if (json_object_object_get_ex(js, "type", &o) && json_object_is_type(o, json_type_string)) {
    const char *name = json_object_get_string(o);
    // A name that matches nothing leaves the type at active, the default set above.
    for (int32_t t = 0; t < int32_t(std::size(typeNames)); ++t)
      if (std::strcmp(name, typeNames[t]) == 0) screen.type = PimScreenType(t);
  }
  // Missing keys give an id of -1 and an empty name, so the fields are set whatever the type.
  screen.id = json_object_object_get_ex(js, "id", &o) ? PimInteger_makeFromJson(o) : -1;
  screen.name = json_object_object_get_ex(js, "name", &o) ? PimText_makeFromJson(o) : PimText_make("");
  screen.displayMask = -1;
  screen.isRealized = false;
  return screen;
}

json_object *PimScreen_getJson(const PimScreen value) {
  json_object *js = json_object_new_object();
  // The type may hold a number outside the enum; the check keeps it from indexing past the table,
  // and such a value is written as active.
  bool known = value.type >= 0 && value.type < int32_t(std::size(typeNames));
  json_object_object_add(js, "type", json_object_new_string(known ? typeNames[value.type] : "active"));
  // Id and name are written just for the selector that matches on them: a primary screen with id 5
  // is read back with id -1.
  if (value.type == PimScreenType_MatchId) json_object_object_add(js, "id", PimInteger_getJson(value.id));
  if (value.type == PimScreenType_MatchName) json_object_object_add(js, "name", PimText_getJson(value.name));
  return js;
}

char *PimScreen_getSummary(const PimScreen value) {
  const char *name = value.name ? value.name : "";
  // Tested before the type, because a realized screen is described by its measurements however it
  // was selected.
  if (value.isRealized)
    return PimText_format("<div>Screen \"%s\"</div><div>%lld x %lld points</div><div>%lld x %lld DPI</div>", name,
                          static_cast<long long>(value.width), static_cast<long long>(value.height),
                          static_cast<long long>(value.dpiHorizontal), static_cast<long long>(value.dpiVertical));
  switch (value.type) {
    case PimScreenType_Active: return strdup("The screen with the active window.");
    case PimScreenType_Primary: return strdup("The primary screen (with the menu bar).");
    case PimScreenType_Secondary: return strdup("A secondary screen.");
    case PimScreenType_MatchId: return PimText_format("Screen #%lld", static_cast<long long>(value.id));
    case PimScreenType_MatchName: return PimText_format("The first screen whose name contains \"%s\"", name);
  }
  // Reached by a type outside the enum.
  return strdup("Unknown");
}

PimScreen PimScreen_makeFromString(const char *str) { return pim::type::fromString(str, PimScreen_makeFromJson); }

char *PimScreen_getString(const PimScreen value) { return pim::type::toString(PimScreen_getJson(value)); }

// The name is the one counted field; the rest are plain values copied with the struct.
void PimScreen_retain(PimScreen value) { PimRetain(value.name); }

void PimScreen_release(PimScreen value) { PimRelease(value.name); }

bool PimScreen_areEqual(const PimScreen value1, const PimScreen value2) {
  return value1.id == value2.id && PimText_areEqual(value1.name, value2.name) &&
         value1.isRealized == value2.isRealized &&
         PimPoint2d_areEqual(value1.topLeftPosition, value2.topLeftPosition) && value1.width == value2.width &&
         value1.height == value2.height && value1.dpiHorizontal == value2.dpiHorizontal &&
         value1.dpiVertical == value2.dpiVertical;
}

bool PimScreen_isLessThan(const PimScreen a, const PimScreen b) { return a.id < b.id; }
