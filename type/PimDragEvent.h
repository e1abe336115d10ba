#pragma once
// A file drag over a graphics window: where it is, in composition units of the window's view,
// and the files it carries as normalised file URLs (none when unknown).
//
//   PimDragEvent e = PimDragEvent_make(PimPoint2d{0, 0.5f}, urls);   // urls held by the event's users
//   char *json = PimDragEvent_getString(e);   // {"position":[0,0.5],"urls":["file:///a"]}
#include <json-c/json.h>

#include <cstdint>

#include "type/PimPoint2d.h"
#include "type/PimUrl.h"

struct PimDragEvent {
  PimPoint2d position;
  PimList_PimUrl urls;
  char reserved[42];  // always zero
};

extern const char *PimDragEvent__moduleDetails;

PimDragEvent PimDragEvent_make(PimPoint2d position, PimList_PimUrl urls);
// "position" ((0, 0) when missing) and "urls" (none when missing); never fails.
PimDragEvent PimDragEvent_makeFromJson(json_object *js);
// "position", and "urls" only when there is a list.
json_object *PimDragEvent_getJson(const PimDragEvent value);
char *PimDragEvent_getSummary(const PimDragEvent value);
PimDragEvent PimDragEvent_makeFromString(const char *str);
char *PimDragEvent_getString(const PimDragEvent value);
bool PimDragEvent_areEqual(const PimDragEvent a, const PimDragEvent b);
bool PimDragEvent_isLessThan(const PimDragEvent a, const PimDragEvent b);
void PimDragEvent_retain(PimDragEvent value);
void PimDragEvent_release(PimDragEvent value);
