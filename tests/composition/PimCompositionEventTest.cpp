// Events through the graph: order within an event, dropping and queueing, pausing, and the
// values that arrive where the cables lead.
#include <map>
#include <set>
#include <string>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionTriggers.h"
#include "platform/base/PimHeap.h"
#include "tests/composition/PimCompositionTesting.h"

using namespace pim::composition;
namespace Recorder = pim::test::Recorder;
using pim::test::RunningComposition;

namespace {

// The tests fire triggers and judge the outcome by the Recorder's reports and the ports' values.
// To catch an event halfway, a test holds a node's lock, fires, looks at what happened, and lets
// go. Each hold needs its letGo, since an event waiting for that node can't finish before it.
class Events : public pim::test::StartedComposition {
 protected:
  // Holds a node under an event of the test's own, so that events needing it wait.
  uint64_t hold(std::size_t node) {
    // The lock is taken under a new event id, so the holder is never one of the events the test
    // fires.
    uint64_t id = pimGetNextEventId(state());
    runtime().composition().locks().lock(node, id);
    return id;
  }
  void letGo(std::size_t node) { runtime().composition().locks().unlock(node); }

  std::size_t portReports() const {
    return Recorder::count("inputPortUpdated") + Recorder::count("outputPortUpdated");
  }
};

}  // namespace

TEST_F(Events, EveryNodeRunsAfterTheNodesThatFeedIt) {
  for (TriggerIndex t : {displayRefresh, liveAudio, displayRefreshDriver, reload, updatedWindow, publishedInput}) {
    SCOPED_TRACE(port(triggers[t].port).identifier);
    // Reports of the previous trigger would spoil both the positions and the counts below.
    Recorder::clear();
    fireAndWait(t);
    std::map<std::string, std::size_t> started, finished;
    auto reports = Recorder::reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
      // The position in the list of reports serves as the time. emplace fails for a node already
      // present, so a node that starts or finishes twice in one event is caught too.
      if (reports[i].type == "nodeExecutionStarted") {
        EXPECT_TRUE(started.emplace(reports[i].subject, i).second);
      }
      if (reports[i].type == "nodeExecutionFinished") {
        EXPECT_TRUE(finished.emplace(reports[i].subject, i).second);
      }
    }
    EXPECT_FALSE(started.empty());
    for (const Cable &cable : cables) {
      auto from = finished.find(nodes[cable.from.node].identifier);
      auto to = started.find(nodes[cable.to.node].identifier);
      // Cables with an end that didn't run in this event say nothing about order and are skipped.
      // The check above that something started keeps the loop from passing on no nodes at all.
      if (from != finished.end() && to != started.end()) {
        EXPECT_LT(from->second, to->second) << nodes[cable.from.node].identifier << " -> " << nodes[cable.to.node].identifier;
      }
    }
    EXPECT_EQ(Recorder::count("eventFinished"), 1u);
    EXPECT_FALSE(anyNodeLocked());
  }
  EXPECT_EQ(pim::doubles::overlaps(), 0u);
}

TEST_F(Events, ADisplayRefreshWhileThePreviousIsntPastItsTriggerIsDroppedOnce) {
  hold(FireOnDisplayRefresh);  // the worker waits in its lock call
  EXPECT_TRUE(pim::doubles::fireDisplayRefresh(0, 1));
  // The first refresh still waits for the held node, so this one is dropped, though the call
  // returns true as before. The driver's caller isn't told of the drop.
  EXPECT_TRUE(pim::doubles::fireDisplayRefresh(0, 2));
  EXPECT_EQ(Recorder::count("eventDropped", "FireOnDisplayRefresh:requestedFrame"), 1u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "MixAudioChannels6"), 0u);
  letGo(FireOnDisplayRefresh);
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  // The value is that of the accepted refresh, 1, and not that of the dropped one, 2.
  EXPECT_EQ(value("FireOnDisplayRefresh:requestedFrame"), "1.0");
  // Once the first event is through, the trigger takes events again: the drops stay at 1 and the
  // finished events reach 2.
  fireAndWait(displayRefresh);
  EXPECT_EQ(Recorder::count("eventDropped"), 1u);
  EXPECT_EQ(Recorder::count("eventFinished"), 2u);
}

TEST_F(Events, ADroppedAudioBlockLeavesItsListsCountAsItWas) {
  hold(ReceiveLiveAudio2);
  PimList_PimAudioSamples first = PimListCreate_PimAudioSamples(), second = PimListCreate_PimAudioSamples();
  // The test keeps a reference of its own to each list, so that the counts can be read whatever
  // the composition releases.
  PimList_PimAudioSamples_retain(first);
  PimList_PimAudioSamples_retain(second);
  Top__PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels(first);
  Top__PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels(second);
  EXPECT_EQ(Recorder::count("eventDropped", "ReceiveLiveAudio2:receivedChannels"), 1u);
  // Only the test's reference is left. A drop that forgot to release would show 2 here, and one
  // that released twice would have freed the list.
  EXPECT_EQ(PimHeap_getReferenceCount(second), 1);
  EXPECT_EQ(PimHeap_getReferenceCount(first), 2);  // the accepted event's own
  letGo(ReceiveLiveAudio2);
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  // The port and its data cable's destination each hold the accepted list.
  EXPECT_EQ(PimHeap_getReferenceCount(first), 3);
  // Gives back the test's own references. The accepted list lives on in the two ports.
  PimList_PimAudioSamples_release(first);
  PimList_PimAudioSamples_release(second);
}

TEST_F(Events, AQueuedTriggerFiredTwiceRunsBothInOrder) {
  hold(GetWindowDimensions_Driver);
  EXPECT_TRUE(pim::doubles::fireWindow(800, 600));
  // Unlike the display refresh, this trigger queues its events, so the second waits behind the
  // first and isn't dropped.
  EXPECT_TRUE(pim::doubles::fireWindow(1000, 500));
  letGo(GetWindowDimensions_Driver);
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  EXPECT_EQ(Recorder::count("eventDropped"), 0u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "GetWindowDimensions_Driver"), 2u);
  // 1000 and 500 belong to the second event. Had the two run in the other order, the ports would
  // show 800 and 600.
  EXPECT_EQ(value("Round_Driver:real"), "1000.0");
  EXPECT_EQ(value("HoldValue_Driver4:value"), "500");
}

TEST_F(Events, WhilePausedEveryEventIsReportedFinishedOnceAndNothingRuns) {
  runtime().setPaused(true);
  std::size_t fired = 0;
  for (TriggerIndex t : {displayRefresh, displayRefresh, liveAudio, displayRefreshDriver, reload, start, updatedWindow,
                         publishedInput, manual}) {
    // The wait relies on the finished report, so a paused event that was swallowed in silence
    // would already fail here. The display refresh comes twice in the list, to show that the first
    // leaves nothing behind that would drop the second.
    fireAndWait(t);
    ++fired;
  }
  EXPECT_EQ(Recorder::count("eventFinished"), fired);
  // The total alone could hide one event reported twice and another not at all, so each id is
  // checked.
  for (const auto &[id, count] : Recorder::finishedCounts()) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(Recorder::count("eventDropped"), 0u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted"), 0u);
  EXPECT_EQ(portReports(), 0u);
  EXPECT_FALSE(anyNodeLocked());
  runtime().setPaused(false);
}

TEST_F(Events, TheManualTriggerRunsNoNodeAndIsReportedFinished) {
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), "ManuallyFirableTrigger:spunOff");
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  EXPECT_EQ(Recorder::count("outputPortUpdated", "ManuallyFirableTrigger:spunOff"), 1u);
  // The trigger's own port is the single port reported, so no input port received the event.
  EXPECT_EQ(portReports(), 1u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted"), 0u);
}

TEST_F(Events, WindowSizesReachTheRenderSizesAndTheShownImage) {
  fireAndWait(updatedWindow);  // 640 by 480 pixels
  EXPECT_EQ(value("HoldValue_Driver2:value"), "640");
  EXPECT_EQ(value("HoldValue_Driver4:value"), "480");
  EXPECT_EQ(value("RenderLayersToImage:width"), "0");  // held until the next refresh of the driver
  // The sizes move in stages: the window event stores them in the hold nodes, this refresh passes
  // them on to the render nodes, and the next display refresh draws an image of that size.
  fireAndWait(displayRefreshDriver);
  EXPECT_EQ(value("RenderLayersToImage:width"), "640");
  EXPECT_EQ(value("ResizeImage:height"), "480");
  EXPECT_EQ(value("ScrambleImage:time"), "1.0");
  fireAndWait(displayRefresh);
  EXPECT_EQ(pim::doubles::windowState().imageWide, 640u);
  EXPECT_EQ(pim::doubles::windowState().imageHigh, 480u);
  EXPECT_EQ(value("ResizeImage:resizedImage", 0), "640×480 pixels");
}

TEST_F(Events, LoudAudioSelectsTheRandomValues) {
  pim::doubles::fireAudio(2, 0.01);  // quiet: the fixed fallback values
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  EXPECT_EQ(value("IsGreaterThan:greaterThan"), "false");
  // Numbers are written with 17 significant digits, which is why 0.1 reads as 0.10000000000000001.
  EXPECT_EQ(value("SelectInput2:out"), "0.10000000000000001");
  EXPECT_EQ(value("Divide:quotient"), "0.050000000000000003");
  fireAndWait(liveAudio);  // two channels of 0.5: loudness 1
  EXPECT_EQ(value("CalculateLoudness:loudness"), "1.0");
  EXPECT_EQ(value("IsGreaterThan:greaterThan"), "true");
  // The random value can't be known beforehand, so the two ports are compared with each other.
  EXPECT_EQ(value("SelectInput:out"), value("MakeRandomValue:value"));
}
