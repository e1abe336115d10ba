#pragma once
// Display vendor names by the vendor id of an EDID.
//
//   char *vendor = PimPnpId_getString(edid[8] << 8 | edid[9]);   // "Dell Inc."; free() it

#include <cstdint>

extern const char *PimPnpId__moduleDetails;

// The id holds three letters, 1 for A to 26 for Z, in bits 14-10, 9-5 and 4-0 (bit 15 is
// ignored). A new malloc'd text: the registry's name for those letters, or the letters
// themselves (each 5-bit field plus 64) when the registry has none.
char *PimPnpId_getString(uint16_t id);
