// Setup, instance data, and starting and stopping the triggers, as the runtime core calls them.
#include <dlfcn.h>

#include <string>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionTriggers.h"
#include "platform/base/PimHeap.h"
#include "tests/composition/PimCompositionTesting.h"

using namespace pim::composition;
namespace Recorder = pim::test::Recorder;
using pim::test::RunningComposition;

// Walks the node and port tables beside the runtime's own graph, so a node or port registered in
// another order fails here. The later tests look up nodes and ports by table index and depend on
// the two agreeing.
TEST_F(RunningComposition, SetupRegistersTheGraphAndMakesItsContexts) {
  PimRuntimeComposition &graph = runtime().composition();
  ASSERT_EQ(graph.nodeCount(), nodeCount);
  std::size_t registeredPorts = 0, triggerQueues = 0, withInstance = 0;
  for (std::size_t n = 0; n < nodeCount; ++n) {
    EXPECT_EQ(graph.node(n)->identifier, nodes[n].identifier);
    registeredPorts += graph.node(n)->ports.size();
    for (std::size_t p = 0; p < nodes[n].portCount; ++p) {
      EXPECT_EQ(graph.node(n)->ports[p].identifier, port(n, p).identifier);
      // Event-only ports have no data storage, so a data pointer exists exactly where the type
      // isn't an event.
      EXPECT_EQ(pimGetPortContextData(portContext(n, p)) != nullptr, port(n, p).type != T::event);
      // Adds one for each port that has a queue. The total must equal triggerCount, so a missing
      // queue or one on an ordinary port both show up.
      triggerQueues += pimGetPortContextTriggerQueue(portContext(n, p)) != nullptr;
    }
    withInstance += pimGetNodeContextInstanceData(pimGetNodeContext(state(), n)) != nullptr;
  }
  EXPECT_EQ(registeredPorts, portCount);
  EXPECT_EQ(triggerQueues, triggerCount);
  EXPECT_EQ(withInstance, 19u);
  // Port 1 of this node is its trigger, and the queue's label is the port's identifier behind a
  // fixed prefix.
  EXPECT_EQ(dispatch::label(pimGetPortContextTriggerQueue(portContext(FireOnStart_Driver, 1))),
            "org.pim.composition.FireOnStart_Driver:started");
  // Each trigger port must hold the callback of its own index. A swapped pair would leave the
  // counts above right but fire the wrong trigger.
  for (std::size_t t = 0; t < triggerCount; ++t)
    EXPECT_EQ(pimGetPortContextTriggerFunction(triggerPortContext(state(), static_cast<TriggerIndex>(t))),
              triggerCallback(static_cast<TriggerIndex>(t)));
}

// Reads the ports after setup. The expected numbers are doubles written with 17 significant
// digits, so 0.46 reads back as 0.46000000000000002.
TEST_F(RunningComposition, SetupLeavesInitialValuesAndCarriesTheDataOnlyValues) {
  struct Case {
    const char *port;
    const char *value;
  } cases[] = {
      {"Multiply2:values", "[0.0,145.0]"},
      {"IsGreaterThan:b", "0.46000000000000002"},
      {"AllowFirstValue_Driver:value", "0.46000000000000002"},
      {"PublishedInputs:AudioGain", "0.46000000000000002"},
      {"MakeTextLayer:rotation", "0.0"},
      {"ScrambleImage:time", "0.0"},
      {"SelectInput:trueOption", "0.0"},
      {"Divide:b", "2.0"},
      {"ReceiveLiveAudio2:device", R"({"modelUid":"Digital Mic","name":"Apple Inc.: MacBook Pro Microphone"})"},
  };
  for (const Case &c : cases) EXPECT_EQ(value(c.port), c.value) << c.port;
  // Form 0 gives the text itself, without the quotes that JSON would put around it.
  EXPECT_EQ(value("MakeTextLayer:text", 0), "<code>Hello World!</code>");
  // One layer per input of each list maker (nulls: the layer makers haven't run).
  EXPECT_EQ(value("RenderLayersToImage:layers"), "[null]");
  // RenderLayersToImage2 gets a list of two entries and RenderLayersToImage a list of one. The
  // length comes from the list maker's inputs, even while the entries are still null.
  EXPECT_EQ(value("RenderLayersToImage2:layers"), "[null,null]");
  // Setup carries these values as data only. An event mark left on a port would make the next
  // event through the node look as if it had come in there too.
  EXPECT_FALSE(event("IsGreaterThan:b"));
  EXPECT_FALSE(event("PublishedInputs:AudioGain"));
}

// Each cell holds a raw 64-bit value, either a heap pointer, a plain number or zero. The branches
// keep the number and zero cases away from the reference count check, which needs a real heap
// object.
TEST_F(RunningComposition, InstanceDataIsHeldOnceExceptNumbersAndTheReloadsNull) {
  for (NodeIndex n : instanceOrder) {
    SCOPED_TRACE(nodes[n].identifier);
    uint64_t value = cell(n);
    if (n == MakeRectangleLayer || n == MakeTextLayer) {
      EXPECT_GT(value, 0u);
      // These two cells hold numbers, so the heap must not know the value as a pointer.
      EXPECT_FALSE(PimHeap_isLive(reinterpret_cast<void *>(value)));
    } else if (n == FireOnLiveEditingReload_Driver) {
      EXPECT_EQ(value, 0u);
    } else {
      // A count of exactly 1 means one owner. With 2 the object would outlive a single release,
      // and with 0 nothing would be holding it.
      EXPECT_EQ(PimHeap_getReferenceCount(reinterpret_cast<void *>(value)), 1);
    }
  }
  // The two layer makers must not share a number.
  EXPECT_NE(cell(MakeRectangleLayer), cell(MakeTextLayer));
}

TEST_F(RunningComposition, TriggerStartFiresStartAndReloadOnceAndStartNeverAgain) {
  // Starting the triggers fires two events, start and reload. Both must have finished, and the
  // queues be drained, before the reports are counted.
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  EXPECT_EQ(Recorder::count("outputPortUpdated", "FireOnStart_Driver:started"), 1u);
  EXPECT_EQ(Recorder::count("outputPortUpdated", "FireOnLiveEditingReload_Driver:reloaded"), 1u);
  // The start event sized the window at 1024 by 768.
  EXPECT_EQ(pim::doubles::windowState().lastWidth, 1024);
  EXPECT_EQ(pim::doubles::windowState().lastHeight, 768);

  // A second start without a new setup. The reports are cleared while the triggers are stopped, so
  // what is counted next comes from this start alone.
  pimInstanceTriggerStop();
  Recorder::clear();
  pimInstanceTriggerStart();
  // Only one event is awaited this time, since the start event doesn't come again. The drain gives
  // a stray one the chance to show before the zero count is checked.
  ASSERT_TRUE(Recorder::waitForFinished(1));
  drain();
  EXPECT_EQ(Recorder::count("outputPortUpdated", "FireOnStart_Driver:started"), 0u);
  EXPECT_EQ(Recorder::count("outputPortUpdated", "FireOnLiveEditingReload_Driver:reloaded"), 1u);
}

// A display link whose first tick comes at once must not show a frame before the start event has
// sized the window: that frame's image would set the window's aspect.
TEST_F(RunningComposition, TheStartEventReachesTheWindowBeforeAnyFrame) {
  // The fixture's composition is already running, so it is taken down first. The immediate first
  // tick has to be switched on before the triggers are started.
  tearDownComposition();
  pim::doubles::setFireDisplayRefreshOnEnable(true);
  // The order under test depends on thread timing, so it is tried 20 times. Odd runs add up to 300
  // microseconds of delay in the doubles and even runs add none.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    setUpComposition(false);
    pim::doubles::setJitter(std::chrono::microseconds(run % 2 ? 300 : 0));
    pimInstanceTriggerStart();
    ASSERT_TRUE(Recorder::waitForFinished(4));  // reload, start, and both display refreshes
    drain();
    // One size setting shows that the start event did reach the window. Without this check, zero
    // images before the size could pass with no size ever set.
    EXPECT_EQ(pim::doubles::windowState().sizeSettings, 1u);
    EXPECT_EQ(pim::doubles::windowState().imagesBeforeSize, 0u);
    pim::doubles::setJitter(std::chrono::microseconds(0));
    tearDownComposition();
  }
  // Puts the tick setting back and leaves a started composition, as the test found it.
  pim::doubles::setFireDisplayRefreshOnEnable(false);
  setUpComposition(true);
}

TEST_F(RunningComposition, TriggerStopReturnsAfterEveryAcceptedEventFinished) {
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  Recorder::clear();
  pim::doubles::setJitter(std::chrono::microseconds(300));
  std::size_t fired = 0;
  for (int i = 0; i < 20; ++i) {
    // Each fire returns whether the trigger took the event, so fired counts only accepted ones.
    // Even rounds use display 0 and odd rounds display 1, and the window width changes every
    // round, from 100 to 119.
    fired += pim::doubles::fireDisplayRefresh(i % 2, i);
    fired += pim::doubles::fireWindow(100 + i, 100);
  }
  pimInstanceTriggerStop();
  // Read straight after the stop, with no wait between. If the stop returned while an event was
  // still running, finished plus dropped would fall short of fired.
  EXPECT_EQ(Recorder::count("eventFinished") + Recorder::count("eventDropped"), fired);
  EXPECT_FALSE(anyNodeLocked());
  // Stopped triggers don't fire.
  EXPECT_FALSE(pim::doubles::fireDisplayRefresh(0, 99));
  EXPECT_FALSE(pim::doubles::fireWindow(1, 1));
  EXPECT_FALSE(pim::doubles::fireAudio(1, 0));
  // Starts the triggers again so the test ends in the state it began in.
  pimInstanceTriggerStart();
}

TEST_F(RunningComposition, FiniReleasesEveryValueItMade) {
  ASSERT_TRUE(Recorder::waitForFinished(2));
  // Fires these triggers one at a time, waiting for each, so values made along their paths replace
  // those from setup and have to be released as well.
  for (TriggerIndex t : {displayRefresh, liveAudio, displayRefreshDriver, updatedWindow, reload, publishedInput}) fireAndWait(t);
  tearDownComposition();
  EXPECT_EQ(liveCountSettled(heapLiveBefore_), heapLiveBefore_);
}

TEST(PimComposition4mkRaQ, EveryNamedFunctionIsExported) {
  // A null name gives a handle on the running program itself. dlsym then finds only names that the
  // program exports.
  void *self = dlopen(nullptr, RTLD_NOW);
  std::vector<std::string> names = {"pimSetup", "pimCleanup", "pimInstanceInit", "pimInstanceFini",
                                    "pimInstanceTriggerStart", "pimInstanceTriggerStop", "pimSetInputPortValue",
                                    "getPublishedInputPortCount", "firePublishedInputPortEvent",
                                    "pimTopLevelCompositionIdentifier", "PimComposition4mkRaQ__moduleDetails",
                                    "pimFreeChainWorkerContext", "pim_in__setWorker",
                                    "PimComposition4mkRaQ__compositionPerformDataOnlyTransmissions",
                                    "PublishedOutputs__execute", "PublishedOutputs__transmit"};
  for (std::size_t n = 0; n < nodeCount; ++n) {
    bool isTrigger = false;
    for (NodeIndex t : triggerNodes) isTrigger = isTrigger || t == n;
    // Trigger nodes aren't expected to have execute and transmit functions. PublishedOutputs is
    // already in the fixed list, and adding it again would upset the count below.
    if (isTrigger || n == PublishedOutputs) continue;
    names.push_back(std::string(nodes[n].identifier) + "__execute");
    names.push_back(std::string(nodes[n].identifier) + "__transmit");
  }
  for (const Trigger &t : triggers) {
    std::string trigger = port(t.port).identifier;
    // A colon can't stand in a function name, so "FireOnStart_Driver:started" becomes
    // "FireOnStart_Driver__started".
    trigger.replace(trigger.find(':'), 1, "__");
    names.push_back("Top__PimComposition4mkRaQ__" + trigger);
    names.push_back("PimComposition4mkRaQ__" + trigger);
    // A worker is named after its trigger and the first node of its chain. The trigger's own chain
    // is left out, as no worker is expected for it.
    for (std::size_t c = 0; c < t.chains.size(); ++c)
      if (static_cast<int>(c) != ownChain(t))
        names.push_back(trigger + "__" + nodes[t.chains[c].nodes[0]].identifier + "__worker");
  }
  // The 16 fixed names, execute and transmit for 42 nodes, two functions for each of 8 triggers,
  // and 72 chain workers make 188. The sum guards against a loop that quietly adds too few names
  // to look up.
  EXPECT_EQ(names.size(), 16u + 2 * 42 + 16 + 72);
  for (const std::string &name : names) EXPECT_NE(dlsym(self, name.c_str()), nullptr) << name;
  // This symbol is a variable, so dlsym returns the address of the pointer and it takes one more
  // step to reach the text.
  EXPECT_STREQ(*static_cast<const char *const *>(dlsym(self, "pimTopLevelCompositionIdentifier")), "Top");
}

TEST_F(RunningComposition, InstancesAndTriggersStartAndStopInTheirOrders) {
  ASSERT_TRUE(Recorder::waitForFinished(2));
  drain();
  // Instance init, then trigger start (reload and start fire in between, unseen here).
  const std::vector<std::string> started = {
      "init display refresh",         "init pim.image.analogDistortion", "init pim.image.blend",
      "init pim.image.feedback",      "init display refresh",            "init pim.window.get.dimensions3",
      "init pim.image.render.window2", "init pim.layer.make.rect",       "init pim.layer.make.text2",
      "init pim.image.resize",        "init pim.layer.render.image2",    "init pim.image.scramble",
      "init pim.audio.receive",       "init pim.layer.render.image2",    "start display refresh",
      "start display refresh",        "start pim.image.render.window2",  "start pim.audio.receive"};
  // Compares the whole sequence, so a changed order fails even if the same calls are made.
  EXPECT_EQ(pim::doubles::lifecycle(), started);
  // Empties the log, so that the next comparison sees only the teardown.
  pim::doubles::resetCounts();
  tearDownComposition();
  // All four triggers stop before the first fini, so no trigger can fire into instance data that
  // is already gone. The finis keep the order of the inits. Of 14 inits only 9 have a fini here:
  // both display refreshes, the analog distortion and the two layer makers log none.
  const std::vector<std::string> stopped = {
      "stop display refresh",          "stop display refresh",          "stop pim.image.render.window2",
      "stop pim.audio.receive",        "fini pim.image.blend",          "fini pim.image.feedback",
      "fini pim.window.get.dimensions3", "fini pim.image.render.window2", "fini pim.image.resize",
      "fini pim.layer.render.image2",  "fini pim.image.scramble",       "fini pim.audio.receive",
      "fini pim.layer.render.image2"};
  EXPECT_EQ(pim::doubles::lifecycle(), stopped);
  EXPECT_EQ(liveCountSettled(heapLiveBefore_), heapLiveBefore_);
}
