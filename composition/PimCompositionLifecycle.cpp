// Setup and cleanup, instance data, and starting and stopping the triggers: the entry points
// the runtime core calls by name, in its start and stop orders.
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionChains.h"
#include "composition/PimCompositionClasses.h"
#include "composition/PimCompositionEntryState.h"
#include "composition/PimCompositionExecution.h"
#include "composition/PimCompositionOverrides.h"
#include "composition/PimCompositionTriggers.h"
#include "composition/PimCompositionTypes.h"
#include "platform/base/PimHeap.h"
#include "platform/core/PimCompositionState.h"

using namespace pim::composition;

const char *PimComposition4mkRaQ__moduleDetails =
    R"json({"title":"Pim Composition- 4mk Ra Q","description":"","keywords":[],"dependencies":["PimReal","pim.audio.analyze.loudness","pim.audio.mix","pim.audio.receive","pim.data.hold2.PimInteger","pim.data.isGreaterThan.PimReal","pim.data.summarize.PimReal","pim.event.allowChanges2.PimInteger","pim.event.allowFirstValue.PimReal","pim.event.fireOnDisplayRefresh","pim.event.fireOnReload","pim.event.fireOnStart","pim.event.spinOffEvent2","pim.font.make","pim.image.analogDistortion","pim.image.blend","pim.image.feedback","pim.image.render.window2","pim.image.resize","pim.image.scramble","pim.in.1.AudioGain.PimReal","pim.layer.make.rect","pim.layer.make.text2","pim.layer.render.image2","pim.list.make.1.PimLayer","pim.list.make.2.PimLayer","pim.list.make.2.PimReal","pim.math.divide.PimReal","pim.math.multiply.PimReal","pim.math.round","pim.noise.random.PimReal","pim.out.0","pim.point.make.PimPoint2d","pim.select.in.boolean.PimReal","pim.select.latest.2.PimInteger","pim.window.get.dimensions3","pim.window.size2"],"node":{}})json";
const char *const pimTopLevelCompositionIdentifier = "Top";

namespace {

constexpr auto allNodes = [] {
  NodeList list;
  for (unsigned long n = 0; n < nodeCount; ++n) list.items[list.count++] = n;
  return list;
}();

// Trigger start and stop hold every node under an id of their own, so no event runs meanwhile.
struct AllNodesLocked {
  PimCompositionState *state;
  explicit AllNodesLocked(PimCompositionState *s) : state(s) {
    pimLockNodes(state, allNodes.data(), allNodes.size(), pimGetNextEventId(state));
  }
  ~AllNodesLocked() { pimUnlockNodes(state, allNodes.data(), allNodes.size()); }
};

void *asPointer(uint64_t value) { return reinterpret_cast<void *>(value); }

// Calls a class's function on the node's cell; the composition keeps one reference to
// whatever the cell holds afterwards.
template <class Call>
void callOnCell(PimCompositionState *state, NodeFrame &frame, Call call) {
  uint64_t before = *frame.cell();
  pimAddCompositionStateToThreadLocalStorage(state);
  call();
  pimRemoveCompositionStateFromThreadLocalStorage();
  PimRetain(asPointer(*frame.cell()));
  PimRelease(asPointer(before));
}

std::string queueLabel(const char *portIdentifier) { return std::string("org.pim.composition.") + portIdentifier; }

struct Overrides {
  std::mutex mutex;  // guards values
  std::map<std::string, std::string> values;
};

Overrides &overrides() {
  static Overrides o;
  return o;
}

}  // namespace

void pim::composition::setInitialValueOverride(const std::string &portIdentifier, std::string valueText) {
  std::lock_guard guard(overrides().mutex);
  overrides().values[portIdentifier] = std::move(valueText);
}

std::optional<std::string> pim::composition::initialValueOverride(const std::string &portIdentifier) {
  std::lock_guard guard(overrides().mutex);
  auto found = overrides().values.find(portIdentifier);
  if (found == overrides().values.end()) return std::nullopt;
  return found->second;
}

// ---- the graph

extern "C" void PimComposition4mkRaQ__compositionAddNodeMetadata(PimCompositionState *state) {
  for (std::size_t n = 0; n < nodeCount; ++n) {
    pimAddNodeMetadata(state, nodes[n].identifier, PimComposition4mkRaQ__compositionCreateContextForNode,
                       PimComposition4mkRaQ__compositionSetPortValue, PimComposition4mkRaQ__compositionGetPortValue,
                       PimComposition4mkRaQ__compositionFireTriggerPortEvent,
                       PimComposition4mkRaQ__compositionReleasePortData);
    for (const Port &p : portsOf(n)) {
      std::optional<std::string> given = initialValueOverride(p.identifier);
      pimAddPortMetadata(state, p.identifier, p.name, static_cast<unsigned long>(p.type),
                         given ? given->c_str() : p.initialValue);
    }
  }
}

extern "C" PimNodeContext *PimComposition4mkRaQ__compositionCreateContextForNode(unsigned long nodeIndex) {
  if (nodeIndex >= nodeCount) return nullptr;
  PimNodeContext *context = pimCreateNodeContext(nodes[nodeIndex].hasInstanceData, false, 0);
  auto ports = portsOf(nodeIndex);
  auto **portContexts = static_cast<PimPortContext **>(std::malloc(sizeof(PimPortContext *) * ports.size()));
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const TypeOps *ops = typeOps(ports[p].type);
    bool isTrigger = ports[p].direction == trigger;
    portContexts[p] = pimCreatePortContext(ops ? std::malloc(ops->size) : nullptr, isTrigger,
                                           isTrigger ? queueLabel(ports[p].identifier).c_str() : "");
  }
  pimSetNodeContextPortContexts(context, portContexts, ports.size());
  return context;
}

// ---- entry points

extern "C" void pimSetup(void) {
  EntryState entry;
  PimComposition4mkRaQ__compositionAddNodeMetadata(entry.state);
  pimInitContextForTopLevelComposition(entry.state, true, 0);
  PimComposition4mkRaQ__compositionSetPublishedInputPortValue(entry.state, "AudioGain", "0.46000000000000002", 0);
  PimComposition4mkRaQ__compositionPerformDataOnlyTransmissions(entry.state);
  for (TriggerIndex t : callbackInstallOrder)
    pimSetPortContextTriggerFunction(triggerPortContext(entry.state, t), triggerCallback(t));
}

extern "C" void pimCleanup(void) {
  EntryState entry;
  pimFiniContextForTopLevelComposition(entry.state);
}

extern "C" void pimInstanceInit(void) {
  EntryState entry;
  PimComposition4mkRaQ__nodeInstanceInit(entry.state);
}

extern "C" void pimInstanceFini(void) {
  EntryState entry;
  PimComposition4mkRaQ__nodeInstanceFini(entry.state);
}

extern "C" void pimInstanceTriggerStart(void) {
  EntryState entry;
  PimComposition4mkRaQ__nodeInstanceTriggerStart(entry.state);
}

extern "C" void pimInstanceTriggerStop(void) {
  EntryState entry;
  PimComposition4mkRaQ__nodeInstanceTriggerStop(entry.state);
}

// ---- instance data

extern "C" void PimComposition4mkRaQ__nodeInstanceInit(PimCompositionState *state) {
  for (NodeIndex n : instanceOrder) {
    json_object *details = nullptr;
    if (pimIsNodeBeingAddedOrReplaced(state, nodes[n].identifier, &details)) {
      NodeFrame frame(state, n);
      const NodeClass &nodeClass = nodeClassOf(n);
      pimAddCompositionStateToThreadLocalStorage(state);
      uint64_t value = nodeClass.init(frame);
      pimRemoveCompositionStateFromThreadLocalStorage();
      auto *cell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
      *cell = value;
      pimSetNodeContextInstanceData(frame.context(), cell);
      if (nodeClass.instance == NodeClass::heap) PimRetain(asPointer(value));
    }
    json_object_put(details);
  }
}

extern "C" void PimComposition4mkRaQ__nodeInstanceFini(PimCompositionState *state) {
  for (NodeIndex n : instanceOrder) {
    json_object *details = nullptr;
    if (pimIsNodeBeingRemovedOrReplaced(state, nodes[n].identifier, &details)) {
      NodeFrame frame(state, n);
      const NodeClass &nodeClass = nodeClassOf(n);
      if (nodeClass.instance == NodeClass::heap && frame.cell()) {
        if (nodeClass.fini) callOnCell(state, frame, [&] { nodeClass.fini(frame); });
        PimRelease(asPointer(*frame.cell()));  // the composition's own reference
      }
    }
    json_object_put(details);
  }
}

// ---- triggers

// The start event goes ahead of every other. It carries the window's description; a display
// refresh that overtook it would show a frame made before the window's size was known, and that
// frame's image (1x1) would lock the window's aspect square for good. So the start trigger is
// started alone, its event takes its nodes and lets go of them, and only then do the others start.
extern "C" void PimComposition4mkRaQ__nodeInstanceTriggerStart(PimCompositionState *state) {
  constexpr PortRef goesFirst{FireOnStart_Driver, 1};
  setStopping(false);
  auto start = [&](const PortRef &trigger) {
    NodeFrame frame(state, trigger.node);
    const NodeClass &nodeClass = nodeClassOf(trigger.node);
    if (!frame.cell()) return;  // the runtime core had its instance left out
    callOnCell(state, frame, [&] { nodeClass.triggerStart(frame, trigger.port); });
  };
  {
    AllNodesLocked locked(state);
    start(goesFirst);
  }
  pimGetTriggerWorkersScheduled(state)->wait();  // the start event holds its nodes...
  AllNodesLocked locked(state);                  // ...and has finished with them
  for (const PortRef &trigger : triggerStartOrder)
    if (trigger.node != goesFirst.node) start(trigger);
}

extern "C" void PimComposition4mkRaQ__nodeInstanceTriggerStop(PimCompositionState *state) {
  setStopping(true);
  {
    AllNodesLocked locked(state);
    for (const PortRef &trigger : triggerStopOrder) {
      NodeFrame frame(state, trigger.node);
      const NodeClass &nodeClass = nodeClassOf(trigger.node);
      if (!frame.cell()) continue;
      callOnCell(state, frame, [&] { nodeClass.triggerStop(frame, trigger.port); });
    }
  }
  // Every accepted event has passed its trigger node; then every event still in the graph
  // lets go of its nodes before the next lock of all of them is granted.
  pimGetTriggerWorkersScheduled(state)->wait();
  { AllNodesLocked drained(state); }
  // The last chain of an event still reports to the runtime core after its last unlock; instance
  // fini and cleanup, which take the runtime core's records down, come after that.
  eventsInFlight::waitForNone();
}

// ---- the nodes' named execute and transmit functions

extern "C" {
#define PIM_NODE_FUNCTIONS(node)                                                                         \
  bool node##__execute(PimCompositionState *compositionState) { return execute(compositionState, node); } \
  void node##__transmit(PimCompositionState *compositionState, bool ran) { transmit(compositionState, node, ran); }
PIM_NODES(PIM_NODE_WITH_FUNCTIONS)
#undef PIM_NODE_FUNCTIONS

bool PublishedOutputs__execute(PimCompositionState *compositionState, uint64_t eventId) {
  return executeOutputs(compositionState, eventId);
}
void PublishedOutputs__transmit(PimCompositionState *compositionState, bool ran) {
  transmitOutputs(compositionState, ran);
}
}
