/*
 * Checks that sync runs its block on the calling thread while holding the target queue, so that it
 * follows earlier blocks and keeps later ones out. Because the thread then counts as running that
 * queue, nested syncs build up a chain of held queues, with the innermost giving the current
 * label. Syncing onto a queue already in that chain, or onto the main queue from the main thread,
 * could never finish, and the death tests expect an error and an abort instead.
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

TEST(Sync, RunsOnTheCallersThreadAfterEarlierBlocksAndExcludesTheQueuesOthers) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.sync");
  std::atomic<bool> earlierDone{false}, inSync{false}, overlapped{false}, stop{false};
  dispatch::async(queue, [&] {
    std::this_thread::sleep_for(20ms);  // still running when sync is called
    earlierDone = true;
  });
  // Keeps queuing blocks before, during and after the sync, so there are candidates to run in the
  // middle of it.
  std::thread producer([&] {
    while (!stop) {
      dispatch::async(queue, [&] {
        if (inSync) overlapped = true;
      });
      std::this_thread::sleep_for(50us);
    }
  });

  std::thread::id ranOn;
  bool sawEarlier = false, onQueue = false;
  dispatch::sync(queue, [&] {
    inSync = true;
    ranOn = std::this_thread::get_id();
    sawEarlier = earlierDone;
    onQueue = dispatch::isRunningOn(queue);
    std::this_thread::sleep_for(20ms);  // time for a queued block to slip in, were it allowed
    inSync = false;
  });
  // The order matters: stop and join so that nothing more is queued, then flush so that no pending
  // block still refers to this function's locals.
  stop = true;
  producer.join();
  flush(queue);

  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(sawEarlier);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(overlapped);
}

// Callback for the form of sync that takes a context pointer and a plain function; the context is
// the int to increment.
void countCall(void *context) { ++*static_cast<int *>(context); }

struct InlineCase {
  const char *name;
  dispatch::QueueRef (*queue)();
};

class SyncInline : public ::testing::TestWithParam<InlineCase> {};

TEST_P(SyncInline, BothFormsRunAtOnceOnTheCallersThread) {
  auto queue = GetParam().queue();
  std::thread::id ranOn;
  std::string seenLabel;
  dispatch::sync(queue, [&] {
    ranOn = std::this_thread::get_id();
    seenLabel = dispatch::currentQueueLabel();
  });
  // Read straight after sync with no other waiting, which works because the block has finished by
  // the time sync returns.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(seenLabel, dispatch::label(queue));

  int calls = 0;
  dispatch::sync(queue, &calls, countCall);
  EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Queues, SyncInline,
                         ::testing::Values(InlineCase{"IdleSerial",
                                                      [] { return dispatch::makeSerialQueue("org.pim.test.idle"); }},
                                           InlineCase{"Global", [] { return dispatch::globalQueue(); }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sync, NestsOntoOtherQueuesFromTheCallerAndFromABlock) {
  auto a = dispatch::makeSerialQueue("org.pim.test.a");
  auto b = dispatch::makeSerialQueue("org.pim.test.b");
  // Holds a, then b, then enters the global queue. In the innermost block both serial queues must
  // still count as running, although the label names just the global one.
  auto check = [&](bool &onBoth, std::string &innermost) {
    dispatch::sync(a, [&] {
      dispatch::sync(b, [&] {
        dispatch::sync(dispatch::globalQueue(), [&] {
          onBoth = dispatch::isRunningOn(a) && dispatch::isRunningOn(b);
          innermost = dispatch::currentQueueLabel();
        });
      });
    });
  };

  bool onBoth = false;
  std::string innermost;
  check(onBoth, innermost);
  EXPECT_TRUE(onBoth);
  EXPECT_EQ(innermost, "global");
  // Leaving the outermost sync must restore the empty label the thread had before.
  EXPECT_EQ(dispatch::currentQueueLabel(), "");

  // From a block of another queue, on a pool worker.
  auto c = dispatch::makeSerialQueue("org.pim.test.c");
  bool fromBlock = false;
  std::string innermostFromBlock;
  std::string labelAfter;
  dispatch::Semaphore done;
  dispatch::async(c, [&] {
    check(fromBlock, innermostFromBlock);
    // Taken after the nested syncs have unwound, so it shows that the label goes back to the
    // enclosing block's queue and isn't simply cleared.
    labelAfter = dispatch::currentQueueLabel();
    done.signal();
  });
  ASSERT_TRUE(done.wait(patience));
  EXPECT_TRUE(fromBlock);
  EXPECT_EQ(labelAfter, "org.pim.test.c");
}

TEST(Sync, FromManyWorkersOntoABusyQueueAllComplete) {
  auto queue = dispatch::makeSerialQueue("org.pim.test.busy");
  constexpr int callers = 64;
  int total = 0;  // unguarded: only sync blocks of the queue touch it
  // Occupies the queue for a while so that the syncs from the workers pile up behind it instead of
  // finding it idle.
  dispatch::async(queue, [] { std::this_thread::sleep_for(20ms); });
  dispatch::Group group;
  for (int i = 0; i < callers; ++i)
    group.async(dispatch::globalQueue(), [&] { dispatch::sync(queue, [&] { ++total; }); });
  ASSERT_TRUE(group.wait(patience));
  // The group's wait has seen all callers finish, so the plain int can be read here.
  EXPECT_EQ(total, callers);
}

// A sync onto a queue that the thread is already running.
struct DeadlockCase {
  const char *name;
  void (*run)();
};

// The block waits for its queue to become free, which can't happen until the block itself returns.
void syncFromOwnBlock() {
  auto a = dispatch::makeSerialQueue("org.pim.test.a");
  dispatch::async(a, [a] { dispatch::sync(a, [] {}); });
  dispatch::Semaphore().wait(patience);  // the worker's abort ends the process first
}

// Here the outer sync holds the queue on the calling thread, so no worker takes part in the
// deadlock.
void syncInsideSync() {
  auto a = dispatch::makeSerialQueue("org.pim.test.a");
  dispatch::sync(a, [a] { dispatch::sync(a, [] {}); });
}

// The current queue is b when a is requested again, so comparing with the innermost queue alone
// would miss this; the whole chain of held queues counts.
void syncThroughAnotherQueue() {
  auto a = dispatch::makeSerialQueue("org.pim.test.a");
  auto b = dispatch::makeSerialQueue("org.pim.test.b");
  dispatch::sync(a, [a, b] { dispatch::sync(b, [a] { dispatch::sync(a, [] {}); }); });
}

// Blocks of the main queue are run by the main thread, so waiting for it from there would be
// waiting for itself, even with no block running.
void syncOntoMainFromMainThread() {
  dispatch::sync(dispatch::mainQueue(), [] {});
}

void syncOntoMainFromItsBlock() {
  dispatch::async(dispatch::mainQueue(), [] { dispatch::sync(dispatch::mainQueue(), [] {}); });
  // Runs the queued block on this thread, and the sync inside that block is what aborts.
  dispatch::drainMainQueue();
}

class SyncDeathTest : public ::testing::TestWithParam<DeadlockCase> {};

TEST_P(SyncDeathTest, LogsAnErrorAndAborts) {
  // A plain fork copies just the calling thread, leaving the child without the pool's workers.
  // This style starts the test program afresh for the child, so queues work there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's error output and must name the queue: a for the
  // first three cases, main for the last two.
  EXPECT_DEATH(GetParam().run(), "Error:.*org.pim.test.a|Error:.*main");
}

INSTANTIATE_TEST_SUITE_P(Deadlocks, SyncDeathTest,
                         ::testing::Values(DeadlockCase{"FromItsOwnBlock", syncFromOwnBlock},
                                           DeadlockCase{"InsideItsOwnSync", syncInsideSync},
                                           DeadlockCase{"ThroughAnotherQueue", syncThroughAnotherQueue},
                                           DeadlockCase{"OntoMainFromTheMainThread", syncOntoMainFromMainThread},
                                           DeadlockCase{"OntoMainFromAMainBlock", syncOntoMainFromItsBlock}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
