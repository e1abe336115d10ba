#include "platform/surface/PimSurface.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/PimLogCapture.h"

namespace {

std::mutex freedMutex;
std::vector<uint32_t> freedTextures;

void recordFree(uint32_t texture) {
  std::lock_guard lock(freedMutex);
  freedTextures.push_back(texture);
}

bool wasFreed(uint32_t texture) {
  std::lock_guard lock(freedMutex);
  for (uint32_t t : freedTextures)
    if (t == texture) return true;
  return false;
}

TEST(PimSurface, LookupRetainsAndTheLastReleaseFreesTheTexture) {
  PimSurfaceRef surface = PimSurface_create(4, 3, 101, recordFree);
  ASSERT_NE(surface, nullptr);
  uint32_t id = PimSurface_getId(surface);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(PimSurface_getWidth(surface), 4u);
  EXPECT_EQ(PimSurface_getHeight(surface), 3u);
  EXPECT_EQ(PimSurface_getTexture(surface), 101u);

  PimSurfaceRef found = PimSurface_lookup(id);
  EXPECT_EQ(found, surface);
  EXPECT_EQ(PimSurface_getCount(surface), 2);
  PimSurface_release(found);
  EXPECT_FALSE(wasFreed(101));
  PimSurface_release(surface);
  EXPECT_TRUE(wasFreed(101));
  EXPECT_EQ(PimSurface_lookup(id), nullptr);
}

TEST(PimSurface, RefusesAZeroSizeAndIgnoresNull) {
  PimLogCapture log;
  EXPECT_EQ(PimSurface_create(0, 5, 1, recordFree), nullptr);
  EXPECT_TRUE(log.contains("Error:"));
  PimSurface_retain(nullptr);
  PimSurface_release(nullptr);
  EXPECT_EQ(PimSurface_getId(nullptr), 0u);
  EXPECT_EQ(PimSurface_lookup(0), nullptr);
}

TEST(PimSurface, IdsAreDistinctAcrossManyThreads) {
  constexpr int threads = 8, each = 200;
  std::vector<std::vector<PimSurfaceRef>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        PimSurfaceRef s = PimSurface_create(1, 1, 0, nullptr);
        made[t].push_back(s);
        // Other threads look up and let go of surfaces while they are being made and freed.
        PimSurfaceRef again = PimSurface_lookup(PimSurface_getId(s));
        PimSurface_release(again);
      }
    });
  for (auto &w : workers) w.join();
  std::set<uint32_t> ids;
  for (auto &list : made)
    for (PimSurfaceRef s : list) ids.insert(PimSurface_getId(s));
  EXPECT_EQ(ids.size(), std::size_t(threads * each));
  EXPECT_EQ(ids.count(0), 0u);

  workers.clear();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (PimSurfaceRef s : made[t]) PimSurface_release(s);
    });
  for (auto &w : workers) w.join();
  for (uint32_t id : ids) EXPECT_EQ(PimSurface_lookup(id), nullptr);
}

TEST(PimSurface, PublishedPixelsAreReadAndSignalledFromAnotherProcess) {
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  // Rows 12 bytes apart, of which 8 are pixels.
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(PimSurface_publish(surface, pixels, 12));
  uint32_t id = PimSurface_getId(surface);
  EXPECT_EQ(PimSurface_getSharedSignalCount(surface), 0u);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PimSurfaceSharedReader mapping(id);
    uint8_t copy[16] = {};
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool ok = mapping.isValid() && mapping.layout().width == 2 && mapping.layout().height == 2 &&
              mapping.layout().bytesPerRow == 8 && mapping.layout().ownerProcess == uint32_t(getppid()) &&
              mapping.copyPixels(copy) && std::memcmp(copy, expected, 16) == 0 && PimSurface_signalShared(id);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(PimSurface_getSharedSignalCount(surface), 1u);

  PimSurface_release(surface);
  EXPECT_FALSE(PimSurfaceSharedReader(id).isValid());  // the shared form goes with the surface
  EXPECT_FALSE(PimSurface_signalShared(id));
}

}  // namespace
