// Retain/release pairs per second, with each thread on a value of its own and with all threads
// on one shared value.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/base/PimHeap.h"

namespace {

// Times PimRetain and PimRelease on small calloc'd blocks registered with free as their finalizer.
// makeHeld retains its block once, so the timed pairs run on a value still held, and one release
// after the loop balances that.
void *makeHeld() {
  void *p = std::calloc(1, 32);
  PimRegister(p, std::free);
  PimRetain(p);
  return p;
}

void RetainReleaseOwnValue(benchmark::State &state) {
  void *value = makeHeld();
  for (auto _ : state) {
    PimRetain(value);
    PimRelease(value);
  }
  state.SetItemsProcessed(state.iterations());
  PimRelease(value);
}
BENCHMARK(RetainReleaseOwnValue)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void *shared = nullptr;

void RetainReleaseSharedValue(benchmark::State &state) {
  // Only thread 0 makes and drops the value. The library holds all threads at the loop's start and
  // end, so none sees shared before it is set or after the last release.
  if (state.thread_index() == 0) shared = makeHeld();
  for (auto _ : state) {
    PimRetain(shared);
    PimRelease(shared);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) PimRelease(shared);
}
BENCHMARK(RetainReleaseSharedValue)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void RegisterAndFree(benchmark::State &state) {
  for (auto _ : state) {
    void *p = std::calloc(1, 32);
    PimRegister(p, std::free);
    PimRetain(p);
    PimRelease(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RegisterAndFree)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
