// Events per second through the test composition's chains, and the cost of node locks.
//
//   build/bench/core/bench_core
//   build/bench/core/bench_core --benchmark_filter=Lock

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/PimNodeLocks.h"
#include "platform/core/PimRuntimeState.h"
#include "runtime/PimRuntime.h"
#include "tests/composition/PimTestComposition.h"

namespace {

// The test composition running in this process, with or without a telemetry endpoint.
struct Running {
  PimRuntimeState state;
  std::string folder;

  explicit Running(bool telemetry) {
    char pattern[] = "/tmp/pim-bench-XXXXXX";
    folder = mkdtemp(pattern);
    std::string endpoint = "ipc://" + folder + "/telemetry";
    pimRuntimeState = &state;
    state.init(nullptr, nullptr, telemetry ? endpoint.c_str() : nullptr, false, 0, -1, false, "",
               dlopen(nullptr, RTLD_NOW));
    state.startComposition();
    while (!PimTestComposition_triggersStarted) std::this_thread::yield();
  }
  ~Running() {
    state.stopCompositionAsOrderedByComposition();
    while (!state.isStopped()) std::this_thread::yield();
    state.fini();
    pimRuntimeState = nullptr;
    std::filesystem::remove_all(folder);
  }
};

// Each event: trigger worker, a fork into two chains, their join and the finished report.
void EventsThroughChains(benchmark::State &state) {
  Running running(state.range(0) != 0);
  constexpr int batch = 1000;
  for (auto _ : state) {
    uint64_t target = PimTestComposition_finishedEvents + batch;
    for (int i = 0; i < batch; ++i) Top__TestComposition__FireOnRequest__fired(1);
    while (PimTestComposition_finishedEvents < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(EventsThroughChains)->ArgName("telemetry")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// An uncontended lock and unlock of one node.
void LockUnlockNode(benchmark::State &state) {
  PimNodeLocks locks(50);
  uint64_t id = 1;
  for (auto _ : state) {
    locks.lock(7, id++);
    locks.unlock(7);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockUnlockNode);

// The relock of a node the event already holds.
void RelockHeldNode(benchmark::State &state) {
  PimNodeLocks locks(50);
  locks.lock(7, 1);
  for (auto _ : state) locks.lock(7, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RelockHeldNode);

// A trigger worker's whole lock list (28 nodes), per node.
void LockUnlockList(benchmark::State &state) {
  static PimNodeLocks locks(50);
  unsigned long list[28];
  for (unsigned long i = 0; i < 28; ++i) list[i] = i + i / 2;  // 28 distinct nodes, ascending
  uint64_t id = 1 + static_cast<uint64_t>(state.thread_index()) * (1ull << 40);
  for (auto _ : state) {
    locks.lock(list, 28, id++);
    locks.unlock(list, 28);
  }
  state.SetItemsProcessed(state.iterations() * 28);
}
BENCHMARK(LockUnlockList)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
