#pragma once
// Per-event node locks: a node is held by one event at a time.
//
//   locks.lock(list, count, eventId);   // ascending order, waits while other events hold any of them
//   locks.lock(3, eventId);             // granted at once: this event already holds node 3
//   locks.unlock(3);                    // one unlock releases it, however often it was locked
//
// Event id 0 means "free", so event ids start at 1.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class PimNodeLocks {
 public:
  explicit PimNodeLocks(std::size_t nodeCount = 0);
  PimNodeLocks(const PimNodeLocks &) = delete;
  PimNodeLocks &operator=(const PimNodeLocks &) = delete;

  std::size_t size() const { return count_; }

  // Waits (as a blocked dispatch worker) until the node is free or already held by the event.
  // Waiters are served in the order they came: an event that holds the first nodes of a long
  // list (trigger stop holds every node) isn't overtaken on the next one by later events.
  void lock(std::size_t node, uint64_t eventId);
  // Takes the nodes in ascending index order whatever order they are given in, so that two
  // events never wait on each other.
  void lock(const unsigned long *nodes, std::size_t count, uint64_t eventId);
  void unlock(std::size_t node);
  void unlock(const unsigned long *nodes, std::size_t count);

  uint64_t holder(std::size_t node) const;  // 0 when free
  std::size_t waiting(std::size_t node) const;  // events waiting for the node

 private:
  struct alignas(64) Slot {
    mutable std::mutex mutex;
    std::condition_variable released;
    uint64_t holder = 0;
    uint64_t nextTicket = 0;  // the ticket of the next waiter to arrive
    uint64_t serving = 0;     // the ticket that may take the node once it is free
  };
  bool check(std::size_t node) const;

  std::size_t count_;
  std::unique_ptr<Slot[]> slots_;
};
