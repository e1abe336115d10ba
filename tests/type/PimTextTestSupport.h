#pragma once
// What the text tests share: holding texts for a scope, showing them, and checking that a test
// leaves no text (or list) behind on the heap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/PimHeap.h"
#include "type/PimText.h"

namespace pim::test {

// A text held for the scope: retained when made, released at the end.
struct Held {
  PimText text;
  explicit Held(PimText adopted) : text(adopted) { PimText_retain(text); }
  ~Held() { PimText_release(text); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  operator PimText() const { return text; }
  std::string str() const { return text ? text : "(missing)"; }
};

inline std::string show(PimText text) { return text ? text : "(missing)"; }

// The text of a malloc block, which it frees.
inline std::string taken(char *text) {
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text ? text : "(null)";
}

// Fails a test that leaves registered values behind or frees some it didn't make.
class TextTest : public testing::Test {
 protected:
  void SetUp() override { live_ = PimHeap_getLiveCount(); }
  void TearDown() override { EXPECT_EQ(PimHeap_getLiveCount(), live_) << "values left on the heap"; }

 private:
  std::size_t live_ = 0;
};

}  // namespace pim::test
