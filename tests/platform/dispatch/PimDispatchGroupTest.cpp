/*
 * Checks a group as a counter of outstanding work: enter raises it, leave lowers it, and async
 * holds it for the length of a block. Waits and notify blocks are released when the count is zero,
 * including when nothing was ever entered. Misuse and throwing blocks must leave the count correct
 * and an error in the captured log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"
#include "tests/support/PimLogCapture.h"

namespace {

using namespace dispatch::testing;
using namespace std::chrono_literals;

TEST(Group, WaitAndNotifyComeAfterEveryBlock) {
  constexpr int blocks = 100;
  auto target = dispatch::makeSerialQueue("org.pim.test.notified");
  dispatch::Group group;
  std::atomic<int> ran{0};
  for (int i = 0; i < blocks; ++i)
    group.async(dispatch::globalQueue(), [&] {
      std::this_thread::sleep_for(100us);
      ++ran;
    });
  // Starts at a value the counter can't have, so a notify block that never stored anything can't
  // pass for one that saw 0.
  std::atomic<int> seenByNotify{-1};
  std::string notifyLabel;
  dispatch::Semaphore notified;
  group.notify(target, [&] {
    seenByNotify = ran.load();
    notifyLabel = dispatch::currentQueueLabel();
    notified.signal();
  });

  ASSERT_TRUE(group.wait(dispatch::forever));
  EXPECT_EQ(ran, blocks);
  // The group's wait returning doesn't mean the notify block has run on its own queue. This wait
  // also makes it sound to read the plain string it writes.
  ASSERT_TRUE(notified.wait(patience));
  EXPECT_EQ(seenByNotify, blocks);
  EXPECT_EQ(notifyLabel, "org.pim.test.notified");
}

TEST(Group, NotifyOnAnEmptyGroupRunsAtOnce) {
  dispatch::Group group;
  dispatch::Semaphore notified;
  group.notify(dispatch::globalQueue(), [&] { notified.signal(); });
  EXPECT_TRUE(notified.wait(patience));
}

TEST(Group, WaitTimesOutWhileEnteredAndSucceedsOnceLeft) {
  dispatch::Group group;
  EXPECT_TRUE(group.wait(dispatch::now));
  group.enter();
  group.enter();
  EXPECT_FALSE(group.wait(dispatch::now));
  auto start = dispatch::Clock::now();
  EXPECT_FALSE(group.wait(30ms));
  EXPECT_GE(dispatch::Clock::now() - start, 30ms);
  group.leave();
  // Two enters and one leave put the count at 1, so the group is still held.
  EXPECT_FALSE(group.wait(dispatch::now));
  dispatch::async(dispatch::globalQueue(), [&] { group.leave(); });
  EXPECT_TRUE(group.wait(patience));
}

TEST(Group, LeaveWithoutEnterIsLoggedAndIgnored) {
  PimLogCapture log;
  dispatch::Group group;
  group.leave();
  EXPECT_TRUE(log.contains("Error:"));
  group.enter();  // the count didn't go below zero: one enter holds the group again
  EXPECT_FALSE(group.wait(dispatch::now));
  group.leave();
  EXPECT_TRUE(group.wait(dispatch::now));
}

TEST(Group, AsyncLeavesEvenWhenTheBlockThrows) {
  PimLogCapture log;
  dispatch::Group group;
  group.async(dispatch::makeSerialQueue("org.pim.test.throws"), [] { throw std::runtime_error("no"); });
  EXPECT_TRUE(group.wait(patience));
  // Polled because the group may be left before the error reaches the log.
  EXPECT_TRUE(eventually([&] { return log.contains("Error:"); }));
}

}  // namespace
