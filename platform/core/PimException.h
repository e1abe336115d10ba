#pragma once
// The one exception the runtime core lets out: a runtime state that can't be initialised.
//
//   try { state->init(...); } catch (const PimException &e) { PIM_LOG("%s", e.what()); }

#include <stdexcept>
#include <string>

class PimException : public std::runtime_error {
 public:
  explicit PimException(const std::string &message) : std::runtime_error(message) {}
};
