/*
 * Implements a window description by handing its calls to the list of window properties, which is
 * the same type under another name. JSON, text and reference counting therefore follow the list's
 * rules. Copying differs in that a missing description becomes a new, empty list.
 */
#include "type/PimWindowDescription.h"

const char *PimWindowDescription__moduleDetails =
    "{ \"title\" : \"Window Description\", \"description\" : \"The settings for a window, such as its title and "
    "whether it is full-screen.\", \"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ "
    "\"PimList_PimWindowProperty\" ] }";

PimWindowDescription PimWindowDescription_makeFromJson(json_object *js) {
  return PimList_PimWindowProperty_makeFromJson(js);
}

json_object *PimWindowDescription_getJson(const PimWindowDescription value) {
  return PimList_PimWindowProperty_getJson(value);
}

char *PimWindowDescription_getSummary(const PimWindowDescription value) {
  return PimList_PimWindowProperty_getSummary(value);
}

PimWindowDescription PimWindowDescription_makeFromString(const char *str) {
  return PimList_PimWindowProperty_makeFromString(str);
}

char *PimWindowDescription_getString(const PimWindowDescription value) {
  return PimList_PimWindowProperty_getString(value);
}

void PimWindowDescription_retain(PimWindowDescription value) { PimList_PimWindowProperty_retain(value); }

void PimWindowDescription_release(PimWindowDescription value) { PimList_PimWindowProperty_release(value); }

PimWindowDescription PimWindowDescription_copy(const PimWindowDescription description) {
  // A missing input still yields a list, so the caller can append to the result without testing it
  // first.
  return description ? PimListCopy_PimWindowProperty(description) : PimListCreate_PimWindowProperty();
}

void PimWindowDescription_setProperty(PimWindowDescription description, const PimWindowProperty property) {
  // Edits the list in place, so whoever else holds it sees the change too.
  PimListAppendValue_PimWindowProperty(description, property);
}

PimList_PimWindowProperty PimWindowDescription_getWindowProperties(const PimWindowDescription description) {
  // No reference is added: a caller that keeps the list beyond the description's life must retain
  // it.
  return description;
}
