#pragma once
// Bad inputs are logged, one line each, thousands a second: the fuzzers drop the log (the
// messages are still formatted) unless PIM_FUZZ_LOG is set, e.g. to read one input's story.

#include <cstdlib>

#include "platform/base/PimLog.h"

namespace pim::fuzz {

inline void dropLogUnlessAsked() {
  if (!std::getenv("PIM_FUZZ_LOG")) PimLog_setSink([](const PimLogRecord &) {});
}

}  // namespace pim::fuzz
