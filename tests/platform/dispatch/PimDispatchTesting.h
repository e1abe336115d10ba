#pragma once
// Helpers for the dispatch tests: waits bounded generously, so that a loaded machine only
// makes them slower, never makes them fail.
//
//   ASSERT_TRUE(eventually([&] { return ran == 3; }));
//   ASSERT_TRUE(group.wait(patience));

#include <chrono>
#include <thread>

#include "platform/dispatch/PimDispatch.h"

namespace dispatch::testing {

inline constexpr auto patience = std::chrono::seconds(30);

template <class Predicate>
bool eventually(Predicate predicate) {
  auto deadline = Clock::now() + patience;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until every block queued on the queue so far has run.
inline void flush(const QueueRef &queue) {
  dispatch::sync(queue, [] {});
}

}  // namespace dispatch::testing
