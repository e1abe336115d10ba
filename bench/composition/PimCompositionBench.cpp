// The runtime's own cost of a display-refresh event through the whole graph: node classes of
// graphics, windows and audio do nothing; the general-purpose ones are the real ones. Compare
// the time per frame with the 16.7 ms a 60 Hz display allows.
//
//   build/bench/composition/bench_composition

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "composition/PimComposition4mkRaQ.h"
#include "platform/core/PimRuntimeState.h"
#include "runtime/PimRuntime.h"

namespace {

struct Finished {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;
};
Finished &finished() {
  static Finished f;
  return f;
}

uint64_t finishedCount() {
  std::lock_guard guard(finished().mutex);
  return finished().count;
}

void waitForFinished(uint64_t count) {
  std::unique_lock guard(finished().mutex);
  finished().changed.wait(guard, [&] { return finished().count >= count; });
}

// The composition set up and started in this process, without telemetry.
struct Running {
  PimRuntimeState state;
  Running() {
    pimRuntimeState = &state;
    state.init(nullptr, nullptr, nullptr, false, 0, -1, true, "", nullptr);
    pimSetup();
    pimInstanceInit();
    pimInstanceTriggerStart();
    waitForFinished(2);  // start and reload
  }
  ~Running() {
    pimInstanceTriggerStop();
    pimInstanceFini();
    pimCleanup();
    state.fini();
    pimRuntimeState = nullptr;
  }
};

// One display refresh: each of the two refresh triggers fires once and the frame waits for both.
void BM_DisplayRefreshFrame(benchmark::State &bench) {
  Running running;
  double seconds = 0;
  for (auto _ : bench) {
    uint64_t before = finishedCount();
    seconds += 1.0 / 60;
    Top__PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame(seconds);
    Top__PimComposition4mkRaQ__FireOnDisplayRefresh_Driver__requestedFrame(seconds);
    waitForFinished(before + 2);
  }
}
BENCHMARK(BM_DisplayRefreshFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One event of FireOnDisplayRefresh alone: 28 nodes locked, 18 chains.
void BM_DisplayRefreshEvent(benchmark::State &bench) {
  Running running;
  double seconds = 0;
  for (auto _ : bench) {
    uint64_t before = finishedCount();
    Top__PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame(seconds += 1.0 / 60);
    waitForFinished(before + 1);
  }
}
BENCHMARK(BM_DisplayRefreshEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

extern "C" void __real_pimSendEventFinished(PimCompositionState *, uint64_t);
extern "C" void __wrap_pimSendEventFinished(PimCompositionState *state, uint64_t eventId) {
  __real_pimSendEventFinished(state, eventId);
  {
    std::lock_guard guard(finished().mutex);
    ++finished().count;
  }
  finished().changed.notify_all();
}
