#pragma once
// What the text tests share: holding texts for a scope, showing them, and checking that a test
// leaves no text (or list) behind on the heap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "type/PimText.h"
#include "tests/support/PimTestSupport.h"

namespace pim::test {

// A text held for the scope: retained when made, released at the end.
using Held = pim::Held<PimText>;

inline std::string show(PimText text) { return text ? text : "(missing)"; }

using TextTest = HeapBalancedTest;

}  // namespace pim::test
