/*
 * Checks the reference-counting heap: a registered value starts at a count of zero, retains raise
 * it, and the release that brings it back to zero runs the deallocator given at registration. The
 * heap is shared by the whole process, so live counts are compared with a number taken at the
 * start of a test, not with zero. Tests that check freedCount reset it first.
 */
#include "platform/base/PimHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PimLogCapture.h"

namespace {

// Atomic because the many-thread test runs countingFree on several threads at once.
std::atomic<int> freedCount{0};
void countingFree(void *p) {
  ++freedCount;
  std::free(p);
}

// A deallocator that checks that no heap lock is held while it runs: it uses the heap itself.
void reentrantFree(void *p) {
  void *other = std::malloc(8);
  PimRegister(other, std::free);
  PimRetain(other);
  PimRelease(other);
  std::free(p);
  ++freedCount;
}

TEST(PimHeap, CountStartsAtZeroAndTheReleaseThatReachesZeroFrees) {
  freedCount = 0;
  std::size_t live = PimHeap_getLiveCount();
  void *p = std::malloc(16);
  ASSERT_EQ(PimRegister(p, countingFree), 1);
  EXPECT_EQ(PimHeap_getReferenceCount(p), 0);
  EXPECT_EQ(PimHeap_getLiveCount(), live + 1);
  // The count goes to 1, 2 and back to 1, so the first release frees nothing and the second one
  // does.
  PimRetain(p);
  PimRetain(p);
  PimRelease(p);
  EXPECT_EQ(freedCount, 0);
  EXPECT_TRUE(PimHeap_isLive(p));
  PimRelease(p);
  EXPECT_EQ(freedCount, 1);
  EXPECT_FALSE(PimHeap_isLive(p));
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimHeap, NullIsIgnoredSilently) {
  PimLogCapture log;
  PimRetain(nullptr);
  PimRelease(nullptr);
  EXPECT_EQ(log.count(), 0u);
}

TEST(PimHeap, MisuseIsLoggedAtTheCallersLocationAndChangesNothing) {
  PimLogCapture log;
  int unregistered = 0;
  PimRetain(&unregistered);
  PimRelease(&unregistered);
  ASSERT_EQ(log.count(), 2u);
  for (const auto &record : log.records()) {
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(record.message.rfind("Error:", 0), 0u) << record.message;
    EXPECT_NE(std::string(record.file).find("PimHeapTest.cpp"), std::string::npos);
    EXPECT_GT(record.line, 0u);
  }

  // Already freed: the second release is an error, not a double free.
  freedCount = 0;
  void *p = std::malloc(8);
  PimRegister(p, countingFree);
  PimRetain(p);
  PimRelease(p);
  log.clear();
  // The address is no longer registered, so both calls log an error and the deallocator doesn't
  // run again.
  PimRelease(p);
  PimRetain(p);
  EXPECT_EQ(freedCount, 1);
  EXPECT_EQ(log.count(), 2u);

  // A release of a value nobody retained leaves it registered.
  void *q = std::malloc(8);
  PimRegister(q, countingFree);
  log.clear();
  PimRelease(q);
  EXPECT_TRUE(log.contains("Error:"));
  EXPECT_TRUE(PimHeap_isLive(q));
  PimRetain(q);
  PimRelease(q);
  EXPECT_EQ(freedCount, 2);

  // Registering twice keeps the first registration.
  void *r = std::malloc(8);
  EXPECT_EQ(PimRegister(r, countingFree), 1);
  log.clear();
  // The second deallocator is refused; the liveness check with countingFree below shows that the
  // first one stayed.
  EXPECT_EQ(PimRegister(r, std::free), 0);
  EXPECT_TRUE(log.contains("already registered"));
  EXPECT_TRUE(PimHeap_isLive(r, countingFree));
  PimRetain(r);
  PimRelease(r);
}

TEST(PimHeap, SingletonIsNeverFreed) {
  static int singleton = 7;
  std::size_t live = PimHeap_getLiveCount();
  ASSERT_EQ(PimRegisterSingleton(&singleton), 1);
  // Singletons are left out of the live count.
  EXPECT_EQ(PimHeap_getLiveCount(), live);
  PimLogCapture log;
  // For a counted value a release without a retain is an error; for a singleton it is silently
  // ignored.
  for (int i = 0; i < 3; ++i) PimRelease(&singleton);
  PimRetain(&singleton);
  EXPECT_TRUE(PimHeap_isLive(&singleton));
  EXPECT_EQ(log.count(), 0u);
}

TEST(PimHeap, LivenessChecksTheKind) {
  void *p = std::malloc(8);
  PimRegister(p, countingFree);
  EXPECT_TRUE(PimHeap_isLive(p));
  EXPECT_TRUE(PimHeap_isLive(p, countingFree));
  // The deallocator serves as the value's kind, so the right address with another deallocator is
  // no match.
  EXPECT_FALSE(PimHeap_isLive(p, std::free));
  int stack = 0;
  EXPECT_FALSE(PimHeap_isLive(&stack));
  EXPECT_FALSE(PimHeap_isLive(nullptr));
  PimRetain(p);
  PimRelease(p);
}

TEST(PimHeap, LiveCountsBySiteNameWhereValuesWereRegisteredMostFirst) {
  auto countAt = [](const std::string &site) -> std::size_t {
    for (const auto &s : PimHeap_getLiveCountsBySite())
      if (s.site == site) return s.count;
    return 0;
  };
  static int singleton = 0;
  const int singletonLine = __LINE__ + 1;
  PimRegisterSingleton(&singleton);
  std::vector<void *> few, many;
  // Names the line of the PimRegister call three lines down. Nothing may be inserted between the
  // two, or the expected site no longer matches; the same goes for the other __LINE__ sums in this
  // test.
  const int fewLine = __LINE__ + 3;
  for (int i = 0; i < 2; ++i) {
    void *value = std::malloc(8);
    PimRegister(value, std::free);
    few.push_back(value);
  }
  const int manyLine = __LINE__ + 3;
  for (int i = 0; i < 5; ++i) {
    void *other = std::malloc(8);
    PimRegister(other, std::free);
    many.push_back(other);
  }
  // A site is the file name, the line and the registered expression as written, so the variable
  // names are part of the expected text.
  const std::string fewSite = "PimHeapTest.cpp:" + std::to_string(fewLine) + " value";
  const std::string manySite = "PimHeapTest.cpp:" + std::to_string(manyLine) + " other";
  EXPECT_EQ(countAt(fewSite), 2u);
  EXPECT_EQ(countAt(manySite), 5u);
  EXPECT_EQ(countAt("PimHeapTest.cpp:" + std::to_string(singletonLine) + " &singleton"), 0u);

  auto sites = PimHeap_getLiveCountsBySite();
  std::size_t total = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    total += sites[i].count;
    if (i) {
      EXPECT_GE(sites[i - 1].count, sites[i].count);
    }
  }
  EXPECT_EQ(total, PimHeap_getLiveCount());

  for (auto *values : {&few, &many})
    for (void *v : *values) {
      // These values still have a count of zero, so each needs a retain before a release can free
      // it.
      PimRetain(v);
      PimRelease(v);
    }
  EXPECT_EQ(countAt(manySite), 0u);
}

TEST(PimHeap, DeallocatorRunsOutsideTheHeapLock) {
  freedCount = 0;
  void *p = std::malloc(8);
  PimRegister(p, reentrantFree);
  PimRetain(p);
  PimRelease(p);  // would deadlock if the shard's lock were held
  EXPECT_EQ(freedCount, 1);
}

TEST(PimHeap, ManyThreadsSharingAndCountingValues) {
  freedCount = 0;
  std::size_t live = PimHeap_getLiveCount();
  constexpr int valueCount = 64, threadCount = 8, rounds = 2000;
  std::vector<void *> values;
  for (int i = 0; i < valueCount; ++i) {
    values.push_back(std::malloc(32));
    PimRegister(values.back(), countingFree);
    // Without it the count would fall to zero between one thread's retain and release, and the
    // value would be freed while others still use it.
    PimRetain(values.back());  // the test's own reference
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        // In round 10 thread 3 takes (70 + 3) % 64 = 9. As 7 and 64 share no factor, a thread
        // passes through all 64 values every 64 rounds, and the threads keep meeting on the same
        // ones.
        void *v = values[(r * 7 + t) % valueCount];
        PimRetain(v);
        PimRelease(v);
        // Values of one's own, made and freed on this thread.
        void *mine = std::malloc(8);
        PimRegister(mine, countingFree);
        PimRetain(mine);
        PimRelease(mine);
      }
    });
  for (auto &thread : threads) thread.join();
  // The threads' retains and releases cancel out, which leaves the test's own reference.
  for (void *v : values) EXPECT_EQ(PimHeap_getReferenceCount(v), 1);
  for (void *v : values) PimRelease(v);
  // 64 shared values plus 8 * 2000 private ones make 16064 frees.
  EXPECT_EQ(freedCount, valueCount + threadCount * rounds);
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

}  // namespace
