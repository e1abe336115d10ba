// Fuzzes the reader of a display's EDID, as the X server hands it over.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/display/PimEdid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pim::display::parseEdid(std::span<const uint8_t>(data, size));
  return 0;
}
