// The program's composition, started as the program starts it (its window on the private Xvfb),
// its audio input fed by the test and every random draw fixed, driven through a fixed run of
// display refreshes: the image it hands to its window must stay the same, byte for byte,
// whatever is done to make it faster. Every event runs alone, in one order, so that nothing
// depends on timing: the feedback and the distortion's frame index carry each frame into the next.
//
// The reference digest was taken from the frame before any such work. To see the digest of
// the current frame: PIM_PRINT_FRAME_DIGEST=1 build/tests/program/program_frame_tests
// (PIM_FRAME_PPM=/tmp/frame.ppm writes the frame as well).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "composition/PimComposition4mkRaQ.h"
#include "library/PimDisplayRefresh.h"
#include "platform/core/PimCompositionState.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "runtime/PimRuntime.h"
#include "tests/fixtures/PimMainLoop.h"
#include "type/PimAudioSamples.h"
#include "type/PimImage.h"
#include "type/list/PimList_PimAudioSamples.h"
#include "library/PimRenderedLayers.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "type/PimWindowDescription.h"

extern "C" __attribute__((visibility("default"))) const pthread_t PimApp_mainThread = pthread_self();

namespace {

std::mutex mutex;
std::condition_variable changed;
uint64_t finished = 0;
std::vector<PimDisplayRefresh_RequestedFrame> refreshes;
PimImage lastImage = nullptr;  // retained: the last image given to the window node

bool waitForFinished(uint64_t count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= count; });
}

// 64-bit FNV-1a of the bytes.
uint64_t digest(const unsigned char *bytes, std::size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

constexpr int frames = 24;
// Taken again when the text layer's Avenir-Medium came to be drawn in Lato Medium.
constexpr uint64_t referenceDigest = 0x9cca453ae431efcb;

class PimProgramFrame : public PimX11Test {};

// The frames on a worker while this thread serves the main loop, however long a loaded machine
// takes over them.
void servingMainLoop(const std::function<void()> &work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) {
    PimEventLoop_processEvent(PimEventLoop_RunOnce);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
}

std::atomic<void (*)(void)> heldReload{nullptr};

// Serves the main loop until at least `count` events have finished and none has for half a second.
bool serveUntilQuiet(uint64_t count) {
  uint64_t last = 0;
  auto quietSince = std::chrono::steady_clock::now();
  return pim::test::serveMainLoopUntil([&] {
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    if (finished != last) {
      last = finished;
      quietSince = now;
    }
    return finished >= count && now - quietSince > std::chrono::milliseconds(500);
  });
}

TEST_F(PimProgramFrame, TheFrameOfAFixedSeedAndFixedAudioIsUnchanged) {
  void *handle = dlopen(nullptr, RTLD_NOW);
  pimInitInProcess(nullptr, nullptr, nullptr, false, 0, -1, true, "", handle, nullptr, true);
  // The start, then whatever the window sends as it opens and takes its size; only then the
  // reload, which is the first event to reach the images: so it always sees the window's size.
  ASSERT_TRUE(serveUntilQuiet(1));
  ASSERT_NE(heldReload.load(), nullptr);
  heldReload.load()();
  ASSERT_TRUE(serveUntilQuiet(2));
  std::vector<PimDisplayRefresh_RequestedFrame> triggers;
  {
    std::lock_guard lock(mutex);
    triggers = refreshes;
  }
  ASSERT_EQ(triggers.size(), 2u);  // the composition's two display refreshes

  servingMainLoop([&] {
    for (int i = 1; i <= frames; ++i) {
      uint64_t before;
      {
        std::lock_guard lock(mutex);
        before = finished;
      }
      // A block of a 440 Hz tone in both channels, its loudness stepping from frame to frame.
      PimList_PimAudioSamples channels = PimListCreate_PimAudioSamples();
      PimRetain(channels);
      for (int c = 0; c < 2; ++c) {
        PimAudioSamples block = PimAudioSamples_alloc(PimAudioSamples_bufferSize);
        block.samplesPerSecond = PimAudioSamples_sampleRate;
        for (int64_t k = 0; k < block.sampleCount; ++k)
          block.samples[k] = (0.2 + 0.15 * (i % 5)) *
                             std::sin(2 * M_PI * 440 * double(i * block.sampleCount + k) / block.samplesPerSecond);
        PimListAppendValue_PimAudioSamples(channels, block);
      }
      Top__PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels(channels);
      ASSERT_TRUE(waitForFinished(before + 1));
      PimRelease(channels);
      // One after the other: fired together, their events would take the nodes in either order.
      for (std::size_t t = 0; t < triggers.size(); ++t) {
        triggers[t](i / 60.);
        ASSERT_TRUE(waitForFinished(before + 2 + t));
      }
      // What the window sends back after its draw (its size, once it is shown) runs before the
      // next frame, not somewhere in it.
      for (;;) {
        for (int k = 0; k < 2; ++k) dispatch::sync(dispatch::mainQueue(), [] {});
        std::unique_lock lock(mutex);
        const uint64_t now = finished;
        if (!changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished != now; })) break;
      }
    }
  });

  PimImage image;
  {
    std::lock_guard lock(mutex);
    image = lastImage;
    lastImage = nullptr;
  }
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide, 1024u);
  EXPECT_EQ(image->pixelsHigh, 768u);
  const unsigned char *rgba = PimImage_getBuffer(image, GL_RGBA);
  ASSERT_NE(rgba, nullptr);
  const uint64_t d = digest(rgba, std::size_t(image->pixelsWide) * image->pixelsHigh * 4);
  if (std::getenv("PIM_PRINT_FRAME_DIGEST")) std::printf("frame digest: 0x%016llx\n", (unsigned long long)d);
  if (const char *path = std::getenv("PIM_FRAME_PPM"))  // to look at it
    if (FILE *f = std::fopen(path, "wb")) {
      std::fprintf(f, "P6 %u %u 255\n", unsigned(image->pixelsWide), unsigned(image->pixelsHigh));
      for (std::size_t p = 0; p < std::size_t(image->pixelsWide) * image->pixelsHigh; ++p) std::fwrite(rgba + 4 * p, 1, 3, f);
      std::fclose(f);
    }
  EXPECT_EQ(d, referenceDigest) << "The composition's frame changed.";
  PimRelease(image);

  PimCompositionState *state = pimCreateCompositionState(pimRuntimeState.load(), "");
  pimStopComposition(state);
  pimFreeCompositionState(state);
  EXPECT_TRUE(pim::test::serveMainLoopUntil([] { return pimIsCurrentCompositionStopped(); }));
  pimFiniRuntimeState(pimFini());
  // Nothing points at the freed state.
  EXPECT_TRUE(pimIsCurrentCompositionStopped());
  EXPECT_EQ(pimFini(), nullptr);
}

}  // namespace

extern "C" {
// The reload that fires as the triggers start waits for the test.
void __wrap__Z48pim_event_fireOnReload__nodeInstanceTriggerStartPPvPFvvE(void **, void (*reloaded)(void)) {
  heldReload = reloaded;
}

// Every random draw gives the same bytes.
void __wrap_arc4random_buf(void *buffer, size_t size) {
  auto *bytes = static_cast<unsigned char *>(buffer);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(0x5a + 37 * i);
}

void __real_pimSendEventFinished(PimCompositionState *, uint64_t);
void __wrap_pimSendEventFinished(PimCompositionState *state, uint64_t eventId) {
  __real_pimSendEventFinished(state, eventId);
  {
    std::lock_guard lock(mutex);
    ++finished;
  }
  changed.notify_all();
}

// The display links don't start: the test fires the refreshes itself.
void __wrap__Z32PimDisplayRefresh_enableTriggersP24PimDisplayRefresh_structPFvdEPFvPvdE(
    PimDisplayRefresh, PimDisplayRefresh_RequestedFrame requestedFrame, PimDisplayRefresh_RequestedFrameWithContext) {
  std::lock_guard lock(mutex);
  if (requestedFrame) refreshes.push_back(requestedFrame);
}
void __wrap__Z33PimDisplayRefresh_disableTriggersP24PimDisplayRefresh_struct(PimDisplayRefresh) {}

// The frame as the window node gets it.
void __real__Z43pim_image_render_window2__nodeInstanceEventPPvP15PimImage_structP32PimList_PimWindowProperty_structbPFvP24PimRenderedLayers_structE(
    void **, PimImage, PimWindowDescription, bool, void (*)(PimRenderedLayers));
void __wrap__Z43pim_image_render_window2__nodeInstanceEventPPvP15PimImage_structP32PimList_PimWindowProperty_structbPFvP24PimRenderedLayers_structE(
    void **instance, PimImage image, PimWindowDescription description, bool descriptionEvent,
    void (*updatedWindow)(PimRenderedLayers)) {
  if (image) {
    PimRetain(image);
    std::lock_guard lock(mutex);
    PimRelease(lastImage);
    lastImage = image;
  }
  __real__Z43pim_image_render_window2__nodeInstanceEventPPvP15PimImage_structP32PimList_PimWindowProperty_structbPFvP24PimRenderedLayers_structE(
      instance, image, description, descriptionEvent, updatedWindow);
}
}
