#include "platform/core/PimEventLoop.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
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
  // A closed terminal and SIGQUIT are termination signals too; the user signals mean nothing
  // and, by default, would end the process.
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    std::atomic<int> calls{0};
    PimEventLoop_setTerminationHandler([&] {
      EXPECT_TRUE(dispatch::isMainThread());
      ++calls;
    });
    raise(SIGUSR1);
    raise(SIGUSR2);
    raise(signal);
    while (calls == 0) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
    PimEventLoop_setTerminationHandler({});
    EXPECT_EQ(calls.load(), 1);
  }
  EXPECT_TRUE(PimEventLoop_isTerminating());
}

// A main thread that never gets to the signal (stuck in a library call) doesn't keep the process
// alive: it ends after the grace period, with a failure status and a line saying so.
TEST(PimEventLoop, ATerminationSignalEndsAProcessWhoseMainThreadIsStuck) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], 2);
    PimEventLoop_installSignalHandlers();
    raise(SIGTERM);
    sleep(120);  // never serving the loop
    _exit(0);
  }
  close(output[1]);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 600 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string log;
  char buffer[512];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) log.append(buffer, std::size_t(n));
  close(output[0]);
  ASSERT_NE(ended, 0) << "still running a minute after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 1) << log;
  EXPECT_NE(log.find("didn't end within 15 s of being asked to"), std::string::npos) << log;
}

// A failure's exit status isn't hidden by a plain close that follows it.
TEST(PimEventLoop, ARequestedTerminationKeepsTheHighestExitStatus) {
  std::atomic<int> calls{0};
  PimEventLoop_setTerminationHandler([&] { ++calls; });
  EXPECT_EQ(PimEventLoop_exitStatus(), 0);
  PimEventLoop_requestTermination();
  PimEventLoop_requestTermination(1);
  PimEventLoop_requestTermination();
  // Requests that come together may be served as one.
  while (calls == 0) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  for (int i = 0; i < 10; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  PimEventLoop_setTerminationHandler({});
  EXPECT_EQ(PimEventLoop_exitStatus(), 1);
  EXPECT_TRUE(PimEventLoop_isTerminating());
}

// GLib's default main context is served by the same wait: a timeout fires on time, and the loop
// sleeps in between rather than turning round.
TEST(PimEventLoop, DispatchesGlibTimeoutsWithoutTurningRoundWhileWaiting) {
  bool fired = false;
  auto started = std::chrono::steady_clock::now();
  g_timeout_add(
      150, [](gpointer data) -> gboolean {
        *static_cast<bool *>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  int rounds = 0;
  while (!fired) {
    PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
    ++rounds;
  }
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_LE(rounds, 5);
}

// A source added from another thread wakes a loop that is waiting with nothing else to do.
TEST(PimEventLoop, GlibWorkFromAnotherThreadWakesTheLoop) {
  std::atomic<bool> ran{false};
  std::atomic<bool> onMain{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct Flags {
      std::atomic<bool> *ran, *onMain;
    };
    auto *flags = new Flags{&ran, &onMain};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto *f = static_cast<Flags *>(data);
          *f->onMain = dispatch::isMainThread();
          *f->ran = true;
          return G_SOURCE_REMOVE;
        },
        flags, [](gpointer data) { delete static_cast<Flags *>(data); });
  });
  while (!ran) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  other.join();
  EXPECT_TRUE(onMain);
}

// A block of the main queue may run a modal loop of its own: GLib's sources and the main queue
// are still served inside it.
TEST(PimEventLoop, AModalLoopInsideABlockServesGlibAndTheMainQueue) {
  bool modalDone = false;
  dispatch::async(dispatch::mainQueue(), [&] {
    bool glibFired = false, blockRan = false;
    g_idle_add(
        [](gpointer data) -> gboolean {
          *static_cast<bool *>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &glibFired);
    dispatch::async(dispatch::mainQueue(), [&] { blockRan = true; });
    while (!glibFired || !blockRan) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
    modalDone = true;
  });
  while (!modalDone) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  EXPECT_TRUE(modalDone);
}
