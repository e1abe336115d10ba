/*
 * Holds chains back until the chains they depend on have returned. An event's record in events_,
 * guarded by mutex_, is created when its trigger worker is scheduled; each returning chain marks
 * itself finished there and releases the waiting chains that are now ready. Workers are handed to
 * their queues after the mutex is released.
 */
#include "platform/core/PimScheduler.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/PimLog.h"

// An empty list is ready at once; an index at or past chainCount counts as not returned.
bool PimScheduler::isReady(const Event &event, const std::vector<uint64_t> &upstream) {
  return std::all_of(upstream.begin(), upstream.end(),
                     [&](uint64_t chain) { return chain < event.finished.size() && event.finished[chain]; });
}

void PimScheduler::scheduleTriggerWorker(const dispatch::QueueRef &queue, void *context, Worker worker,
                                         uint64_t eventId, uint64_t chainCount) {
  {
    std::lock_guard guard(mutex_);
    // The record stands before the worker is queued, since the worker may schedule chains for it
    // at once.
    Event &event = events_[eventId];
    event = Event{};
    event.chainCount = chainCount;
    event.finished.assign(chainCount, false);
  }
  dispatch::async(queue, [context, worker] { worker(context); });
}

void PimScheduler::scheduleChainWorker(const dispatch::QueueRef &queue, void *context, Worker worker,
                                       uint64_t eventId, uint64_t chainIndex, uint64_t *upstream,
                                       uint64_t upstreamCount) {
  std::vector<uint64_t> waitFor(upstream, upstream + upstreamCount);
  std::free(upstream);
  bool ready;
  {
    // Check and enrolment share one lock, so an upstream chain can't return unnoticed between
    // them.
    std::lock_guard guard(mutex_);
    auto found = events_.find(eventId);
    if (found == events_.end()) {
      PIM_LOG("Error: Chain %llu of event %llu was scheduled for an event that isn't running.",
              (unsigned long long)chainIndex, (unsigned long long)eventId);
      ready = true;
    } else {
      ready = isReady(found->second, waitFor);
      if (!ready) found->second.waiting.push_back({chainIndex, std::move(waitFor), queue, context, worker});
    }
  }
  if (ready) dispatch::async(queue, [context, worker] { worker(context); });
}

void PimScheduler::returnThreadsForChainWorker(uint64_t eventId, uint64_t chainIndex) {
  std::vector<WaitingChain> ready;
  {
    std::lock_guard guard(mutex_);
    auto found = events_.find(eventId);
    if (found == events_.end()) return;
    Event &event = found->second;
    // A second return of the same chain isn't counted.
    if (chainIndex < event.finished.size() && !event.finished[chainIndex]) {
      event.finished[chainIndex] = true;
      ++event.returned;
    }
    // Ready chains move to the back in their old order: with A and C waiting for chain 1 and B for
    // chain 2, the return of 1 keeps B and releases A, then C.
    auto now = std::stable_partition(event.waiting.begin(), event.waiting.end(),
                                     [&](const WaitingChain &chain) { return !isReady(event, chain.upstream); });
    std::move(now, event.waiting.end(), std::back_inserter(ready));
    event.waiting.erase(now, event.waiting.end());
    if (event.returned >= event.chainCount && event.waiting.empty()) events_.erase(found);
  }
  for (WaitingChain &chain : ready) {
    void *context = chain.context;
    Worker worker = chain.worker;
    dispatch::async(chain.queue, [context, worker] { worker(context); });
  }
}

void PimScheduler::returnThreadsForTriggerWorker(uint64_t eventId) {
  std::lock_guard guard(mutex_);
  events_.erase(eventId);
}

std::size_t PimScheduler::eventsInFlight() const {
  std::lock_guard guard(mutex_);
  return events_.size();
}
