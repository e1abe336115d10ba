#pragma once
// Initial port values that the program's command line gives in place of the stored ones.
//
//   pim::composition::setInitialValueOverride("ReceiveLiveAudio2:device", R"({"name":"USB"})");
//
// Set before the runtime registers the graph (pimSetup); read there, under a lock.
#include <optional>
#include <string>

namespace pim::composition {

void setInitialValueOverride(const std::string &portIdentifier, std::string valueText);
std::optional<std::string> initialValueOverride(const std::string &portIdentifier);

}  // namespace pim::composition
