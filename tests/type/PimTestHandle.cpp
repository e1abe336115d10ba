/*
 * Backs a numbered handle with a heap struct and a free callback that records the number before
 * deleting it, so a test can see which handles were freed and in what order. The record is one
 * static vector shared by the whole process and nothing here clears it, so a test must allow for
 * numbers left by earlier ones.
 */
#include "tests/type/PimTestHandle.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/PimHeap.h"
#include "type/PimText.h"

std::vector<int> &PimTestHandle_freed() {
  static std::vector<int> freed;
  return freed;
}

static void freeHandle(void *p) {
  PimTestHandle_freed().push_back(static_cast<PimTestHandle>(p)->number);
  delete static_cast<PimTestHandle>(p);
}

PimTestHandle PimTestHandle_make(int number) {
  auto *h = new PimTestHandle_struct{number};
  PimRegister(h, freeHandle);
  return h;
}

PimTestHandle PimTestHandle_makeFromJson(json_object *js) {
  return json_object_is_type(js, json_type_int) ? PimTestHandle_make(json_object_get_int(js)) : nullptr;
}

json_object *PimTestHandle_getJson(PimTestHandle value) { return value ? json_object_new_int(value->number) : nullptr; }

char *PimTestHandle_getSummary(PimTestHandle value) {
  if (!value) return strdup("");
  // Numbers from 10000 summarise as n - 10000 "x"s, from 20000 as n - 20000 spaces.
  if (value->number >= 10000) {
    bool blank = value->number >= 20000;
    std::string s(static_cast<std::size_t>(value->number - (blank ? 20000 : 10000)), blank ? ' ' : 'x');
    return strdup(s.c_str());
  }
  return PimText_format("%d", value->number);
}

bool PimTestHandle_areEqual(PimTestHandle a, PimTestHandle b) {
  return (a ? a->number : -1) == (b ? b->number : -1);
}

// Null counts as -1, as in areEqual, so it sorts before handles numbered 0 and up.
bool PimTestHandle_isLessThan(PimTestHandle a, PimTestHandle b) { return (a ? a->number : -1) < (b ? b->number : -1); }
