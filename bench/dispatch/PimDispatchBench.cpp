// The cost of the dispatch layer's common paths.
//
//   build/bench/dispatch/bench_dispatch
//   build/bench/dispatch/bench_dispatch --benchmark_filter=Global

#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/dispatch/PimDispatch.h"

namespace {

// async then sync onto a serial queue: the sync waits for the async block's turn.
void SerialAsyncSyncRoundTrip(benchmark::State &state) {
  auto queue = dispatch::makeSerialQueue("org.pim.bench.serial");
  int value = 0;
  for (auto _ : state) {
    dispatch::async(queue, [&value] { ++value; });
    dispatch::sync(queue, [&value] { benchmark::DoNotOptimize(value); });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SerialAsyncSyncRoundTrip)->UseRealTime();

// sync onto an idle serial queue: no other thread is involved.
void SerialSyncIdle(benchmark::State &state) {
  auto queue = dispatch::makeSerialQueue("org.pim.bench.idle");
  int value = 0;
  for (auto _ : state) dispatch::sync(queue, [&value] { ++value; });
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SerialSyncIdle);

// Many small blocks onto the global queue, from one or several submitting threads; the time
// includes waiting for all of them to run.
void GlobalAsyncThroughput(benchmark::State &state) {
  constexpr int batch = 10000;
  std::atomic<int> ran{0};
  for (auto _ : state) {
    dispatch::Group group;
    for (int i = 0; i < batch; ++i)
      group.async(dispatch::globalQueue(), [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
    group.wait();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(GlobalAsyncThroughput)->UseRealTime()->Threads(1)->Threads(4);

// async onto a serial queue that a pool worker drains, then a sync to wait for the batch.
void SerialAsyncThroughput(benchmark::State &state) {
  constexpr int batch = 10000;
  auto queue = dispatch::makeSerialQueue("org.pim.bench.throughput");
  int value = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) dispatch::async(queue, [&value] { ++value; });
    dispatch::sync(queue, [] {});
  }
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(SerialAsyncThroughput)->UseRealTime();

}  // namespace
