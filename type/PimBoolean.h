#pragma once
// A boolean: 0 is false, true is stored as 1; tests of truth take any non-zero value as true.

#include <json-c/json.h>

#include <cstdint>

typedef uint64_t PimBoolean;
typedef struct PimList_PimBoolean_struct *PimList_PimBoolean;

extern const char *PimBoolean__moduleDetails;

PimBoolean PimBoolean_makeFromJson(json_object *js);
json_object *PimBoolean_getJson(const PimBoolean value);
char *PimBoolean_getSummary(const PimBoolean value);
PimBoolean PimBoolean_makeFromString(const char *str);
char *PimBoolean_getString(const PimBoolean value);
PimList_PimBoolean PimBoolean_getAllowedValues(void);
bool PimBoolean_areEqual(const PimBoolean value1, const PimBoolean value2);
bool PimBoolean_isLessThan(const PimBoolean a, const PimBoolean b);
inline void PimBoolean_retain(PimBoolean) {}
inline void PimBoolean_release(PimBoolean) {}
