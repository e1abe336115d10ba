// Port values as text, data-only transmissions, and the published input, directly and through
// the runtime core's control channel.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionTriggers.h"
#include "platform/core/PimControlClient.h"
#include "platform/base/PimHeap.h"
#include "runtime/PimRuntime.h"
#include "tests/composition/PimCompositionTesting.h"

using namespace pim::composition;
namespace Recorder = pim::test::Recorder;
using pim::test::RunningComposition;

namespace {

// Works on a started composition and adds short ways to set a port and to look at event marks and
// reports.
class PortValues : public pim::test::StartedComposition {
 protected:
  // With propagate at 0 the value stays at the named port. Otherwise it is also carried along the
  // cables that leave the node.
  void set(const char *port, const char *text, int propagate = 1) {
    PimComposition4mkRaQ__compositionSetPortValue(state(), port, text, 1, propagate, 1, 1, 1);
  }
  // Looks at every port of every node, so one mark left anywhere is found.
  bool anyEvent() const {
    for (std::size_t n = 0; n < nodeCount; ++n)
      for (std::size_t p = 0; p < nodes[n].portCount; ++p)
        if (pimGetPortContextEvent(portContext(n, p))) return true;
    return false;
  }
  // The reports of that kind, as "port event data".
  std::vector<std::string> reported(const std::string &type) const {
    // Keeps the order in which the reports came, which several tests compare exactly. A bare port
    // name means that neither event nor data was flagged.
    std::vector<std::string> found;
    for (const auto &r : Recorder::reports())
      if (r.type == type) found.push_back(r.subject + (r.event ? " event" : "") + (r.data ? " data" : ""));
    return found;
  }
};

}  // namespace

TEST_F(PortValues, SettingTheGainCarriesItOnWithoutEvents) {
  char port[] = "PublishedInputs:AudioGain", text[] = "0.8";
  pimSetInputPortValue(port, text);
  // The gain goes from the published input through AudioGainOut to two inputs further on. All four
  // must agree once the call returns, with no wait.
  for (const char *p : {"PublishedInputs:AudioGain", "PublishedInputs:AudioGainOut", "IsGreaterThan:b",
                        "AllowFirstValue_Driver:value"})
    EXPECT_EQ(value(p), "0.80000000000000004") << p;
  EXPECT_FALSE(anyEvent());
  // The inputs further on are reported first and the port that was set comes last. Only that last
  // report is flagged as carrying data.
  EXPECT_EQ(reported("inputPortUpdated"), (std::vector<std::string>{"IsGreaterThan:b", "AllowFirstValue_Driver:value",
                                                                     "PublishedInputs:AudioGain data"}));
  // AudioGainOut changed too, but it gets no output report.
  EXPECT_TRUE(reported("outputPortUpdated").empty());
}

TEST_F(PortValues, SettingAListItemRebuildsTheListWhenPropagated) {
  // Keeps the old list's pointer without retaining it, so the test itself doesn't hold the list
  // alive when its release is checked.
  PimList_PimReal before = *static_cast<PimList_PimReal *>(pimGetDataForPort(state(), "Multiply2:values"));
  set("MakeList3:2", "10", 0);
  // Without propagation only the item changes, and the list built from it earlier still ends in
  // 145.
  EXPECT_EQ(value("MakeList3:2"), "10.0");
  EXPECT_EQ(value("Multiply2:values"), "[0.0,145.0]");
  set("MakeList3:2", "10");
  EXPECT_EQ(value("MakeList3:list"), "[0.0,10.0]");
  EXPECT_EQ(value("Multiply2:values"), "[0.0,10.0]");
  EXPECT_FALSE(PimHeap_isLive(before));  // released by both ports
  auto list = *static_cast<PimList_PimReal *>(pimGetDataForPort(state(), "Multiply2:values"));
  // One count for MakeList3:list and one for Multiply2:values, which share the same list.
  EXPECT_EQ(PimHeap_getReferenceCount(list), 2);
  EXPECT_EQ(reported("outputPortUpdated"), std::vector<std::string>{"MakeList3:list"});
  // The first report belongs to the set without propagation. The other two come from the second
  // set, again with the receiving input ahead of the port that was set.
  EXPECT_EQ(reported("inputPortUpdated"),
            (std::vector<std::string>{"MakeList3:2 data", "Multiply2:values", "MakeList3:2 data"}));
  EXPECT_FALSE(anyEvent());
}

TEST_F(PortValues, SettingTheDeviceMovesTheAudioTriggerOnlyToAnotherDevice) {
  set("ReceiveLiveAudio2:device", R"({"modelUid":"Digital Mic","name":"Apple Inc.: MacBook Pro Microphone"})");
  // Setting the device already in use must leave the audio input alone, as a switch means stopping
  // and starting it for nothing.
  EXPECT_EQ(pim::doubles::audioDeviceSwitches(), 0u);
  set("ReceiveLiveAudio2:device", R"({"name":"USB Microphone"})");
  // This device is given by name only, and that is enough to count as another one.
  EXPECT_EQ(pim::doubles::audioDeviceSwitches(), 1u);
  EXPECT_EQ(pim::doubles::audioDeviceName(), "USB Microphone");
  // A switch has to leave the trigger connected, so an event from the new device must be accepted
  // and run to its end.
  EXPECT_TRUE(pim::doubles::fireAudio(1, 0.2));  // the trigger still fires
  ASSERT_TRUE(Recorder::waitForFinished(1));
}

TEST_F(PortValues, NoPortOrAnEventOnlyPortDoesNothing) {
  // Two kinds of port end the same way: "Nowhere:nothing" isn't in the composition, while the
  // other two exist but carry no data. Reading any of them gives "(null)".
  for (const char *port : {"FireOnStart_Driver:started", "Nowhere:nothing", "Divide:refresh"}) {
    set(port, "1");
    EXPECT_EQ(value(port), "(null)") << port;
  }
  // A null port name has to be as harmless as an unknown one, for setting and for firing.
  PimComposition4mkRaQ__compositionSetPortValue(state(), nullptr, nullptr, 1, 1, 1, 1, 1);
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), "Nowhere:nothing");
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), nullptr);
  EXPECT_TRUE(Recorder::reports().empty());
}

TEST_F(PortValues, WithoutStoreOrReleaseOnlyTheReportHappens) {
  PimComposition4mkRaQ__compositionSetPortValue(state(), "Divide:b", "7", 1, 0, 1, 0, 0);
  // The old 2.0 stays although 7 was passed, because the value was not stored.
  EXPECT_EQ(value("Divide:b"), "2.0");
  ASSERT_EQ(Recorder::reports().size(), 1u);
  // The report still goes out, but without a summary of the value.
  EXPECT_FALSE(Recorder::reports()[0].summary.has_value());
}

TEST_F(PortValues, ValuesReadInEachForm) {
  set("ResizeImage:resizedImage", "null");
  struct Case {
    const char *port;
    int form;
    const char *text;
  } cases[] = {
      {"ResizeImage:resizedImage", 0, "No image"},  {"ResizeImage:resizedImage", 1, "null"},
      {"ResizeImage:resizedImage", 2, "null"},      {"IsGreaterThan:b", 2, "0.46000000000000002"},
      {"IsGreaterThan:b", 0, "0.46"},               {"Divide:refresh", 1, "(null)"},
  };
  // The form picks the wording: 0 is for people, so a null image reads "No image" and 0.46 is
  // shortened, while 1 and 2 give JSON. The event-only port gives "(null)".
  for (const Case &c : cases) EXPECT_EQ(value(c.port, c.form), c.text) << c.port << " " << c.form;
  // Runs the reload event so that the port holds a real image in place of the null set above.
  fireAndWait(reload);
  std::string image = value("ResizeImage:resizedImage", 1), shared = value("ResizeImage:resizedImage", 2);
  // The pointer differs from run to run, so only the beginning of the text is compared.
  EXPECT_EQ(image.rfind(R"({"pointer":)", 0), 0u) << image;
  EXPECT_EQ(shared, R"({"ioSurface":0,"pixelsWide":0,"pixelsHigh":0})");
}

TEST_F(PortValues, FiringAValueTriggerPassesTheValueItLastFired) {
  // No value has been fired by this trigger yet, so the event carries the initial 0.0.
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), "FireOnDisplayRefresh_Driver:requestedFrame");
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  EXPECT_EQ(value("ScrambleImage:time"), "0.0");
  ASSERT_TRUE(pim::doubles::fireDisplayRefresh(1, 4.5));
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  // Fires again without giving a value. The time must stay at 4.5, the last one fired, and not
  // fall back to 0.0.
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), "FireOnDisplayRefresh_Driver:requestedFrame");
  ASSERT_TRUE(Recorder::waitForFinished(3));
  drain();
  EXPECT_EQ(value("ScrambleImage:time"), "4.5");
  // Each event was waited for before the next was fired, so none had a reason to be dropped.
  EXPECT_EQ(Recorder::count("eventDropped"), 0u);
}

TEST_F(PortValues, ReleasingPortDataReleasesOnlyCountedTypes) {
  PimList_PimReal list = PimListCreate_PimReal();
  // A new list starts uncounted, so these two retains bring it to 2. That leaves room to see a
  // wrong release without the list being freed under the test.
  PimList_PimReal_retain(list);
  PimList_PimReal_retain(list);
  // None of these type numbers may touch the count. A single release among them would make the
  // next check read 1.
  for (unsigned long type : {0ul, 4ul, 7ul, 9ul, 12ul, 14ul, 15ul, 17ul, 19ul, 20ul, 21ul, 24ul, 99ul})
    PimComposition4mkRaQ__compositionReleasePortData(&list, type);
  EXPECT_EQ(PimHeap_getReferenceCount(list), 2);
  // Type 3 is the one that releases this list, and it must do so once, from 2 to 1. The test then
  // gives up the last count itself.
  PimComposition4mkRaQ__compositionReleasePortData(&list, 3);
  EXPECT_EQ(PimHeap_getReferenceCount(list), 1);
  PimList_PimReal_release(list);
}

// ---- published ports

TEST_F(PortValues, ThePublishedInputIsListedAndDescribed) {
  EXPECT_EQ(getPublishedInputPortCount(), 1);
  EXPECT_EQ(getPublishedOutputPortCount(), 0);
  EXPECT_STREQ(getPublishedInputPortNames()[0], "AudioGain");
  EXPECT_STREQ(getPublishedInputPortTypes()[0], "PimReal");
  EXPECT_STREQ(getPublishedInputPortDetails()[0], R"({"default":0.46000000000000002,"suggestedMin":1,"suggestedMax":0})");
  char gain[] = "AudioGain", other[] = "Other";
  char *text = getPublishedInputPortValue(gain, 0);
  EXPECT_STREQ(text, "0.46000000000000002");
  // The text belongs to the caller, who has to free it. An unknown name returns null and leaves
  // nothing to free.
  std::free(text);
  EXPECT_EQ(getPublishedInputPortValue(other, 0), nullptr);
  // AudioGain is an input, so asking for an output of that name finds nothing.
  EXPECT_EQ(getPublishedOutputPortValue(gain, 0), nullptr);
}

TEST_F(PortValues, SettingThePublishedInputReturnsAfterItsWorker) {
  char gain[] = "AudioGain", other[] = "Other", text[] = "0.8";
  // An unknown name is passed over without a report.
  setPublishedInputPortValue(other, text);
  EXPECT_TRUE(Recorder::reports().empty());
  setPublishedInputPortValue(gain, text);
  // Read with no wait or drain, so the set must have carried the value all the way before it
  // returned.
  for (const char *p : {"PublishedInputs:AudioGainOut", "IsGreaterThan:b", "AllowFirstValue_Driver:value"})
    EXPECT_EQ(value(p), "0.80000000000000004") << p;
  EXPECT_FALSE(anyEvent());
  EXPECT_FALSE(anyNodeLocked());
}

TEST_F(PortValues, FiringThePublishedInputMarksAudioGainOnceAndFiresOnce) {
  char gain[] = "AudioGain", other[] = "Other";
  char *names[] = {gain, other};
  // Stores 0.9 at AudioGain alone, without passing it on or reporting it. If AudioGainOut shows
  // 0.9 later, the event must have brought it there.
  PimComposition4mkRaQ__compositionSetPortValue(state(), "PublishedInputs:AudioGain", "0.9", 1, 0, 0, 1, 1);
  // One known and one unknown name still make a single event.
  firePublishedInputPortEvent(names, 2);
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  EXPECT_EQ(value("PublishedInputs:AudioGainOut"), "0.90000000000000002");
  EXPECT_EQ(Recorder::count("lockNodes", "26"), 1u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "PublishedInputs"), 0u);  // runs unreported
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "IsGreaterThan"), 1u);

  // With a count of 0 the event is fired and finishes, but no published port is marked. The lock
  // count therefore rises to 2 while IsGreaterThan stays at one run.
  firePublishedInputPortEvent(names, 0);  // no event at AudioGain: nothing runs
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  EXPECT_EQ(Recorder::count("lockNodes", "26"), 2u);
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "IsGreaterThan"), 1u);
  // A negative count and a null list of names fire nothing, so the lock count stays at 2.
  firePublishedInputPortEvent(names, -1);  // logged and skipped
  firePublishedInputPortEvent(nullptr, 3);
  EXPECT_EQ(Recorder::count("lockNodes", "26"), 2u);
}

TEST_F(PortValues, FiringThePublishedInputsTriggerPortLocksItsNodes) {
  PimComposition4mkRaQ__compositionFireTriggerPortEvent(state(), "PublishedInputsTrigger:spunOff");
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  auto reports = Recorder::reports();
  uint64_t locked = 0, finished = 0;
  for (const auto &r : reports) {
    if (r.type == "lockNodes" && r.subject == "26") locked = r.eventId;
    if (r.type == "eventFinished") finished = r.eventId;
  }
  // Both ids start at 0 and would match if neither report had come, so this check has to go with
  // the next one.
  EXPECT_NE(locked, 0u);
  EXPECT_EQ(locked, finished);
  EXPECT_FALSE(anyNodeLocked());
}

TEST_F(PortValues, ASetWaitingBehindAnEventOfThePublishedInputNeverDeadlocks) {
  // The event can't take PublishedOutputs yet, so its fire waits holding the nodes below it
  // while a set of the published input arrives; then both must go through.
  uint64_t hold = pimGetNextEventId(state());
  // Takes the node's lock under an event id of the test's own, which no fired event can share.
  runtime().composition().locks().lock(PublishedOutputs, hold);
  char gain[] = "AudioGain", text[] = "0.7";
  char *names[] = {gain};
  std::thread fire([&] { firePublishedInputPortEvent(names, 1); });
  std::thread set([&] { setPublishedInputPortValue(gain, text); });
  // Let both reach their waits; the order they arrive in doesn't matter.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Lets the waiting event have the node. If the two threads were waiting on each other, the joins
  // below would never return.
  runtime().composition().locks().unlock(PublishedOutputs);
  fire.join();
  set.join();
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  // The set must take effect whichever thread came first. 0.7 reads back as 0.69999999999999996.
  EXPECT_EQ(value("PublishedInputs:AudioGain"), "0.69999999999999996");
  EXPECT_FALSE(anyNodeLocked());
}

TEST_F(PortValues, SettingThePublishedInputFromItsOwnQueueIsRefused) {
  // Runs the block on the trigger's own queue. A set that waited there for work on the same queue
  // would never return, so it must give up, and the old value stays.
  dispatch::sync(pimGetPortContextTriggerQueue(triggerPortContext(state(), publishedInput)), [&] {
    PimComposition4mkRaQ__compositionSetPublishedInputPortValue(state(), "AudioGain", "0.1", 1);
  });
  EXPECT_EQ(value("PublishedInputs:AudioGain"), "0.46000000000000002");
}
