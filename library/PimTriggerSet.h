#pragma once
// The trigger functions that nodes have handed a library for one kind of library event.
//
//   PimTriggerSet<double> streamTimes;
//   streamTimes.addTrigger(onTime);  ...  streamTimes.fire(now);   // each trigger, in address order
//
// Every operation runs synchronously on the set's own serial queue, so after removeTrigger
// returns the function is never called again, and a fire in progress finishes first. A trigger
// must not call back into the set that fires it. The value is passed on as given: neither
// retained nor copied.

#include <cstdint>
#include <set>

#include "platform/dispatch/PimDispatch.h"

template <class T, class C = void *>
class PimTriggerSet {
 public:
  using Trigger = void (*)(T);

  PimTriggerSet() : queue_(dispatch::makeSerialQueue("PimTriggerSet")) {}
  PimTriggerSet(const PimTriggerSet &) = delete;
  PimTriggerSet &operator=(const PimTriggerSet &) = delete;

  void addTrigger(Trigger trigger) {
    run([&] { triggers_.insert(trigger); });
  }

  void removeTrigger(Trigger trigger) {
    run([&] { triggers_.erase(trigger); });
  }

  void fire(T value) {
    run([&] {
      for (Trigger trigger : triggers_) trigger(value);
    });
  }

  int32_t size() {
    int32_t count = 0;
    run([&] { count = static_cast<int32_t>(triggers_.size()); });
    return count;
  }

 private:
  // Function addresses as numbers: a total order that is the order of the addresses.
  struct ByAddress {
    bool operator()(Trigger a, Trigger b) const {
      return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
  };

  // On the queue and waiting for it, without making a std::function: fire allocates nothing.
  template <class F>
  void run(F &&work) {
    dispatch::sync(queue_, &work, [](void *context) { (*static_cast<F *>(context))(); });
  }

  dispatch::QueueRef queue_;
  std::set<Trigger, ByAddress> triggers_;
};
