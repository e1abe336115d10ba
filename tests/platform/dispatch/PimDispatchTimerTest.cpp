/*
 * Exercises one-shot timers, repeating timers and delayed blocks against the real clock, on serial
 * queues and on the global one. A timer test makes its timer, sets a cancel handler if it needs
 * one, resumes it, then waits on a semaphore or counter that the handlers change. Handlers capture
 * the test's locals by reference and report through atomics, or through plain variables written
 * before a semaphore is signalled. Where something must not happen, the test sleeps some tens of
 * milliseconds and then looks at the counters again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"

namespace {

using namespace dispatch::testing;
using namespace std::chrono_literals;

struct OneShotCase {
  const char *name;
  dispatch::Duration leeway;
};

class OneShotTimer : public ::testing::TestWithParam<OneShotCase> {};

TEST_P(OneShotTimer, FiresOnceOnItsQueueNoEarlierThanItsStart) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.timer");
  std::atomic<int> fired{0};
  std::string firedOn;
  dispatch::Clock::time_point firedAt;
  dispatch::Semaphore done;
  auto timer = dispatch::Timer::make(queue, 20ms, dispatch::Duration::zero(), GetParam().leeway, [&] {
    // The two plain variables are written before the signal and read by the test only after its
    // wait, so the semaphore orders the accesses.
    firedAt = dispatch::Clock::now();
    firedOn = dispatch::currentQueueLabel();
    ++fired;
    done.signal();
  });
  // Taken before the resume, so the measured gap can't come out shorter than the real one. A timer
  // counting its 20 ms from make could fire slightly too early for the check below.
  auto resumedAt = dispatch::Clock::now();
  timer->resume();
  timer->resume();  // only the first one counts
  ASSERT_TRUE(done.wait(patience));
  EXPECT_GE(firedAt - resumedAt, 20ms);
  EXPECT_EQ(firedOn, "org.pim.test.timer");
  // Leaves time for a wrong second firing; the flush then waits for a handler already queued, so
  // the count is settled when it is read.
  std::this_thread::sleep_for(50ms);
  flush(queue);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isCancelled());
}

// The last leeway is ten times the 20 ms start: it may delay the call but never bring it forward.
INSTANTIATE_TEST_SUITE_P(Leeways, OneShotTimer,
                         ::testing::Values(OneShotCase{"Exact", dispatch::Duration::zero()}, OneShotCase{"Loose", 10ms},
                                           OneShotCase{"VeryLoose", 200ms}),
                         [](const auto &info) { return std::string(info.param.name); });

// Cancelling from inside the handler: no later call, and the cancel handler runs once, after it.
TEST(RepeatingTimer, CancelledFromItsThirdCallStopsThereAndThenRunsTheCancelHandler) {
  auto queue = dispatch::globalQueue();
  std::atomic<int> calls{0}, cancelHandlerRuns{0}, callsSeenByCancelHandler{-1};
  std::atomic<bool> inHandler{false}, cancelHandlerOverlapped{false};
  // Declared before make so that the handler can name it. The handler captures it by reference,
  // which adds no owner, and first reads it after the resume, when it has been assigned.
  std::shared_ptr<dispatch::Timer> timer;
  dispatch::Semaphore cancelled;
  timer = dispatch::Timer::make(queue, 1ms, 1ms, dispatch::Duration::zero(), [&] {
    // Stays true through the sleep below, so a cancel handler that started during the third call
    // would find it set.
    inHandler = true;
    if (++calls == 3) {
      timer->cancel();
      EXPECT_TRUE(timer->isCancelled());
      std::this_thread::sleep_for(20ms);  // the cancel handler must still wait for this call
    }
    inHandler = false;
  });
  timer->setCancelHandler([&] {
    if (inHandler) cancelHandlerOverlapped = true;
    callsSeenByCancelHandler = calls.load();
    ++cancelHandlerRuns;
    cancelled.signal();
  });
  timer->resume();
  ASSERT_TRUE(cancelled.wait(patience));
  timer->cancel();  // a second cancel does nothing
  // Some 30 periods of 1 ms, in which a timer that was still alive would push the count past 3.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(callsSeenByCancelHandler, 3);
  EXPECT_EQ(cancelHandlerRuns, 1);
  EXPECT_FALSE(cancelHandlerOverlapped);
}

// Cancelled from a block of the timer's serial queue, no handler can be half started: none may
// run after the cancel.
TEST(RepeatingTimer, NoHandlerRunsAfterCancelReturns) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.ticks");
  std::atomic<int> calls{0};
  auto timer = dispatch::Timer::make(queue, 0ms, 1ms, dispatch::Duration::zero(), [&] { ++calls; });
  dispatch::Semaphore cancelled;
  timer->setCancelHandler([&] { cancelled.signal(); });
  timer->resume();
  ASSERT_TRUE(eventually([&] { return calls >= 3; }));

  int callsAtCancel = -1;
  // The block occupies the serial queue, so no handler runs between the cancel and the reading of
  // the count. Done from the test's thread, a handler could add one in between and spoil the
  // comparison.
  dispatch::sync(queue, [&] {
    timer->cancel();
    callsAtCancel = calls;
  });
  ASSERT_TRUE(cancelled.wait(patience));
  std::this_thread::sleep_for(30ms);
  flush(queue);
  EXPECT_EQ(calls, callsAtCancel);
}

// Cancelled from elsewhere while a handler runs on the concurrent queue: the cancel handler
// waits for that handler to end.
TEST(RepeatingTimer, CancelHandlerWaitsForTheRunningHandler) {
  dispatch::Semaphore entered, release, cancelHandlerRan;
  std::atomic<bool> handlerDone{false}, cancelHandlerSawDone{false};
  std::atomic<int> calls{0};
  auto timer = dispatch::Timer::make(dispatch::globalQueue(), 0ms, 1ms, dispatch::Duration::zero(), [&] {
    // Just the first call blocks on the semaphore; a later one would only raise the count, which
    // must still be 1 at the end.
    if (++calls > 1) return;
    entered.signal();
    release.wait();
    handlerDone = true;
  });
  timer->setCancelHandler([&] {
    cancelHandlerSawDone = handlerDone.load();
    cancelHandlerRan.signal();
  });
  timer->resume();
  ASSERT_TRUE(entered.wait(patience));
  timer->cancel();
  // Expected to time out: the first handler is still held in its wait for the release, so the
  // cancel handler may not have run.
  EXPECT_FALSE(cancelHandlerRan.wait(30ms));
  release.signal();
  ASSERT_TRUE(cancelHandlerRan.wait(patience));
  EXPECT_TRUE(cancelHandlerSawDone);
  EXPECT_EQ(calls, 1);
}

// While a handler runs, firings are skipped: none is queued up behind it.
TEST(RepeatingTimer, FiringsDoNotPileUpBehindASlowHandler) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.slow");
  std::atomic<int> calls{0}, callsBeforeMarker{-1};
  dispatch::Semaphore markerRan;
  auto timer = dispatch::Timer::make(queue, 0ms, 1ms, dispatch::Duration::zero(), [&] {
    if (++calls > 1) return;
    std::this_thread::sleep_for(50ms);  // some 50 deadlines pass
    // Queued from inside the handler, the marker goes behind whatever the timer queued during the
    // sleep. Blocks of a serial queue run in order, so piled up firings would make the marker see
    // more than 1.
    dispatch::async(queue, [&] {
      callsBeforeMarker = calls.load();
      markerRan.signal();
    });
  });
  timer->resume();
  ASSERT_TRUE(markerRan.wait(patience));
  EXPECT_EQ(callsBeforeMarker, 1);
  EXPECT_TRUE(eventually([&] { return calls > 1; }));  // and it goes on afterwards
}

TEST(Timer, AWideLeewayFiresAlongWithAnEarlierDeadline) {
  dispatch::Semaphore looseFired, exactFired;
  // Due after 10 ms but allowed to wait an hour. The wake-up for the exact timer at 30 ms falls
  // within that span and must serve both; patience is 30 s, so waiting out the leeway would fail.
  auto loose = dispatch::Timer::make(dispatch::globalQueue(), 10ms, dispatch::Duration::zero(), 1h,
                                     [&] { looseFired.signal(); });
  auto exact = dispatch::Timer::make(dispatch::globalQueue(), 30ms, dispatch::Duration::zero(),
                                     dispatch::Duration::zero(), [&] { exactFired.signal(); });
  loose->resume();
  exact->resume();
  ASSERT_TRUE(exactFired.wait(patience));
  EXPECT_TRUE(looseFired.wait(patience));  // well before its hour
}

TEST(Timer, DroppingTheLastReferenceCancelsIt) {
  std::atomic<int> calls{0};
  dispatch::Semaphore cancelled;
  auto timer = dispatch::Timer::make(dispatch::globalQueue(), 0ms, 1ms, dispatch::Duration::zero(), [&] { ++calls; });
  timer->setCancelHandler([&] { cancelled.signal(); });
  timer->resume();
  ASSERT_TRUE(eventually([&] { return calls >= 1; }));
  // The handlers don't hold the timer, so this gives up the test's only reference without an
  // explicit cancel.
  timer.reset();
  ASSERT_TRUE(cancelled.wait(patience));
  int callsAfterCancel = calls;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls, callsAfterCancel);
}

struct AfterCase {
  const char *name;
  dispatch::Duration delay;
};

class AsyncAfter : public ::testing::TestWithParam<AfterCase> {};

TEST_P(AsyncAfter, RunsOnTheQueueNoEarlierThanTheDelay) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.after");
  dispatch::Semaphore ran;
  std::string ranOn;
  dispatch::Clock::time_point ranAt;
  auto start = dispatch::Clock::now();
  dispatch::asyncAfter(queue, GetParam().delay, [&] {
    ranAt = dispatch::Clock::now();
    ranOn = dispatch::currentQueueLabel();
    ran.signal();
  });
  ASSERT_TRUE(ran.wait(patience));
  EXPECT_GE(ranAt - start, GetParam().delay);
  EXPECT_EQ(ranOn, "org.pim.test.after");
}

// A negative delay must still run the block; its time check holds trivially, so what counts is
// that the wait succeeds.
INSTANTIATE_TEST_SUITE_P(Delays, AsyncAfter,
                         ::testing::Values(AfterCase{"None", dispatch::Duration::zero()}, AfterCase{"Short", 20ms},
                                           AfterCase{"Negative", -5ms}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncAfter, EarlierDeadlinesRunFirstOnASerialQueue) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.order");
  std::vector<int> order;  // unguarded: only the queue's blocks touch it
  dispatch::Semaphore done;
  // Submitted as 30, 10, 20, so running in submission order would give a different vector. The
  // longest delay signals, as it should be the last to run.
  dispatch::asyncAfter(queue, 30ms, [&] {
    order.push_back(30);
    done.signal();
  });
  dispatch::asyncAfter(queue, 10ms, [&] { order.push_back(10); });
  dispatch::asyncAfter(queue, 20ms, [&] { order.push_back(20); });
  ASSERT_TRUE(done.wait(patience));
  flush(queue);
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
}

}  // namespace
