#pragma once
// The settings a window is given, in the order they are applied: a list of window properties.
// A missing list is an empty description.
//
//   PimWindowDescription d = PimWindowDescription_copy(input);   // new, unheld
//   PimWindowDescription_setProperty(d, size);

#include <json-c/json.h>

#include "type/PimWindowProperty.h"
#include "type/list/PimList_PimWindowProperty.h"

typedef PimList_PimWindowProperty PimWindowDescription;

extern const char *PimWindowDescription__moduleDetails;

PimWindowDescription PimWindowDescription_makeFromJson(json_object *js);
json_object *PimWindowDescription_getJson(const PimWindowDescription value);
char *PimWindowDescription_getSummary(const PimWindowDescription value);
PimWindowDescription PimWindowDescription_makeFromString(const char *str);
char *PimWindowDescription_getString(const PimWindowDescription value);
void PimWindowDescription_retain(PimWindowDescription value);
void PimWindowDescription_release(PimWindowDescription value);

// A new list: empty for a missing description, else a copy.
PimWindowDescription PimWindowDescription_copy(const PimWindowDescription description);
// Appends the property; nothing for a missing description.
void PimWindowDescription_setProperty(PimWindowDescription description, const PimWindowProperty property);
// The list itself, not a copy.
PimList_PimWindowProperty PimWindowDescription_getWindowProperties(const PimWindowDescription description);
