// The cost of the GL base: uploading and reading back a 1024x768 BGRA image, and a block's
// way through PimGlContext_perform.
//
//   GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=4 build/bench/gl/bench_gl
//   build/bench/gl/bench_gl --benchmark_filter=Perform

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "type/PimImage.h"

namespace {

constexpr int width = 1024, height = 768;
constexpr int64_t imageBytes = int64_t(width) * height * 4;

// The machine the tests run on, unless the caller chose otherwise.
const bool environment = [] {
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LP_NUM_THREADS", "4", 0);
  return true;
}();

std::vector<unsigned char> &pixels() {
  static std::vector<unsigned char> p = [] {
    std::vector<unsigned char> v(static_cast<std::size_t>(imageBytes));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 13);
    return v;
  }();
  return p;
}

// An upload into a pooled texture (reused after the first round), with the fence that makes
// it complete for other contexts.
void UploadBGRA1024x768(benchmark::State &state) {
  for (auto _ : state) {
    PimImage image = PimImage_makeFromBuffer(pixels().data(), GL_BGRA, width, height, PimImageColorDepth_8,
                                             [](void *) {});  // the buffer stays the benchmark's
    if (!image) {
      state.SkipWithError("no image");
      break;
    }
    PimRetain(image);
    PimRelease(image);
  }
  state.SetBytesProcessed(state.iterations() * imageBytes);
}
BENCHMARK(UploadBGRA1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

// A read-back from the GPU: each round reads through a fresh record on the same texture, whose
// cache is empty.
void ReadBackBGRA1024x768(benchmark::State &state) {
  PimImage source = PimImage_makeFromBuffer(pixels().data(), GL_BGRA, width, height, PimImageColorDepth_8,
                                            [](void *) {});
  PimRetain(source);
  for (auto _ : state) {
    PimImage image = PimImage_make(source->textureName, source->internalFormat, width, height);
    PimRetain(image);
    benchmark::DoNotOptimize(PimImage_getBuffer(image, GL_BGRA));
    PimRelease(image);
  }
  PimRelease(source);
  state.SetBytesProcessed(state.iterations() * imageBytes);
}
BENCHMARK(ReadBackBGRA1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read-back when the pixels are cached already.
void CachedBufferBGRA1024x768(benchmark::State &state) {
  PimImage image = PimImage_makeFromBuffer(pixels().data(), GL_BGRA, width, height, PimImageColorDepth_8,
                                           [](void *) {});
  PimRetain(image);
  PimImage_getBuffer(image, GL_RGBA);
  for (auto _ : state) benchmark::DoNotOptimize(PimImage_getBuffer(image, GL_RGBA));
  PimRelease(image);
}
BENCHMARK(CachedBufferBGRA1024x768);

// An empty block: take a pooled context, make it current, give it back.
void PerformEmpty(benchmark::State &state) {
  for (auto _ : state) PimGlContext_perform([](PimGlContextRef context) { benchmark::DoNotOptimize(context); });
}
BENCHMARK(PerformEmpty)->UseRealTime();
BENCHMARK(PerformEmpty)->Threads(4)->UseRealTime();

// A block inside a block reuses the current context.
void PerformNested(benchmark::State &state) {
  PimGlContext_perform([&](PimGlContextRef) {
    for (auto _ : state) PimGlContext_perform([](PimGlContextRef context) { benchmark::DoNotOptimize(context); });
  });
}
BENCHMARK(PerformNested);

// A block that leaves an object for other contexts ends with a fence.
void PerformWithFence(benchmark::State &state) {
  for (auto _ : state) PimGlContext_perform([](PimGlContextRef context) { PimGlContext_flush(context); });
}
BENCHMARK(PerformWithFence)->UseRealTime();

}  // namespace
