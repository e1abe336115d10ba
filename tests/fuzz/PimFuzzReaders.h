#pragma once
// What the value fuzzers share: an input is a type's name on the first line and the text to read
// after it, so that one fuzzer covers many types and its seeds read as what they are:
//
//   PimColor
//   {"r":1,"g":0.5,"b":0,"a":1}
//
// Each reader reads the text as the type's string form, then writes the value out and reads
// that back, with the counts a port would take and give.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pim::fuzz {

// Whether a value's string form must read back as the same string form. Values held by pointer
// (images, shaders, ...) come back as new values with new pointers, so only some fuzzers check.
inline bool checkRoundTrip = false;

struct Reader {
  const char *type;
  void (*read)(const char *text);
};

template <auto MakeFromString, auto GetString, auto GetSummary, auto Retain, auto Release>
void readValue(const char *text) {
  auto value = MakeFromString(text);
  Retain(value);
  char *written = GetString(value);
  std::free(GetSummary(value));
  auto again = MakeFromString(written);
  Retain(again);
  char *rewritten = GetString(again);
  if (checkRoundTrip && std::strcmp(written, rewritten) != 0) {
    std::fprintf(stderr, "The string form %s reads back as %s.\n", written, rewritten);
    std::abort();
  }
  std::free(rewritten);
  Release(again);
  std::free(written);
  Release(value);
}

// Splits the input at its first newline and gives the text to the reader of the named type;
// an input naming no known type is skipped.
template <std::size_t N>
void readInput(const Reader (&readers)[N], const uint8_t *data, std::size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t newline = input.find('\n');
  if (newline == std::string::npos) return;
  input[newline] = '\0';
  for (const Reader &reader : readers)
    if (std::strcmp(reader.type, input.c_str()) == 0) {
      reader.read(input.c_str() + newline + 1);
      return;
    }
}

}  // namespace pim::fuzz

#define PIM_FUZZ_VALUE(T)                                                                                \
  pim::fuzz::Reader {                                                                                    \
    #T, pim::fuzz::readValue<T##_makeFromString, T##_getString, T##_getSummary, T##_retain, T##_release> \
  }
#define PIM_FUZZ_LIST(T)                                                                                       \
  pim::fuzz::Reader {                                                                                          \
    "PimList_" #T, pim::fuzz::readValue<PimList_##T##_makeFromString, PimList_##T##_getString,                 \
                                        PimList_##T##_getSummary, PimList_##T##_retain, PimList_##T##_release> \
  }
#define PIM_FUZZ_VALUE_AND_LIST(T) PIM_FUZZ_VALUE(T), PIM_FUZZ_LIST(T)
