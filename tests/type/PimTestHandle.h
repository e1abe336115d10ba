#pragma once
// A registered, counted handle holding a number: a stand-in element type for list tests.
// Numbers from 10000 summarise as n - 10000 "x"s, from 20000 as n - 20000 spaces.

#include <json-c/json.h>

#include <string>
#include <vector>

struct PimTestHandle_struct {
  int number;
};
typedef PimTestHandle_struct *PimTestHandle;

PimTestHandle PimTestHandle_make(int number);  // registered, not yet retained
PimTestHandle PimTestHandle_makeFromJson(json_object *js);  // null for anything but an integer
json_object *PimTestHandle_getJson(PimTestHandle value);      // no JSON for null
char *PimTestHandle_getSummary(PimTestHandle value);
bool PimTestHandle_areEqual(PimTestHandle a, PimTestHandle b);
bool PimTestHandle_isLessThan(PimTestHandle a, PimTestHandle b);

// The numbers of the handles freed so far, in order.
std::vector<int> &PimTestHandle_freed();
