/*
 * Drives a scheduler through single events: take an id, schedule the trigger worker, schedule
 * chains with their upstream lists, then return the threads chain by chain. A chain starts once
 * its upstream chains have been returned, whether that happens before or after it is scheduled.
 * The event stays in flight until its last chain is returned, or until the trigger worker is
 * returned with no chain scheduled. Chain runs report through a shared recorder, whose semaphore
 * tells the test when its list can be read.
 */
#include "platform/core/PimScheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Records which chains ran, in order; each run also returns its chain.
struct Recorder {
  PimScheduler *scheduler = nullptr;
  uint64_t eventId = 0;
  std::mutex mutex;
  std::vector<uint64_t> ran;
  dispatch::Semaphore done{0};
};

struct ChainRun {
  Recorder *recorder;
  uint64_t chain;
};

void runChain(void *pointer) {
  auto *run = static_cast<ChainRun *>(pointer);
  {
    std::lock_guard guard(run->recorder->mutex);
    run->recorder->ran.push_back(run->chain);
  }
  // Signalled after the push and outside the lock, so a thread woken by it finds the entry in
  // place and the mutex free.
  run->recorder->done.signal();
}

// Builds the upstream list on the heap with malloc; the caller passes it on with its length. The
// extra element keeps the allocation size above zero for an empty list.
uint64_t *upstream(std::initializer_list<uint64_t> chains) {
  auto *list = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) * (chains.size() + 1)));
  std::copy(chains.begin(), chains.end(), list);
  return list;
}

}  // namespace

TEST(PimScheduler, EventIdsStartAtOneAndNeverRepeat) {
  PimScheduler scheduler;
  EXPECT_EQ(scheduler.nextEventId(), 1u);
  EXPECT_EQ(scheduler.nextEventId(), 2u);
}

TEST(PimScheduler, AJoiningChainWaitsForEveryUpstreamChainWhoeverSchedulesIt) {
  PimScheduler scheduler;
  Recorder recorder;
  recorder.scheduler = &scheduler;
  recorder.eventId = scheduler.nextEventId();
  ChainRun join{&recorder, 2};
  scheduler.scheduleTriggerWorker(dispatch::globalQueue(), nullptr, [](void *) {}, recorder.eventId, 3);
  // Scheduled by chain 0 before either upstream chain has finished.
  scheduler.scheduleChainWorker(dispatch::globalQueue(), &join, runChain, recorder.eventId, 2, upstream({0, 1}), 2);
  scheduler.returnThreadsForChainWorker(recorder.eventId, 0);
  {
    // The lock is needed because a chain started too early would be appending from a worker at
    // this moment.
    std::lock_guard guard(recorder.mutex);
    EXPECT_TRUE(recorder.ran.empty());
  }
  // This is the second of the two upstream chains, so this return is what starts chain 2.
  scheduler.returnThreadsForChainWorker(recorder.eventId, 1);
  recorder.done.wait();
  EXPECT_EQ(recorder.ran, std::vector<uint64_t>{2});
  scheduler.returnThreadsForChainWorker(recorder.eventId, 2);
  EXPECT_EQ(scheduler.eventsInFlight(), 0u);
}

TEST(PimScheduler, AChainWhoseUpstreamChainsHaveFinishedRunsAtOnce) {
  PimScheduler scheduler;
  Recorder recorder;
  recorder.scheduler = &scheduler;
  recorder.eventId = scheduler.nextEventId();
  ChainRun first{&recorder, 0}, second{&recorder, 1};
  scheduler.scheduleTriggerWorker(dispatch::globalQueue(), nullptr, [](void *) {}, recorder.eventId, 2);
  scheduler.scheduleChainWorker(dispatch::globalQueue(), &first, runChain, recorder.eventId, 0, upstream({}), 0);
  recorder.done.wait();
  scheduler.returnThreadsForChainWorker(recorder.eventId, 0);
  // Chain 0 was already returned, so no later return can start chain 1: scheduling it has to, or
  // the wait below never ends.
  scheduler.scheduleChainWorker(dispatch::globalQueue(), &second, runChain, recorder.eventId, 1, upstream({0}), 1);
  recorder.done.wait();
  EXPECT_EQ(recorder.ran, (std::vector<uint64_t>{0, 1}));
  // Chain 1 has run but its threads aren't returned yet, and that alone keeps the event in flight.
  EXPECT_EQ(scheduler.eventsInFlight(), 1u);
  scheduler.returnThreadsForChainWorker(recorder.eventId, 1);
  EXPECT_EQ(scheduler.eventsInFlight(), 0u);
}

TEST(PimScheduler, ATriggerWorkerThatRunsNoChainDropsTheEvent) {
  PimScheduler scheduler;
  dispatch::Semaphore ran(0);
  uint64_t id = scheduler.nextEventId();
  scheduler.scheduleTriggerWorker(dispatch::makeSerialQueue("test.trigger"), &ran,
                                  [](void *semaphore) { static_cast<dispatch::Semaphore *>(semaphore)->signal(); },
                                  id, 4);
  ran.wait();
  // The trigger function has finished, but the event counts until its threads are returned.
  EXPECT_EQ(scheduler.eventsInFlight(), 1u);
  scheduler.returnThreadsForTriggerWorker(id);
  EXPECT_EQ(scheduler.eventsInFlight(), 0u);
}
