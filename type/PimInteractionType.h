/*
 * Defines the result codes that PimInteraction_updateAtTime stores in a record, with their
 * conversions to JSON and text. A value is a plain 32-bit number.
 */
#pragma once
// What the last update of an interaction found.

#include <json-c/json.h>

#include <cstdint>

// PimInteraction_isLessThan sorts by these numbers first, so renumbering changes the order of
// sorted interactions.
enum PimInteractionType : int32_t {
  PimInteractionType_None = 0,
  PimInteractionType_Move = 1,
  PimInteractionType_Press = 2,
  PimInteractionType_Release = 3,
  PimInteractionType_Click = 4,
  PimInteractionType_DragStart = 5,
  PimInteractionType_Drag = 6,
  PimInteractionType_DragFinish = 7,
  // PimInteraction_updateAtTime doesn't produce this value; a record can get it from JSON or from
  // other code.
  PimInteractionType_Canceled = 8,
};
typedef struct PimList_PimInteractionType_struct *PimList_PimInteractionType;

extern const char *PimInteractionType__moduleDetails;

PimInteractionType PimInteractionType_makeFromJson(json_object *js);
json_object *PimInteractionType_getJson(const PimInteractionType value);
char *PimInteractionType_getSummary(const PimInteractionType value);
PimInteractionType PimInteractionType_makeFromString(const char *str);
char *PimInteractionType_getString(const PimInteractionType value);
PimList_PimInteractionType PimInteractionType_getAllowedValues(void);
// An enum value owns nothing, so there is nothing to count.
inline void PimInteractionType_retain(PimInteractionType) {}
inline void PimInteractionType_release(PimInteractionType) {}
bool PimInteractionType_areEqual(const PimInteractionType value1, const PimInteractionType value2);
