/*
 * Decodes the first 128 bytes of a display's EDID into an Edid, and separately maps three-letter
 * vendor codes to names. The registry reads its file once in the constructor, then sorts and
 * dedupes the entries, and lookup's binary search relies on that order. The system-wide registry
 * is built on first use and shared afterwards.
 */
#include "platform/display/PimEdid.h"

#include <algorithm>
#include <fstream>

#include "platform/base/PimLog.h"

namespace pim::display {

std::optional<Edid> parseEdid(std::span<const uint8_t> bytes) {
  static constexpr uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  // The size test comes first: it keeps the header comparison and the fixed offsets below in
  // bounds.
  if (bytes.size() < 128 || !std::equal(std::begin(header), std::end(header), bytes.begin())) return std::nullopt;
  Edid edid;
  edid.vendorId = uint16_t(bytes[8] << 8 | bytes[9]);
  // Widened before shifting, since a byte promoted to int could reach the sign bit at << 24.
  edid.serial = uint32_t(bytes[12]) | uint32_t(bytes[13]) << 8 | uint32_t(bytes[14]) << 16 | uint32_t(bytes[15]) << 24;
  edid.week = bytes[16];
  edid.year = bytes[17] + 1990;
  // Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    std::span<const uint8_t> d = bytes.subspan(at, 18);
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xfc) continue;
    std::string name(d.begin() + 5, d.end());
    name = name.substr(0, name.find('\n'));
    // For an all-blank name, npos + 1 wraps to 0 and everything is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    edid.productName = name;
    break;
  }
  return edid;
}

PnpRegistry::PnpRegistry(const std::string &path) {
  std::ifstream file(path);
  if (!file) return;
  // Means only that the file opened; size() may still be 0.
  loaded_ = true;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 5 || line[3] != '\t') continue;
    names_.emplace_back(line.substr(0, 3), line.substr(4));
  }
  // The first line of a code wins, as a lookup in file order would find it.
  std::stable_sort(names_.begin(), names_.end(), [](auto &a, auto &b) { return a.first < b.first; });
  // unique keeps the first of each run, so it needs equal codes adjacent and in file order.
  names_.erase(std::unique(names_.begin(), names_.end(), [](auto &a, auto &b) { return a.first == b.first; }),
               names_.end());
}

std::size_t PnpRegistry::size() const { return names_.size(); }

std::optional<std::string> PnpRegistry::lookup(std::string_view code) const {
  auto found = std::lower_bound(names_.begin(), names_.end(), code,
                                [](const auto &entry, std::string_view c) { return entry.first < c; });
  // lower_bound may stop at the next greater code, so equality is checked too.
  if (found == names_.end() || found->first != code) return std::nullopt;
  return found->second;
}

const PnpRegistry &systemPnpRegistry() {
  static const PnpRegistry registry = [] {
    PnpRegistry r(systemPnpRegistryPath);
    if (!r.loaded()) PIM_LOG("Error: Couldn't read the display vendor names from '%s'.", systemPnpRegistryPath);
    return r;
  }();
  return registry;
}

}  // namespace pim::display
