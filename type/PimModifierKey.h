#pragma once
// A modifier key that must be held for an input event to count. The keys are bits: none is 0,
// any is 0xFFFF, and no key has the value 1.

#include <json-c/json.h>

#include <cstdint>

enum PimModifierKey : int32_t {
  PimModifierKey_None = 0,
  PimModifierKey_Shift = 2,
  PimModifierKey_Control = 4,
  PimModifierKey_Option = 8,
  PimModifierKey_Command = 16,
  PimModifierKey_Any = 0xFFFF,
};
typedef struct PimList_PimModifierKey_struct *PimList_PimModifierKey;

extern const char *PimModifierKey__moduleDetails;

PimModifierKey PimModifierKey_makeFromJson(json_object *js);
json_object *PimModifierKey_getJson(const PimModifierKey value);
char *PimModifierKey_getSummary(const PimModifierKey value);
PimModifierKey PimModifierKey_makeFromString(const char *str);
char *PimModifierKey_getString(const PimModifierKey value);
PimList_PimModifierKey PimModifierKey_getAllowedValues(void);
inline void PimModifierKey_retain(PimModifierKey) {}
inline void PimModifierKey_release(PimModifierKey) {}

// Whether event modifier flags satisfy the key: Shift is bit 17, Control bit 18, Option bit 19
// and Command bit 20. None wants none of the four, a single key its own bit (others may be held
// too), any always matches, and any other value never does.
bool PimModifierKey_doMacEventFlagsMatch(unsigned long flags, PimModifierKey modifierKey);
