#pragma once
// Small helpers that value and library tests share.
//
//   EXPECT_EQ(pim::test::taken(PimReal_getSummary(0.5)), "0.5");
//   class PimThingTest : public pim::test::HeapBalancedTest {};

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/PimHeap.h"

namespace pim::test {

// The text of a malloc block, which it frees; "(null)" for none.
inline std::string taken(char *text) {
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text ? text : "(null)";
}

// Fails a test that leaves registered values behind or frees some it didn't make.
class HeapBalancedTest : public testing::Test {
 protected:
  void SetUp() override { live_ = PimHeap_getLiveCount(); }
  void TearDown() override { EXPECT_EQ(PimHeap_getLiveCount(), live_) << "values left on the heap"; }

 private:
  std::size_t live_ = 0;
};

}  // namespace pim::test
