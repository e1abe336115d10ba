// Many threads fire the display-refresh, audio and window triggers at once, with the published
// input set and fired among them, through doubles that sleep at random inside every node class.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "composition/PimComposition4mkRaQ.h"
#include "tests/composition/PimCompositionTesting.h"

using namespace pim::composition;
namespace Recorder = pim::test::Recorder;
using pim::test::RunningComposition;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizers slow every access down, so each thread fires less often to keep the run short.
constexpr int firingsPerThread = 40;
#else
constexpr int firingsPerThread = 150;
#endif

// Sleeps 0 to 399 microseconds, so the threads keep meeting at different points.
void pause(std::minstd_rand &random) { std::this_thread::sleep_for(std::chrono::microseconds(random() % 400)); }

}  // namespace

TEST_F(RunningComposition, StressEveryFiredEventIsDroppedOrFinishesOnceAndEverythingIsLetGo) {
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  // Start and reload have finished, so clearing here leaves only the events fired below to be
  // counted.
  Recorder::clear();
  pim::doubles::resetCounts();
  pim::doubles::setJitter(std::chrono::microseconds(300));

  std::atomic<std::size_t> fired{0};
  // Makes a thread that calls fire repeatedly and counts the calls that return true. Seed and fire
  // are copied, since the thread runs on after this call returns, while fired is shared and
  // therefore atomic.
  auto firing = [&](int seed, auto fire) {
    return std::thread([&, seed, fire] {
      std::minstd_rand random(seed);
      for (int i = 0; i < firingsPerThread; ++i) {
        if (fire(i)) ++fired;
        pause(random);
      }
    });
  };
  std::vector<std::thread> threads;
  threads.push_back(firing(1, [](int i) { return pim::doubles::fireDisplayRefresh(0, i / 60.0); }));
  threads.push_back(firing(2, [](int i) { return pim::doubles::fireDisplayRefresh(1, i / 60.0); }));
  // A second thread on display 0, so one trigger is also fired from two threads at once.
  threads.push_back(firing(3, [](int i) { return pim::doubles::fireDisplayRefresh(0, i / 60.0 + 0.5); }));
  threads.push_back(firing(4, [](int i) { return pim::doubles::fireAudio(2, (i % 10) / 10.0); }));
  threads.push_back(firing(5, [](int i) { return pim::doubles::fireAudio(1, 0.7); }));
  threads.push_back(firing(6, [](int i) { return pim::doubles::fireWindow(600 + i, 400 + i % 7); }));
  threads.push_back(firing(7, [](int i) {
    char gain[] = "AudioGain";
    char *names[] = {gain};
    firePublishedInputPortEvent(names, 1);
    return true;
  }));
  threads.push_back(firing(8, [](int i) {
    char gain[] = "AudioGain";
    // Goes through 0.3 to 0.7 in steps of 0.1, so the gain keeps changing while events read it.
    std::string text = std::to_string(0.3 + (i % 5) / 10.0);
    setPublishedInputPortValue(gain, text.data());
    return false;  // a set is no event
  }));
  for (std::thread &t : threads) t.join();

  // All firing threads have ended, but events may still be running. If one were dropped after this
  // read, the wait or the sum below would fail.
  std::size_t dropped = Recorder::count("eventDropped");
  ASSERT_TRUE(Recorder::waitForFinished(fired - dropped));
  drain();
  EXPECT_EQ(Recorder::count("eventFinished") + dropped, fired.load());
  // The sum alone could hide one event finishing twice and another not at all, so each id is
  // checked too.
  for (const auto &[id, count] : Recorder::finishedCounts()) EXPECT_EQ(count, 1) << "event " << id;
  EXPECT_EQ(pim::doubles::overlaps(), 0u);
  EXPECT_FALSE(anyNodeLocked());
  // Guards against a run that passes because everything was dropped before it reached the window.
  EXPECT_GT(pim::doubles::calls("pim.image.render.window2"), 0u);
}
