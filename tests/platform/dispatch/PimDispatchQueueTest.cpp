/*
 * Checks what a queue promises to the blocks given to it: order and exclusion on a serial queue,
 * execution after the last reference is dropped, the right identity while a block runs, and
 * survival of a block that throws. Results come back through captured locals, so the tests flush,
 * wait on a semaphore or poll before reading them. The label and exception tests run the same body
 * over serial and global queues.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"
#include "tests/support/PimLogCapture.h"

namespace {

using namespace dispatch::testing;

TEST(SerialQueue, KeepsEachProducersOrderAndRunsOneBlockAtATime) {
  constexpr int producers = 8, perProducer = 2000;
  auto queue = dispatch::makeSerialQueue("org.pim.test.fifo");
  std::vector<std::vector<int>> seen(producers);  // unguarded: only the queue's blocks touch it
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i)
        dispatch::async(queue, [&, p, i] {
          // fetch_add returns the count before the add, so anything but 0 means another block is
          // between its add and its subtract.
          if (inside.fetch_add(1) != 0) overlapped = true;
          seen[p].push_back(i);
          inside.fetch_sub(1);
        });
    });
  for (auto &t : threads) t.join();
  // The joins come first so that all 16,000 blocks are queued before the flush. Only after it may
  // this thread read the unguarded vectors.
  flush(queue);

  EXPECT_FALSE(overlapped);
  for (int p = 0; p < producers; ++p) {
    ASSERT_EQ(seen[p].size(), std::size_t{perProducer});
    // Order is promised per producer; blocks of different producers may interleave in any way.
    for (int i = 0; i < perProducer; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
  }
}

TEST(SerialQueue, PendingBlocksRunAfterTheLastReferenceIsGone) {
  std::atomic<int> ran{0};
  {
    auto queue = dispatch::makeSerialQueue("org.pim.test.dropped");
    for (int i = 0; i < 100; ++i) dispatch::async(queue, [&] { ++ran; });
  }
  // With the reference gone there is no queue left to flush, so the counter is polled.
  EXPECT_TRUE(eventually([&] { return ran == 100; }));
}

// Holds a function that makes the queue rather than the queue itself, so it is created when the
// test body runs and not when the cases are registered.
struct LabelCase {
  const char *name;
  dispatch::QueueRef (*queue)();
  const char *label;
};

class QueueLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(QueueLabel, NamesTheQueueThatRunsTheBlock) {
  auto queue = GetParam().queue();
  auto other = dispatch::makeSerialQueue("org.pim.test.other");
  EXPECT_EQ(dispatch::label(queue), GetParam().label);
  // The test thread is not inside any queue's block, which shows as an empty label.
  EXPECT_EQ(dispatch::currentQueueLabel(), "");
  EXPECT_FALSE(dispatch::isRunningOn(queue));

  std::string seenLabel;
  // Both flags start at the wrong answer, so a block that failed to set them would fail the
  // checks.
  bool onQueue = false, onOther = true;
  dispatch::Semaphore done;
  dispatch::async(queue, [&] {
    seenLabel = dispatch::currentQueueLabel();
    onQueue = dispatch::isRunningOn(queue);
    onOther = dispatch::isRunningOn(other);
    done.signal();
  });
  ASSERT_TRUE(done.wait(patience));
  EXPECT_EQ(seenLabel, GetParam().label);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(onOther);
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueLabel,
                         ::testing::Values(LabelCase{"Serial",
                                                     [] { return dispatch::makeSerialQueue("org.pim.test.label"); },
                                                     "org.pim.test.label"},
                                           LabelCase{"Global", [] { return dispatch::globalQueue(); }, "global"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ThrowCase {
  const char *name;
  dispatch::QueueRef (*queue)();
  bool viaSync;
  void (*thrower)();
};

class ThrowingBlock : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ThrowingBlock, IsLoggedAndTheQueueGoesOn) {
  PimLogCapture log;
  auto queue = GetParam().queue();
  // The exception must not come out of sync into the caller either, where it would fail the test.
  if (GetParam().viaSync)
    dispatch::sync(queue, GetParam().thrower);
  else
    dispatch::async(queue, GetParam().thrower);

  std::atomic<bool> after{false};
  // On a serial queue this block comes behind the throwing one, so it runs only if the queue moved
  // on.
  dispatch::async(queue, [&] { after = true; });
  EXPECT_TRUE(eventually([&] { return after.load(); }));
  EXPECT_TRUE(eventually([&] { return log.contains("Error:"); }));
}

void throwRuntimeError() { throw std::runtime_error("broken block"); }
// An int doesn't derive from std::exception, so a handler for that type alone would miss it.
void throwInt() { throw 42; }

// Four cases are enough for each kind of queue, and each of async and sync, to meet both thrown
// types.
INSTANTIATE_TEST_SUITE_P(
    Queues, ThrowingBlock,
    ::testing::Values(ThrowCase{"SerialAsync", [] { return dispatch::makeSerialQueue("org.pim.test.throw"); }, false,
                                throwRuntimeError},
                      ThrowCase{"SerialSync", [] { return dispatch::makeSerialQueue("org.pim.test.throw"); }, true,
                                throwInt},
                      ThrowCase{"GlobalAsync", [] { return dispatch::globalQueue(); }, false, throwInt},
                      ThrowCase{"GlobalSync", [] { return dispatch::globalQueue(); }, true, throwRuntimeError}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
