#include "library/PimKeyedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Engine {
  int key;
};

// One pool of registered engines; the deallocator removes its own entry, as the audio engines do.
struct Fixture {
  std::atomic<int> made{0};
  std::function<void(Engine *)> whileDying;  // runs inside the deallocator, before the removal
  PimKeyedPool<int, Engine *> pool{"PimKeyedPoolTest", [this](const int &key) { return make(key); }};

  static Fixture *&current() {
    static Fixture *fixture = nullptr;
    return fixture;
  }
  static void destroy(void *pointer) {
    auto *engine = static_cast<Engine *>(pointer);
    Fixture *fixture = current();
    if (fixture->whileDying) fixture->whileDying(engine);
    fixture->pool.removeSharedInstance(engine->key, engine);
    delete engine;
  }
  Engine *make(int key) {
    ++made;
    if (key < 0) return nullptr;  // a device that can't be opened
    auto *engine = new Engine{key};
    PimRegister(engine, destroy);
    return engine;
  }
  Fixture() { current() = this; }
};

}  // namespace

TEST(PimKeyedPool, SharesOneInstancePerKeyAndRetainsItForEachCaller) {
  Fixture f;
  Engine *a = f.pool.getSharedInstance(1);
  Engine *b = f.pool.getSharedInstance(1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(f.made, 1);
  EXPECT_EQ(PimHeap_getReferenceCount(a), 2);
  Engine *other = f.pool.getSharedInstance(2);
  EXPECT_NE(other, a);
  PimRelease(other);  // frees it, and its entry goes
  PimRelease(a);
  PimRelease(b);
  EXPECT_FALSE(PimHeap_isLive(a));
  Engine *again = f.pool.getSharedInstance(1);  // made again
  EXPECT_EQ(f.made, 3);
  PimRelease(again);
  EXPECT_EQ(PimHeap_getLiveCount(), 0u);
}

TEST(PimKeyedPool, NullIsStoredUntilRemovedAndRemovingAMissingKeyChangesNothing) {
  Fixture f;
  EXPECT_EQ(f.pool.getSharedInstance(-1), nullptr);
  EXPECT_EQ(f.pool.getSharedInstance(-1), nullptr);
  EXPECT_EQ(f.made, 1);
  f.pool.removeSharedInstance(7, nullptr);
  f.pool.removeSharedInstance(-1, nullptr);
  EXPECT_EQ(f.pool.getSharedInstance(-1), nullptr);
  EXPECT_EQ(f.made, 2);
}

TEST(PimKeyedPool, ADyingInstanceIsNeverHandedOutAndKeepsTheNewerEntry) {
  Fixture f;
  Engine *newer = nullptr;
  // A request arrives after the last release began but before the deallocator removed the key.
  f.whileDying = [&](Engine *dying) {
    if (newer) return;
    newer = f.pool.getSharedInstance(dying->key);
    EXPECT_NE(newer, dying);
  };
  PimRelease(f.pool.getSharedInstance(5));
  ASSERT_NE(newer, nullptr);
  EXPECT_TRUE(PimHeap_isLive(newer));
  EXPECT_EQ(f.made, 2);
  // The dying engine's removal left the newer one in place.
  Engine *again = f.pool.getSharedInstance(5);
  EXPECT_EQ(again, newer);
  EXPECT_EQ(f.made, 2);
  f.whileDying = nullptr;
  PimRelease(again);
  PimRelease(newer);
}

TEST(PimKeyedPool, ConcurrentUsersShareAndReleaseSafely) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) PimRelease(f.pool.getSharedInstance(i % 3));
    });
  for (auto &thread : threads) thread.join();
  EXPECT_GE(f.made, 3);
}
