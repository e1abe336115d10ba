#include "platform/core/PimEventLoop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/PimDispatch.h"

TEST(PimEventLoop, ServesMainQueueBlocksSentFromOtherThreads) {
  int value = 0;
  std::thread sender([&] { dispatch::sync(dispatch::mainQueue(), [&] { value = 42; }); });
  while (value == 0) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  sender.join();
  EXPECT_EQ(value, 42);
}

TEST(PimEventLoop, ServesReadyDescriptorsAndForgetsRemovedOnes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int served = 0;
  int id = PimEventLoop_addDescriptorSource(ends[0], nullptr, [&] {
    char byte;
    ASSERT_EQ(read(ends[0], &byte, 1), 1);
    ++served;
  });
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  EXPECT_EQ(served, 1);
  PimEventLoop_removeDescriptorSource(id);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  PimEventLoop_processEvent(PimEventLoop_RunOnce);
  EXPECT_EQ(served, 1);
  close(ends[0]);
  close(ends[1]);
}

TEST(PimEventLoop, InputASourceHasBufferedIsServedWithoutWaiting) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // never readable
  int buffered = 2;
  int id = PimEventLoop_addDescriptorSource(ends[0], [&] { return buffered > 0; }, [&] { --buffered; });
  PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  EXPECT_EQ(buffered, 0);
  PimEventLoop_removeDescriptorSource(id);
  close(ends[0]);
  close(ends[1]);
}

TEST(PimEventLoop, ATerminationSignalCallsTheHandlerOnTheMainThreadInsteadOfExiting) {
  PimEventLoop_installSignalHandlers();
  std::atomic<int> calls{0};
  PimEventLoop_setTerminationHandler([&] {
    EXPECT_TRUE(dispatch::isMainThread());
    ++calls;
  });
  raise(SIGTERM);
  raise(SIGINT);
  while (calls == 0) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  PimEventLoop_setTerminationHandler({});
  EXPECT_GE(calls.load(), 1);
}
