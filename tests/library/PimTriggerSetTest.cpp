/*
 * Checks that a trigger set calls each distinct function once, in order of address, and hands on
 * the value it is fired with. The triggers note themselves in a shared list, which is cleared
 * before each firing and compared after it. That comparison relies on fire returning only when its
 * triggers have run.
 */
#include "library/PimTriggerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<void (*)(int)> calls;  // only touched inside fire, on the set's queue
void first(int) { calls.push_back(first); }
void second(int) { calls.push_back(second); }
void recordValue(int value) { EXPECT_EQ(value, 42); }

// The language leaves the order of unrelated function pointers unspecified under <, so they are
// compared as integers.
bool byAddress(void (*a)(int), void (*b)(int)) {
  return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
}

}  // namespace

TEST(PimTriggerSet, FiresEachTriggerOnceInAddressOrder) {
  struct Case {
    // Adding first twice still needs only one removal, as the third row shows: the set keeps no
    // count per trigger.
    std::vector<void (*)(int)> added, removed, fired;
  } cases[] = {
      {{}, {}, {}},
      {{second, first}, {}, {first, second}},
      {{first, first, second}, {first}, {second}},
      {{first}, {second}, {first}},  // removing one never added changes nothing
  };
  for (Case &c : cases) {
    PimTriggerSet<int> set;
    for (auto trigger : c.added) set.addTrigger(trigger);
    for (auto trigger : c.removed) set.removeTrigger(trigger);
    // The table can't know which function lies lower in memory, so the expected calls are sorted
    // here.
    std::sort(c.fired.begin(), c.fired.end(), byAddress);
    calls.clear();
    set.fire(1);
    EXPECT_EQ(calls, c.fired);
    EXPECT_EQ(set.size(), static_cast<int32_t>(c.fired.size()));
  }
}

TEST(PimTriggerSet, PassesTheValueAsGiven) {
  PimTriggerSet<int> set;
  set.addTrigger(recordValue);
  set.fire(42);
}
