#pragma once
// "Stores information about a UI device's input": one input device's state, advanced by
// PimInteraction_update through press, drag and click.
//
//   PimInteraction i = PimInteraction_makeFromJson(nullptr);
//   if (PimInteraction_update(position, buttonDown, &i) && i.type == PimInteractionType_Click) ...

#include <json-c/json.h>

#include <cstdint>

#include "type/PimInteractionType.h"
#include "type/PimPoint2d.h"
#include "type/PimUuid.h"

struct PimInteraction {
  PimUuid uuid;             // the input device or pointer the record follows
  PimPoint2d position;
  bool isPressed;
  PimInteractionType type;  // what the last update found
  PimPoint2d origin;        // where the current press began
  double timestamp;         // of the last press, on the log clock (PimLogGetTime); -1 when not set
  int64_t clickCount;       // presses in the current multi-click sequence
};
typedef struct PimList_PimInteraction_struct *PimList_PimInteraction;

extern const char *PimInteraction__moduleDetails;

PimInteraction PimInteraction_makeFromJson(json_object *js);
json_object *PimInteraction_getJson(const PimInteraction value);
char *PimInteraction_getSummary(const PimInteraction value);
PimInteraction PimInteraction_makeFromString(const char *str);
char *PimInteraction_getString(const PimInteraction value);
inline void PimInteraction_retain(PimInteraction) {}
inline void PimInteraction_release(PimInteraction) {}

// Position, pressed state, type, origin and timestamp; not the identifier or the click count.
bool PimInteraction_areEqual(const PimInteraction value1, const PimInteraction value2);
// By type, pressed state, timestamp, position, then origin; fields equal within the tolerance
// of PimInteraction_areEqual don't order, so equal interactions never order.
bool PimInteraction_isLessThan(const PimInteraction a, const PimInteraction b);

// Advances the record from a new position and pressed state, at the log clock's time; true
// when something changed.
bool PimInteraction_update(const PimPoint2d position, const bool isPressed, PimInteraction *interaction);
// The same at a given time on the log clock.
bool PimInteraction_updateAtTime(const PimPoint2d position, const bool isPressed, PimInteraction *interaction,
                                 double now);

// Seconds within which a press continues a multi-click sequence.
inline double PimMouseUtility_getDoubleClickInterval(void) { return 0.5; }
