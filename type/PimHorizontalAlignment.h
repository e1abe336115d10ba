/*
 * Declares the alignment values with their JSON, text, summary and comparison functions.
 */
#pragma once
// Horizontal alignment of text and layers.

#include <json-c/json.h>

#include <cstdint>

// The numbers matter beyond identity: PimHorizontalAlignment_isLessThan sorts by them, so
// renumbering changes the order. The fixed 32-bit type can also hold values that aren't listed.
enum PimHorizontalAlignment : uint32_t {
  PimHorizontalAlignment_Left = 0,
  PimHorizontalAlignment_Center = 1,
  PimHorizontalAlignment_Right = 2,
};
// Declared by name only, so users of the enumeration needn't include the list's header.
typedef struct PimList_PimHorizontalAlignment_struct *PimList_PimHorizontalAlignment;

extern const char *PimHorizontalAlignment__moduleDetails;

PimHorizontalAlignment PimHorizontalAlignment_makeFromJson(json_object *js);
json_object *PimHorizontalAlignment_getJson(const PimHorizontalAlignment value);
char *PimHorizontalAlignment_getSummary(const PimHorizontalAlignment value);
PimHorizontalAlignment PimHorizontalAlignment_makeFromString(const char *str);
char *PimHorizontalAlignment_getString(const PimHorizontalAlignment value);
PimList_PimHorizontalAlignment PimHorizontalAlignment_getAllowedValues(void);
// Nothing here is counted; the empty pair gives the enumeration the same calls as the heap types.
inline void PimHorizontalAlignment_retain(PimHorizontalAlignment) {}
inline void PimHorizontalAlignment_release(PimHorizontalAlignment) {}
bool PimHorizontalAlignment_areEqual(const PimHorizontalAlignment value1, const PimHorizontalAlignment value2);
bool PimHorizontalAlignment_isLessThan(const PimHorizontalAlignment a, const PimHorizontalAlignment b);
