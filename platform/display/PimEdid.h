#pragma once
// What a display's EDID says about it, and the names of display vendors by their PNP code.
//
//   if (auto edid = pim::display::parseEdid(output.edid)) name = edid->productName;
//   std::optional<std::string> vendor = pim::display::vendorName("DEL");   // "Dell Inc."

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pim::display {

struct Edid {
  uint16_t vendorId = 0;     // bytes 8 and 9, big-endian: three 5-bit letters
  uint32_t serial = 0;       // bytes 12 to 15, little-endian
  uint8_t week = 0;          // byte 16
  int32_t year = 0;          // byte 17 + 1990
  std::string productName;   // the display product name descriptor, trimmed; "" when none
};

// None unless the bytes hold at least one 128-byte block with the EDID header.
std::optional<Edid> parseEdid(std::span<const uint8_t> bytes);

// The registry of PNP vendor codes, one "ABC<tab>Name" per line.
class PnpRegistry {
 public:
  // Reads the file; a missing or unreadable file gives an empty registry (see loaded()).
  explicit PnpRegistry(const std::string &path);

  bool loaded() const { return loaded_; }
  std::size_t size() const;
  std::optional<std::string> lookup(std::string_view code) const;

 private:
  bool loaded_ = false;
  std::vector<std::pair<std::string, std::string>> names_;  // sorted by code
};

// hwdata's registry, read once; a missing file is logged once.
const PnpRegistry &systemPnpRegistry();
inline constexpr const char *systemPnpRegistryPath = "/usr/share/hwdata/pnp.ids";

}  // namespace pim::display
