/*
 * Checks the scoped holder that retains a counted value when built from it and releases it at the
 * end of its scope. The tests follow the value's count in the heap and the frees in freedCount,
 * which the fixture resets before each test. Copies add a reference, while moves, adopt and take
 * pass an existing one along.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/base/PimHeld.h"
#include "tests/support/PimLogCapture.h"

namespace {

int freedCount = 0;
void countingFree(void *p) {
  ++freedCount;
  std::free(p);
}

// A new registered value, unheld.
int *make() {
  auto *value = static_cast<int *>(std::malloc(sizeof(int)));
  *value = 0;
  // The count is zero here, so the first holder raises it to 1 and the end of the last holder
  // frees the value.
  PimRegister(value, countingFree);
  return value;
}

int64_t count(const void *value) { return PimHeap_getReferenceCount(value); }

class PimHeld : public testing::Test {
 protected:
  void SetUp() override { freedCount = 0; }
};

TEST_F(PimHeld, EveryWayOutOfAScopeReleasesOnce) {
  auto use = [](int *value, bool leaveEarly) {
    pim::Held<int *> held(value);
    EXPECT_EQ(count(value), 1);
    if (leaveEarly) return;
    EXPECT_EQ(*held, 7);
  };
  for (bool leaveEarly : {true, false}) {
    int *value = make();
    *value = 7;
    use(value, leaveEarly);
    EXPECT_FALSE(PimHeap_isLive(value)) << leaveEarly;
  }
  EXPECT_EQ(freedCount, 2);
}

TEST_F(PimHeld, CopiesRetainAndMovesHandTheReferenceOver) {
  int *value = make();
  {
    pim::Held<int *> first(value);
    pim::Held<int *> copy = first;
    EXPECT_EQ(count(value), 2);
    pim::Held<int *> moved = std::move(copy);
    EXPECT_EQ(count(value), 2);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(moved, value);
    EXPECT_EQ(moved.get(), first.get());

    pim::Held<int *> assigned;
    assigned = first;
    EXPECT_EQ(count(value), 3);
    // The target gives up its own reference and takes over the one in moved, so the count drops
    // from 3 to 2.
    assigned = std::move(moved);
    EXPECT_EQ(count(value), 2);
  }
  EXPECT_EQ(freedCount, 1);
}

// The last reference reassigned to itself, or set to the value it holds, never frees it in between.
TEST_F(PimHeld, ReplacingTheLastReferenceWithItselfKeepsTheValue) {
  int *value = make();
  pim::Held<int *> held(value);
  // Going through a reference gives a true self-assignment without the compiler warning that a
  // plain one can bring.
  auto &alias = held;
  held = alias;
  held.set(value);
  EXPECT_EQ(freedCount, 0);
  EXPECT_EQ(count(value), 1);

  int *other = make();
  held.set(other);
  EXPECT_EQ(freedCount, 1);
  EXPECT_EQ(count(other), 1);
  held.reset();
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(freedCount, 2);
}

TEST_F(PimHeld, AdoptAndTakeMoveAReferenceAcrossWithoutCounting) {
  int *value = make();
  // This is the reference that adopt takes over; as adopt adds none, the count stays 1.
  PimRetain(value);
  int *taken;
  {
    auto held = pim::Held<int *>::adopt(value);
    EXPECT_EQ(count(value), 1);
    // take empties the holder without a release, so the end of the scope frees nothing and the
    // reference is now the test's to release.
    taken = held.take();
    EXPECT_EQ(held, nullptr);
  }
  EXPECT_EQ(taken, value);
  EXPECT_EQ(count(value), 1);
  PimRelease(taken);
  EXPECT_EQ(freedCount, 1);

  pim::Held<int *> none;
  pim::Held<int *> null(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(null, nullptr);
}

TEST_F(PimHeld, MisuseIsLoggedAtTheLineThatMadeTheHolder) {
  PimLogCapture log;
  int notRegistered = 0;
  // The holder is built on the next line, and the errors from both its retain and its release must
  // name that line, so the two lines must stay together.
  const unsigned line = __LINE__ + 1;
  { pim::Held<int *> held(&notRegistered); }
  ASSERT_EQ(log.count(), 2u);
  for (const auto &record : log.records()) {
    EXPECT_EQ(record.message.rfind("Error:", 0), 0u) << record.message;
    EXPECT_NE(std::string(record.file).find("PimHeldTest.cpp"), std::string::npos);
    EXPECT_EQ(record.line, line);
  }
}

// A value type whose reference lives in a field, held through its own pair.
struct Named {
  int *name;
  int size;
};
void Named_retain(Named n) { PimRetain(n.name); }
void Named_release(Named n) { PimRelease(n.name); }
using HeldNamed = pim::Held<Named, pim::CountedBy<Named_retain, Named_release>>;

TEST_F(PimHeld, AValueTypeIsCountedThroughItsOwnRetainAndRelease) {
  int *name = make();
  {
    HeldNamed held(Named{name, 3});
    HeldNamed copy = held;
    EXPECT_EQ(count(name), 2);
    HeldNamed moved = std::move(copy);
    EXPECT_EQ(count(name), 2);
    // The whole struct moves along, though only name takes part in the counting.
    EXPECT_EQ(moved.get().size, 3);
    EXPECT_EQ(copy.get().name, nullptr);
  }
  EXPECT_EQ(freedCount, 1);
}

}  // namespace
