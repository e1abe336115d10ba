#pragma once
// A universally unique identifier, held by value. All zeros is the value of no identifier.

#include <json-c/json.h>

#include <cstdint>

struct PimUuid {
  uint8_t bytes[16];     // in the order of the familiar 8-4-4-4-12 text
  uint8_t reserved[42];  // unused; readers leave it zero
};
typedef struct PimList_PimUuid_struct *PimList_PimUuid;

extern const char *PimUuid__moduleDetails;

PimUuid PimUuid_make(void);
PimUuid PimUuid_makeFromJson(json_object *js);
json_object *PimUuid_getJson(const PimUuid value);
char *PimUuid_getSummary(const PimUuid value);
PimUuid PimUuid_makeFromString(const char *str);
char *PimUuid_getString(const PimUuid value);
inline void PimUuid_retain(PimUuid) {}
inline void PimUuid_release(PimUuid) {}
