/*
 * Checks the locks that give a composition's nodes to one event at a time. An event is known by
 * its number, and a holder of 0 means that the node is free, so the tests number events from 1.
 * Waiting events get a node in the order they came, and lists of nodes can be locked in any order.
 */
#include "platform/core/PimNodeLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/PimLogCapture.h"

TEST(PimNodeLocks, TheHoldingEventRelocksAtOnceAndOneUnlockReleases) {
  PimNodeLocks locks(3);
  locks.lock(1, 7);
  locks.lock(1, 7);
  unsigned long both[] = {1, 2};
  locks.lock(both, 2, 7);
  EXPECT_EQ(locks.holder(1), 7u);
  EXPECT_EQ(locks.holder(2), 7u);
  // Locks by the same event don't nest: node 1 was locked three times, and one unlock frees it.
  locks.unlock(1);
  EXPECT_EQ(locks.holder(1), 0u);
  EXPECT_EQ(locks.holder(2), 7u);
}

TEST(PimNodeLocks, AnotherEventWaitsUntilTheNodeIsUnlocked) {
  PimNodeLocks locks(1);
  locks.lock(0, 1);
  std::atomic<bool> unlocked{false}, sawUnlocked{false};
  std::thread other([&] {
    locks.lock(0, 2);
    sawUnlocked = unlocked.load();
    locks.unlock(0);
  });
  // Set before the unlock, so an event that gets the node in turn must read true; only a lock
  // granted too early could read false.
  unlocked = true;
  locks.unlock(0);
  other.join();
  EXPECT_TRUE(sawUnlocked);
  EXPECT_EQ(locks.holder(0), 0u);
}

TEST(PimNodeLocks, WaitersAreServedInTheOrderTheyCame) {
  PimNodeLocks locks(1);
  locks.lock(0, 1);
  std::mutex mutex;
  std::vector<uint64_t> order;
  std::vector<std::thread> waiters;
  // Before the next event starts, the loop waits until event - 1 waiters are queued, 1 for event 2
  // and 5 for event 6, so the order of arrival is known.
  for (uint64_t event = 2; event <= 6; ++event) {
    waiters.emplace_back([&, event] {
      locks.lock(0, event);
      {
        std::lock_guard guard(mutex);
        order.push_back(event);
      }
      locks.unlock(0);
    });
    // The next waiter comes once this one waits.
    while (locks.waiting(0) < event - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  locks.unlock(0);
  for (std::thread &t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<uint64_t>{2, 3, 4, 5, 6}));
}

TEST(PimNodeLocks, ListsInAnyOrderNeverDeadlockAndKeepNodesExclusive) {
  PimNodeLocks locks(4);
  long counter = 0;  // guarded by nodes 0 to 3 together
  std::vector<std::thread> threads;
  std::atomic<uint64_t> nextId{1};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      unsigned long ascending[] = {0, 1, 2, 3}, descending[] = {3, 2, 1, 0};
      for (int i = 0; i < 500; ++i) {
        uint64_t id = nextId++;
        // Half of the threads pass the nodes upwards and half downwards. Locked simply in the
        // given order, two threads could each hold a node that the other waits for.
        locks.lock(t % 2 ? ascending : descending, 4, id);
        ++counter;
        locks.unlock(descending, 4);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  // The counter is a plain long, so overlapping holders could lose increments and end below 4000.
  EXPECT_EQ(counter, 8 * 500);
}

TEST(PimNodeLocks, ANodeOutsideTheCompositionIsLoggedAndIgnored) {
  PimLogCapture log;
  PimNodeLocks locks(2);
  locks.lock(5, 1);
  locks.unlock(5);
  EXPECT_EQ(log.count(), 2u);
  EXPECT_TRUE(log.contains("Error: Node 5 isn't in the composition (2 nodes)."));
}
