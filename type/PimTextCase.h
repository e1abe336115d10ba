#pragma once
// How text is re-cased. Held by value as a 32-bit integer; the default is sentence case.

#include <json-c/json.h>

#include <cstdint>

typedef enum : uint32_t {
  PimTextCase_LowercaseAll = 0,
  PimTextCase_UppercaseAll = 1,
  PimTextCase_UppercaseFirstLetterWord = 2,
  PimTextCase_UppercaseFirstLetterSentence = 3,
} PimTextCase;
typedef struct PimList_PimTextCase_struct *PimList_PimTextCase;

extern const char *PimTextCase__moduleDetails;

PimTextCase PimTextCase_makeFromJson(json_object *js);
json_object *PimTextCase_getJson(const PimTextCase value);
char *PimTextCase_getSummary(const PimTextCase value);
PimTextCase PimTextCase_makeFromString(const char *str);
char *PimTextCase_getString(const PimTextCase value);
PimList_PimTextCase PimTextCase_getAllowedValues(void);
inline void PimTextCase_retain(PimTextCase) {}
inline void PimTextCase_release(PimTextCase) {}
