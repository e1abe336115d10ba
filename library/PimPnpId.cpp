/*
 * Unpacks an EDID vendor id into three letters and resolves them through the system registry.
 */
#include "library/PimPnpId.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/PimEdid.h"

const char *PimPnpId__moduleDetails =
    "{ \"title\" : \"PimPnpId\", \"dependencies\" : [ ] }";

char *PimPnpId_getString(uint16_t id) {
  // 0x0443 holds 1, 2 and 3, which gives "ABC".
  const std::string code{char(((id >> 10) & 31) + 64), char(((id >> 5) & 31) + 64), char((id & 31) + 64)};
  std::optional<std::string> name = pim::display::systemPnpRegistry().lookup(code);
  return strdup(name ? name->c_str() : code.c_str());
}
