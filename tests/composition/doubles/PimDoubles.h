#pragma once
// What tests see of the test doubles of graphics, windows and audio: the trigger functions the
// doubles were handed (so a test fires them as the display link, the audio thread and the window
// would), counts of their node-class calls, and a check that no node is run by two events at once.
//
//   pim::doubles::setJitter(std::chrono::microseconds(200));   // each call sleeps up to 200 µs
//   pim::doubles::fireDisplayRefresh(0, 1.5);                  // FireOnDisplayRefresh fires 1.5 s
//   EXPECT_EQ(pim::doubles::overlaps(), 0);

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pim::doubles {

// The longest random sleep of each node-class call; zero (the default) sleeps never.
void setJitter(std::chrono::microseconds longest);

// Fires display refresh `which` (0: the first one made, FireOnDisplayRefresh; 1: the second, the
// driver) with the seconds. False when that display refresh doesn't exist or isn't enabled.
bool fireDisplayRefresh(std::size_t which, double seconds);
// When on, a display refresh fires once (0 s) as soon as it is enabled, as a display link whose
// first tick comes at once.
void setFireDisplayRefreshOnEnable(bool on);
// Fires the audio input with `channels` buffers of 512 samples, each sample `value`.
bool fireAudio(std::size_t channels, double value);
// Fires the window's updatedWindow trigger with a rendering of that pixel size.
bool fireWindow(uint64_t pixelsWide, uint64_t pixelsHigh);

// How often the node class (its dotted name) was called for an event since the last reset.
std::size_t calls(const std::string &nodeClass);
// How often a node-class call began while another call of the same node had not ended.
std::size_t overlaps();
// What the doubles were told in the composition's lifecycle, in order: "init pim.image.blend",
// "start pim.audio.receive", "stop display refresh", "fini pim.image.blend" and so on.
std::vector<std::string> lifecycle();
// Clears the counts and the lifecycle.
void resetCounts();

// What the window double last showed and was told.
struct WindowState {
  uint64_t imageWide = 0, imageHigh = 0;
  std::size_t sizeSettings = 0;
  int64_t lastWidth = 0, lastHeight = 0;
  std::size_t imagesBeforeSize = 0;  // images shown before any size setting arrived
};
WindowState windowState();

// The audio input the audio double listens to now, and how often it moved to another one.
std::string audioDeviceName();
std::size_t audioDeviceSwitches();

// Inside a node-class double: counts the call, checks that the node isn't busy, and sleeps.
class NodeCall {
 public:
  NodeCall(const char *nodeClass, const void *node);
  ~NodeCall();
  NodeCall(const NodeCall &) = delete;
  NodeCall &operator=(const NodeCall &) = delete;

 private:
  const void *node_;
};

}  // namespace pim::doubles
