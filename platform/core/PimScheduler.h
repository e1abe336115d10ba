#pragma once
// Event ids and the scheduling of trigger workers and chains.
//
//   scheduler.scheduleTriggerWorker(queue, context, worker, eventId, chainCount);
//   scheduler.scheduleChainWorker(dispatch::globalQueue(), context, chain, eventId, 3, upstream, 2);
//
// A chain runs once every chain of its upstream list has returned its threads for the event,
// whichever of them scheduled it. An event's record is dropped when all its chains have returned,
// or when its trigger worker returns its threads without running a chain.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/PimDispatch.h"

class PimScheduler {
 public:
  using Worker = void (*)(void *context);

  PimScheduler() = default;
  PimScheduler(const PimScheduler &) = delete;
  PimScheduler &operator=(const PimScheduler &) = delete;

  uint64_t nextEventId() { return nextEventId_.fetch_add(1, std::memory_order_relaxed); }

  // Counts trigger events accepted and not yet past their trigger node.
  dispatch::Group &triggerWorkersScheduled() { return triggerWorkers_; }

  void scheduleTriggerWorker(const dispatch::QueueRef &queue, void *context, Worker worker, uint64_t eventId,
                             uint64_t chainCount);
  // Takes the malloc'd upstream list and frees it.
  void scheduleChainWorker(const dispatch::QueueRef &queue, void *context, Worker worker, uint64_t eventId,
                           uint64_t chainIndex, uint64_t *upstream, uint64_t upstreamCount);
  void returnThreadsForChainWorker(uint64_t eventId, uint64_t chainIndex);
  void returnThreadsForTriggerWorker(uint64_t eventId);

  std::size_t eventsInFlight() const;

 private:
  struct WaitingChain {
    uint64_t chainIndex;
    std::vector<uint64_t> upstream;
    dispatch::QueueRef queue;
    void *context;
    Worker worker;
  };
  struct Event {
    uint64_t chainCount = 0;
    uint64_t returned = 0;
    std::vector<bool> finished;
    std::vector<WaitingChain> waiting;
  };
  static bool isReady(const Event &event, const std::vector<uint64_t> &upstream);

  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, Event> events_;
  std::atomic<uint64_t> nextEventId_{1};
  dispatch::Group triggerWorkers_;
};
