#pragma once
// How text is re-cased. Held by value as a 32-bit integer; the default is sentence case.

#include <cstdint>

typedef enum : uint32_t {
  PimTextCase_LowercaseAll = 0,
  PimTextCase_UppercaseAll = 1,
  PimTextCase_UppercaseFirstLetterWord = 2,
  PimTextCase_UppercaseFirstLetterSentence = 3,
} PimTextCase;
