/*
 * Builds, compares and serialises file-drag events, each a position plus an optional URL list. The
 * event is a plain value, and only its list is counted: making or reading an event doesn't retain
 * the list, so whoever stores the event pairs PimDragEvent_retain with PimDragEvent_release.
 */
#include "type/PimDragEvent.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/PimHeap.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimUrl.h"

const char *PimDragEvent__moduleDetails =
    "{ \"title\" : \"Drag Event\", \"description\" : \"Information about an in-progress or completed file drag.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimPoint2d\", \"PimUrl\", "
    "\"PimList_PimUrl\" ] }";

PimDragEvent PimDragEvent_make(PimPoint2d position, PimList_PimUrl urls) {
  PimDragEvent event;
  // Clears the reserved bytes and any padding as well as the named fields, so no stray stack bytes
  // travel with the event.
  std::memset(&event, 0, sizeof event);
  event.position = position;
  event.urls = urls;
  return event;
}

PimDragEvent PimDragEvent_makeFromJson(json_object *js) {
  json_object *position = nullptr, *urls = nullptr;
  PimPoint2d point{0, 0};
  // A missing key, or JSON that isn't an object, leaves the default in place: the point (0, 0)
  // here and no list below.
  if (json_object_object_get_ex(js, "position", &position)) point = PimPoint2d_makeFromJson(position);
  PimList_PimUrl list = nullptr;
  if (json_object_object_get_ex(js, "urls", &urls)) list = PimList_PimUrl_makeFromJson(urls);
  return PimDragEvent_make(point, list);
}

json_object *PimDragEvent_getJson(const PimDragEvent value) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "position", PimPoint2d_getJson(value.position));
  if (value.urls) json_object_object_add(js, "urls", PimList_PimUrl_getJson(value.urls));
  return js;
}

char *PimDragEvent_getSummary(const PimDragEvent value) {
  char *urls = PimList_PimUrl_getSummary(value.urls);
  // A position of (0, 0.5) gives "0,0.5<br>" followed by the list's summary, or by nothing when
  // that summary is null.
  char *summary = PimText_format("%g,%g<br>%s", double(value.position.x), double(value.position.y), urls ? urls : "");
  std::free(urls);
  return summary;
}

PimDragEvent PimDragEvent_makeFromString(const char *str) {
  return pim::type::fromString(str, PimDragEvent_makeFromJson);
}

char *PimDragEvent_getString(const PimDragEvent value) { return pim::type::toString(PimDragEvent_getJson(value)); }

bool PimDragEvent_areEqual(const PimDragEvent a, const PimDragEvent b) {
  return PimPoint2d_areEqual(a.position, b.position) && PimList_PimUrl_areEqual(a.urls, b.urls);
}

bool PimDragEvent_isLessThan(const PimDragEvent a, const PimDragEvent b) {
  if (PimPoint2d_isLessThan(a.position, b.position)) return true;
  // The second test tells "greater" from "tied". Only tied positions let the URL lists decide,
  // which keeps the order lexicographic.
  if (PimPoint2d_isLessThan(b.position, a.position)) return false;
  return PimList_PimUrl_isLessThan(a.urls, b.urls);
}

void PimDragEvent_retain(PimDragEvent value) { PimRetain(value.urls); }

void PimDragEvent_release(PimDragEvent value) { PimRelease(value.urls); }
