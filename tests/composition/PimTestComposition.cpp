// A small compiled composition for the tests and benchmarks of the runtime core: one trigger
// whose event forks into two chains that join again.
//
//   FireOnRequest:fired -> Count:increment;  Count:count -> Double:value, Negate:value;
//   Double:doubled -> Add:a;  Negate:negated -> Add:b;  published input "Offset" is Add:offset.
//
// So after n events Add:sum holds n + offset. Values are 64-bit integers whose string form and
// summary are their decimal text.
#include "tests/composition/PimTestComposition.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/PimHeap.h"
#include "platform/core/PimRuntimeCore.h"
#include "runtime/PimRuntime.h"

// C linkage keeps the names unmangled and default visibility keeps them exported, so they can be
// looked up by name in the built library.
#define EXPORT extern "C" __attribute__((visibility("default")))

const char *const pimTopLevelCompositionIdentifier = "Top";
// Counts events that ran through the graph and events dropped while paused. The additions are
// relaxed: the number orders no other memory, so reading it does not prove that an event's port
// writes are visible.
std::atomic<uint64_t> PimTestComposition_finishedEvents{0};
std::atomic<bool> PimTestComposition_triggersStarted{false};

namespace {

// The values are the node indices used for contexts, locks and the nodes table, so the order here,
// in nodes and in pimSetup's registration must agree. nodeCount has to stay last.
enum Node : unsigned long { FireOnRequest, Count, Double, Negate, Add, PublishedOutputs, nodeCount };
// An event port carries no data: createContextForNode gives it a null buffer, so integerAt must
// not be used on one.
enum TypeIndex : unsigned long { integerType = 0, eventType = 1 };

struct PortInfo {
  const char *identifier;
  const char *name;
  TypeIndex type;
  const char *initialValue;
  bool isTrigger;
};

// The code addresses ports by position in these tables: 0 is refresh, and here 1 is the trigger
// port. Its initial "1" is the amount each request adds to Count unless the port is set to
// something else.
const PortInfo fireOnRequestPorts[] = {{"FireOnRequest:refresh", "refresh", eventType, "", false},
                                       {"FireOnRequest:fired", "fired", integerType, "1", true}};
const PortInfo countPorts[] = {{"Count:refresh", "refresh", eventType, "", false},
                               {"Count:increment", "increment", integerType, "0", false},
                               {"Count:count", "count", integerType, "", false}};
const PortInfo doublePorts[] = {{"Double:refresh", "refresh", eventType, "", false},
                                {"Double:value", "value", integerType, "", false},
                                {"Double:doubled", "doubled", integerType, "", false}};
const PortInfo negatePorts[] = {{"Negate:refresh", "refresh", eventType, "", false},
                                {"Negate:value", "value", integerType, "", false},
                                {"Negate:negated", "negated", integerType, "", false}};
// executeAdd reads positions 1, 2 and 3 and writes 4, and the two branches write 1 and 2.
// Inserting a port means changing those numbers too.
const PortInfo addPorts[] = {{"Add:refresh", "refresh", eventType, "", false},
                             {"Add:a", "a", integerType, "", false},
                             {"Add:b", "b", integerType, "", false},
                             {"Add:offset", "offset", integerType, "0", false},
                             {"Add:sum", "sum", integerType, "", false}};
const PortInfo publishedOutputsPorts[] = {{"PublishedOutputs:refresh", "refresh", eventType, "", false},
                                          {"PublishedOutputs:gather", "gather", eventType, "", false}};

struct NodeInfo {
  const char *identifier;
  const PortInfo *ports;
  // Written by hand because the pointer above has lost the array's length; it must match the
  // table, or loops over the ports run past its end or miss some.
  unsigned long portCount;
  bool hasInstanceData;
};

const NodeInfo nodes[nodeCount] = {
    {"FireOnRequest", fireOnRequestPorts, 2, false}, {"Count", countPorts, 3, true},
    {"Double", doublePorts, 3, false},               {"Negate", negatePorts, 3, false},
    {"Add", addPorts, 5, false},                     {"PublishedOutputs", publishedOutputsPorts, 2, false},
};

unsigned long allNodes[nodeCount] = {0, 1, 2, 3, 4, 5};
// Add is listed although no cable runs to it from Count, so the event asks for the join node
// together with both branches.
unsigned long countDownstream[] = {Double, Negate, Add};
// Chains 0 to 4: Count, Double, Negate, Add and PublishedOutputs. The number goes to the scheduler
// with each event, so a new chain must raise it.
constexpr uint64_t chainCount = 5;

// Reads the global runtime, so pimRuntimeState must be set before an exported function that needs
// a state is called.
PimCompositionState *newState() { return pimCreateCompositionState(pimRuntimeState, "Top"); }

PimPortContext *portContext(PimCompositionState *state, unsigned long node, unsigned long port) {
  return pimGetNodeContextPortContext(pimGetNodeContext(state, node), port);
}

// Returns a reference straight into the port's buffer, so a write through it changes the port. The
// caller's event should hold the node, and the port must be an integer port.
int64_t &integerAt(PimCompositionState *state, unsigned long node, unsigned long port) {
  return *static_cast<int64_t *>(pimGetPortContextData(portContext(state, node, port)));
}

// The caller frees the text. On failure it is null, which callers pass on as a missing summary and
// can still hand to free.
char *integerText(int64_t value) {
  char *text = nullptr;
  if (asprintf(&text, "%" PRId64, value) < 0) return nullptr;
  return text;
}

int64_t integerFromText(const char *text) {
  if (!text) return 0;
  char *end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // The whole text has to be a number: "12" gives 12, while "12x", an empty text and null give 0.
  // Values out of range are clamped by strtoll to the 64-bit limits.
  return (end == text || *end) ? 0 : value;
}

// ---- port values

void setPortValue(PimCompositionState *state, const char *portIdentifier, const char *valueText, int lock,
                  int propagate, int report, int releaseOld, int storeNew) {
  auto *slot = static_cast<int64_t *>(pimGetDataForPort(state, portIdentifier));
  if (!slot) return;
  unsigned long node = pimGetNodeIndexForPort(state, portIdentifier);
  // A set from outside an event locks under an id of its own and so waits for the event that holds
  // the node. A caller that already holds it must pass lock 0.
  if (lock) pimLockNode(state, node, pimGetNextEventId(state));
  char *summary = nullptr;
  if (storeNew) {
    *slot = integerFromText(valueText);
    if (report) summary = integerText(*slot);
  }
  if (lock) pimUnlockNode(state, node);
  // The summary was made while the node was held, so it matches the stored value even if another
  // event changes the port now. The event flag is false: setting a value triggers nothing
  // downstream.
  if (report) pimSendInputPortsUpdated(state, portIdentifier, false, true, summary);
  std::free(summary);
}

// Every form has the same decimal text, so form makes no difference. The caller frees the result;
// null means the port has no buffer.
char *getPortValue(PimCompositionState *state, const char *portIdentifier, int form, int lock) {
  auto *slot = static_cast<int64_t *>(pimGetDataForPort(state, portIdentifier));
  if (!slot) return nullptr;
  unsigned long node = pimGetNodeIndexForPort(state, portIdentifier);
  if (lock) pimLockNode(state, node, pimGetNextEventId(state));
  char *text = integerText(*slot);
  if (lock) pimUnlockNode(state, node);
  return text;
}

void fireTriggerPortEvent(PimCompositionState *state, const char *portIdentifier) {
  if (std::strcmp(portIdentifier, "FireOnRequest:fired") != 0) return;
  PimPortContext *port = portContext(state, FireOnRequest, 1);
  // The function was stored as a plain pointer in pimSetup, so this signature must match the
  // trigger function's exactly.
  auto trigger = reinterpret_cast<void (*)(int64_t)>(pimGetPortContextTriggerFunction(port));
  // The node stays locked across the trigger call. That works because the trigger only schedules
  // its worker, which asks for all nodes and gets them after the unlock below.
  pimLockNode(state, FireOnRequest, pimGetNextEventId(state));
  int64_t value = *static_cast<int64_t *>(pimGetPortContextData(port));
  if (trigger) trigger(value);
  pimUnlockNode(state, FireOnRequest);
}

void releasePortData(void *slot, unsigned long typeIndex) {}  // integers hold nothing

PimNodeContext *createContextForNode(unsigned long index) {
  if (index >= nodeCount) return nullptr;
  const NodeInfo &node = nodes[index];
  PimNodeContext *context = pimCreateNodeContext(node.hasInstanceData, false, 0);
  auto **ports = static_cast<PimPortContext **>(std::malloc(sizeof(PimPortContext *) * node.portCount));
  for (unsigned long p = 0; p < node.portCount; ++p) {
    const PortInfo &info = node.ports[p];
    std::string label = std::string("org.pim.test.composition.") + info.identifier;
    // The integer buffer is left unwritten here; the initial value reaches the runtime as text
    // through pimAddPortMetadata. Only a trigger port gets a label made from its identifier.
    ports[p] = pimCreatePortContext(info.type == integerType ? std::malloc(sizeof(int64_t)) : nullptr, info.isTrigger,
                                    info.isTrigger ? label.c_str() : "");
  }
  pimSetNodeContextPortContexts(context, ports, node.portCount);
  return context;
}

// ---- telemetry of one transmission

void sendOutput(PimCompositionState *state, const char *identifier, int64_t value, bool watchedDestination) {
  // The text is built only if the output or one of its destinations is watched, which spares
  // unwatched runs the formatting.
  bool watched = watchedDestination || pimShouldSendPortDataTelemetry(state, identifier);
  char *summary = watched ? integerText(value) : nullptr;
  pimSendOutputPortsUpdated(state, identifier, true, watched, summary);
  std::free(summary);
}

// Data and event along one cable, with its report.
void transmit(PimCompositionState *state, const char *source, int64_t value, unsigned long node, unsigned long port,
              const char *destination) {
  // The destination node must already be locked by this event, since both its data and its event
  // flag change here.
  integerAt(state, node, port) = value;
  pimSetPortContextEvent(portContext(state, node, port), true);
  bool watched = pimShouldSendPortDataTelemetry(state, destination);
  char *summary = watched ? integerText(value) : nullptr;
  pimSendInputPortsUpdated(state, destination, true, watched, summary);
  std::free(summary);
}

bool anyInputEvent(PimCompositionState *state, unsigned long node, unsigned long lastInput) {
  bool any = false;
  // lastInput is inclusive and must stop short of the output port: 1 for Count, whose output is 2,
  // and 3 for Add, whose output is 4.
  for (unsigned long p = 0; p <= lastInput; ++p) any = any || pimGetPortContextEvent(portContext(state, node, p));
  return any;
}

// ---- nodes: execute (does the node run for this event?) and transmit

bool executeCount(PimCompositionState *state) {
  // Returning false does not end the event: the chain still goes through transmit, which then only
  // clears flags, and on to the next chain.
  if (!anyInputEvent(state, Count, 1)) return false;
  pimSendNodeExecutionStarted(state, "Count");
  // The total lives in the node's instance data and so outlasts the event. With a total of 4 and
  // an increment of 1, both the total and port 2 become 5.
  auto *total = static_cast<int64_t *>(pimGetNodeContextInstanceData(pimGetNodeContext(state, Count)));
  *total += integerAt(state, Count, 1);
  integerAt(state, Count, 2) = *total;
  pimSetPortContextEvent(portContext(state, Count, 2), true);
  pimSendNodeExecutionFinished(state, "Count");
  return true;
}

void transmitCount(PimCompositionState *state, bool ran) {
  if (ran && pimGetPortContextEvent(portContext(state, Count, 2))) {
    int64_t value = integerAt(state, Count, 2);
    // The output report carries data when either cable end is watched, even if Count:count itself
    // is not.
    bool watched = pimShouldSendPortDataTelemetry(state, "Double:value") ||
                   pimShouldSendPortDataTelemetry(state, "Negate:value");
    sendOutput(state, "Count:count", value, watched);
    transmit(state, "Count:count", value, Double, 1, "Double:value");
    transmit(state, "Count:count", value, Negate, 1, "Negate:value");
  }
  // Done whether or not the node ran, and before the caller unlocks it; a flag left set would make
  // the next event run the node without cause.
  pimResetNodeContextEvents(pimGetNodeContext(state, Count));
}

bool executeUnary(PimCompositionState *state, unsigned long node, const char *identifier, int64_t factor) {
  if (!anyInputEvent(state, node, 1)) return false;
  pimSendNodeExecutionStarted(state, identifier);
  // The factor is 2 for Double and -1 for Negate, so a count of 5 leaves as 10 and -5.
  integerAt(state, node, 2) = integerAt(state, node, 1) * factor;
  pimSetPortContextEvent(portContext(state, node, 2), true);
  pimSendNodeExecutionFinished(state, identifier);
  return true;
}

void transmitUnary(PimCompositionState *state, unsigned long node, bool ran, const char *output, unsigned long port,
                   const char *destination) {
  if (ran && pimGetPortContextEvent(portContext(state, node, 2))) {
    int64_t value = integerAt(state, node, 2);
    sendOutput(state, output, value, pimShouldSendPortDataTelemetry(state, destination));
    transmit(state, output, value, Add, port, destination);
  }
  pimResetNodeContextEvents(pimGetNodeContext(state, node));
}

bool executeAdd(PimCompositionState *state) {
  if (!anyInputEvent(state, Add, 3)) return false;
  pimSendNodeExecutionStarted(state, "Add");
  // The branches cancel down to the count: for a count of 5 and an offset of 3 this is 10 - 5 + 3
  // = 8.
  integerAt(state, Add, 4) = integerAt(state, Add, 1) + integerAt(state, Add, 2) + integerAt(state, Add, 3);
  pimSetPortContextEvent(portContext(state, Add, 4), true);
  pimSendNodeExecutionFinished(state, "Add");
  return true;
}

void transmitAdd(PimCompositionState *state, bool ran) {
  // No cable leaves Add:sum, so the value is reported but not written to another port.
  if (ran && pimGetPortContextEvent(portContext(state, Add, 4)))
    sendOutput(state, "Add:sum", integerAt(state, Add, 4), false);
  pimResetNodeContextEvents(pimGetNodeContext(state, Add));
}

bool executePublishedOutputs(PimCompositionState *state, uint64_t eventId) {
  bool ran = anyInputEvent(state, PublishedOutputs, 1);
  // Reported even if the node had no event, since this is the event's last chain. PublishedOutputs
  // is still locked at this point, so whoever needs the graph at rest must wait for the locks as
  // well as for the report.
  pimSendEventFinished(state, eventId);
  PimTestComposition_finishedEvents.fetch_add(1, std::memory_order_relaxed);
  return ran;
}

void transmitPublishedOutputs(PimCompositionState *state, bool ran) {
  if (ran && pimGetPortContextEvent(portContext(state, PublishedOutputs, 0)))
    pimSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
  if (ran) pimResetNodeContextEvents(pimGetNodeContext(state, PublishedOutputs));
}

// ---- chains

struct ChainWorkerContext {
  // One context serves all chains of an event. Each scheduled or running chain owns one reference
  // to it, and the context in turn owns one reference to the state.
  PimCompositionState *compositionState;
  uint64_t *eventIdCell;
};

// Runs when the last chain releases the context. The state goes first, while the pointer to it can
// still be read.
void freeChainWorkerContext(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  PimRelease(context->compositionState);
  std::free(context->eventIdCell);
  std::free(context);
}

void scheduleChain(PimCompositionState *state, ChainWorkerContext *context, void (*worker)(void *), uint64_t eventId,
                   uint64_t chainIndex, std::initializer_list<uint64_t> upstream) {
  // The extra element keeps the allocation from being zero bytes for a chain without upstream
  // chains. The list is passed to the scheduler and not freed here.
  auto *list = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) * (upstream.size() + 1)));
  std::copy(upstream.begin(), upstream.end(), list);
  pimScheduleChainWorker(state, dispatch::globalQueue(), context, worker, 1, 1, eventId, chainIndex, list,
                         upstream.size());
}

void doubleChain(void *);
void negateChain(void *);
void addChain(void *);
void publishedOutputsChain(void *);

// Chain 0, run by the trigger worker: Count, then the fork.
void countChain(ChainWorkerContext *context) {
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  bool ran = executeCount(state);
  // The next nodes are taken before Count is let go, so a later event cannot overtake this one
  // between them. The trigger worker already holds them under the same id, so this depends on an
  // event being let in again to nodes it holds.
  pimLockNodes(state, countDownstream, 3, eventId);
  transmitCount(state, ran);
  pimUnlockNode(state, Count);
  // One reference for each branch, taken before either is scheduled: a branch may run and release
  // its own before this function goes on.
  PimRetain(context);
  PimRetain(context);
  scheduleChain(state, context, doubleChain, eventId, 1, {0});
  scheduleChain(state, context, negateChain, eventId, 2, {0});
  pimReturnThreadsForChainWorker(state, eventId, 0);
  // May be the last reference if both branches are already done, so neither context nor state may
  // be used after it.
  PimRelease(context);
}

void doubleChain(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  bool ran = executeUnary(state, Double, "Double", 2);
  // Both branches ask for Add under the same event id, yet only addChain unlocks it, once. The
  // hold belongs to the event and not to the single request.
  pimLockNode(state, Add, eventId);
  transmitUnary(state, Double, ran, "Double:doubled", 1, "Add:a");
  pimUnlockNode(state, Double);
  // The join: Add waits for both chains, whichever finishes last.
  PimRetain(context);
  // Scheduled from this branch alone, or Add would run twice for an event. Naming chains 1 and 2
  // as upstream makes it wait for Negate too, even when that branch is slower.
  scheduleChain(state, context, addChain, eventId, 3, {1, 2});
  pimReturnThreadsForChainWorker(state, eventId, 1);
  PimRelease(context);
}

void negateChain(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  bool ran = executeUnary(state, Negate, "Negate", -1);
  pimLockNode(state, Add, eventId);
  // May run at the same time as Double's transmission. The two do not collide because they write
  // different ports of Add, 2 here and 1 there.
  transmitUnary(state, Negate, ran, "Negate:negated", 2, "Add:b");
  pimUnlockNode(state, Negate);
  // Nothing is scheduled from here: doubleChain has the task of starting the join.
  pimReturnThreadsForChainWorker(state, eventId, 2);
  PimRelease(context);
}

void addChain(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  bool ran = executeAdd(state);
  // Taken before Add is released, which keeps events in order up to the last node.
  pimLockNode(state, PublishedOutputs, eventId);
  transmitAdd(state, ran);
  pimUnlockNode(state, Add);
  PimRetain(context);
  scheduleChain(state, context, publishedOutputsChain, eventId, 4, {3});
  pimReturnThreadsForChainWorker(state, eventId, 3);
  PimRelease(context);
}

void publishedOutputsChain(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  bool ran = executePublishedOutputs(state, eventId);
  transmitPublishedOutputs(state, ran);
  // The last node of the event is let go here, which is what a lock of all nodes waits for once
  // the event is past the rest of the graph.
  pimUnlockNode(state, PublishedOutputs);
  pimReturnThreadsForChainWorker(state, eventId, 4);
  PimRelease(context);
}

// ---- the trigger

void triggerWorker(void *pointer) {
  auto *workerContext = static_cast<PimTriggerWorkerContext *>(pointer);
  PimCompositionState *state = workerContext->compositionState;
  // The value travels with the worker and not through the port, so several queued requests keep
  // their own values.
  int64_t value = *static_cast<int64_t *>(workerContext->data);
  uint64_t eventId = *workerContext->eventIdCell;
  dispatch::Group *workers = pimGetTriggerWorkersScheduled(state);

  // A paused composition drops the event without touching the graph but still reports it finished,
  // so that callers waiting for it do not hang.
  if (pimIsPaused(state)) {
    // Locked under a fresh id, so this waits for an event that still holds PublishedOutputs; the
    // dropped event's report then follows that event's own. The report itself carries the original
    // event id.
    uint64_t lockId = pimGetNextEventId(state);
    pimLockNode(state, PublishedOutputs, lockId);
    pimSendEventFinished(state, eventId);
    PimTestComposition_finishedEvents.fetch_add(1, std::memory_order_relaxed);
    pimUnlockNode(state, PublishedOutputs);
    workers->leave();
    // No chain takes over the threads on this path, so the trigger worker gives them back itself.
    // The normal path passes them to chain 0 instead.
    pimReturnThreadsForTriggerWorker(state, eventId);
    pimFreeTriggerWorkerContext(workerContext);
    PimRelease(state);
    return;
  }

  // All nodes are asked for in one request, so two events never hold a part of the graph each
  // while waiting for the other's. Later events start once the nodes are free again.
  pimLockNodes(state, allNodes, nodeCount, eventId);
  integerAt(state, FireOnRequest, 1) = value;
  bool watched = pimShouldSendPortDataTelemetry(state, "Count:increment");
  sendOutput(state, "FireOnRequest:fired", value, watched);
  transmit(state, "FireOnRequest:fired", value, Count, 1, "Count:increment");
  pimUnlockNode(state, FireOnRequest);
  // Only after the locks are held: pimInstanceTriggerStop waits for this group and then locks all
  // nodes, so leaving earlier could let it get ahead of this event.
  workers->leave();

  auto *context = static_cast<ChainWorkerContext *>(std::malloc(sizeof(ChainWorkerContext)));
  context->compositionState = state;
  context->eventIdCell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
  *context->eventIdCell = eventId;
  PimRegisterF(context, freeChainWorkerContext, nullptr, 0, nullptr, nullptr);
  // Balanced in freeChainWorkerContext, which releases the state. The retain of context below is
  // the one countChain gives back at its end.
  PimRetain(state);
  PimRetain(context);
  pimGrantThreadsToChain(state, 1, 1, eventId, 0);
  // Chain 0 runs directly on this thread; only the chains after it go through the scheduler.
  countChain(context);

  pimFreeTriggerWorkerContext(workerContext);
  // Gives back the reference taken in the trigger function. Chains still running keep the state
  // alive through their shared context.
  PimRelease(state);
}

}  // namespace

EXPORT void Top__TestComposition__FireOnRequest__fired(int64_t value) {
  PimCompositionState *state = newState();
  // The worker outlives this call, so the state is reference counted here instead of being freed
  // at the end as in the other exported functions.
  PimRegisterF(state, free, nullptr, 0, nullptr, nullptr);
  PimRetain(state);
  PimPortContext *port = portContext(state, FireOnRequest, 1);
  // Entered on the caller's thread before scheduling, so a stop that waits on the group also sees
  // a worker that is queued but has not begun. Both paths of triggerWorker leave exactly once.
  pimGetTriggerWorkersScheduled(state)->enter();
  uint64_t eventId = pimGetNextEventId(state);
  // The argument is gone when the worker runs, so value and event id are copied to the heap for
  // it.
  auto *valueCell = static_cast<int64_t *>(std::malloc(sizeof(int64_t)));
  *valueCell = value;
  auto *eventIdCell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
  *eventIdCell = eventId;
  PimTriggerWorkerContext *context = pimCreateTriggerWorkerContext(state, valueCell, eventIdCell);
  pimScheduleTriggerWorker(state, pimGetPortContextTriggerQueue(port), context, triggerWorker, 1, 2, eventId,
                           chainCount);
}

// ---- lifecycle

EXPORT void pimSetup(void) {
  PimCompositionState *state = newState();
  for (unsigned long n = 0; n < nodeCount; ++n) {
    // Nodes are added in the order of the enum, because their contexts are later looked up by
    // those indices.
    pimAddNodeMetadata(state, nodes[n].identifier, createContextForNode, setPortValue, getPortValue,
                       fireTriggerPortEvent, releasePortData);
    for (unsigned long p = 0; p < nodes[n].portCount; ++p) {
      const PortInfo &port = nodes[n].ports[p];
      pimAddPortMetadata(state, port.identifier, port.name, port.type, port.initialValue);
    }
  }
  pimInitContextForTopLevelComposition(state, true, 0);
  // Possible only after the init above, which creates the port contexts. Without it
  // fireTriggerPortEvent finds no function and fires nothing.
  pimSetPortContextTriggerFunction(portContext(state, FireOnRequest, 1),
                                   reinterpret_cast<void *>(Top__TestComposition__FireOnRequest__fired));
  pimFreeCompositionState(state);
}

EXPORT void pimCleanup(void) {
  PimCompositionState *state = newState();
  pimFiniContextForTopLevelComposition(state);
  pimFreeCompositionState(state);
}

EXPORT void pimInstanceInit(void) {
  PimCompositionState *state = newState();
  json_object *details = nullptr;
  // The total is created only if Count is new or replaced. Otherwise the existing one stays and
  // counting goes on from it.
  if (pimIsNodeBeingAddedOrReplaced(state, "Count", &details)) {
    auto *total = static_cast<int64_t *>(std::malloc(sizeof(int64_t)));
    *total = 0;
    pimSetNodeContextInstanceData(pimGetNodeContext(state, Count), total);
  }
  // Gives back the details the query may have filled in; json_object_put accepts null, so the
  // untouched case needs no check.
  json_object_put(details);
  pimFreeCompositionState(state);
}

EXPORT void pimInstanceFini(void) {
  PimCompositionState *state = newState();
  json_object *details = nullptr;
  pimIsNodeBeingRemovedOrReplaced(state, "Count", &details);  // the total is a number: nothing to release
  json_object_put(details);
  pimFreeCompositionState(state);
}

EXPORT void pimInstanceTriggerStart(void) {
  PimCompositionState *state = newState();
  uint64_t id = pimGetNextEventId(state);
  // With every node held no event is inside the graph while the flag changes.
  pimLockNodes(state, allNodes, nodeCount, id);
  PimTestComposition_triggersStarted = true;  // FireOnRequest fires only on request
  pimUnlockNodes(state, allNodes, nodeCount);
  pimFreeCompositionState(state);
}

EXPORT void pimInstanceTriggerStop(void) {
  PimCompositionState *state = newState();
  pimLockNodes(state, allNodes, nodeCount, pimGetNextEventId(state));
  PimTestComposition_triggersStarted = false;
  // Must come before the wait below: queued workers need these nodes before they can leave the
  // group, so waiting with the locks held would never end.
  pimUnlockNodes(state, allNodes, nodeCount);
  // The first lock did not cover workers that were queued but held no nodes yet. After this wait
  // each has either locked its nodes or been dropped as paused, so the next lock request comes
  // behind them.
  pimGetTriggerWorkersScheduled(state)->wait();
  // Every event still in the graph lets go of its nodes before this returns.
  pimLockNodes(state, allNodes, nodeCount, pimGetNextEventId(state));
  pimUnlockNodes(state, allNodes, nodeCount);
  pimFreeCompositionState(state);
}

EXPORT void pimSetInputPortValue(char *portIdentifier, char *valueText) {
  PimCompositionState *state = newState();
  // Locks the node, reports the change and stores the new value, so it must not be called by code
  // that already holds that node.
  setPortValue(state, portIdentifier, valueText, 1, 1, 1, 1, 1);
  pimFreeCompositionState(state);
}

// ---- published ports

namespace {
// Writable arrays rather than literals, because the getters below hand them out as char pointers.
// They are static and must not be freed by the caller.
char offsetName[] = "Offset";
char offsetType[] = "Integer";
char offsetDetails[] = "{\"default\":0}";
char *inputNames[] = {offsetName};
char *inputTypes[] = {offsetType};
char *inputDetails[] = {offsetDetails};
char *noPorts[] = {nullptr};
}  // namespace

EXPORT int getPublishedInputPortCount(void) { return 1; }
EXPORT int getPublishedOutputPortCount(void) { return 0; }
EXPORT char **getPublishedInputPortNames(void) { return inputNames; }
EXPORT char **getPublishedInputPortTypes(void) { return inputTypes; }
EXPORT char **getPublishedInputPortDetails(void) { return inputDetails; }
EXPORT char **getPublishedOutputPortNames(void) { return noPorts; }
EXPORT char **getPublishedOutputPortTypes(void) { return noPorts; }
EXPORT char **getPublishedOutputPortDetails(void) { return noPorts; }

EXPORT char *getPublishedInputPortValue(char *portName, int flag) {
  // "Offset" is the only published name and stands for Add:offset; other names give null.
  if (std::strcmp(portName, "Offset") != 0) return nullptr;
  PimCompositionState *state = newState();
  char *value = pimGetInputPortString(state, "Add:offset", flag);
  pimFreeCompositionState(state);
  return value;
}

EXPORT char *getPublishedOutputPortValue(char *portName, int flag) { return nullptr; }

EXPORT void setPublishedInputPortValue(char *portName, char *valueText) {
  if (std::strcmp(portName, "Offset") != 0) return;
  PimCompositionState *state = newState();
  // On the trigger's queue, so a set never lands in the middle of that trigger's worker.
  PimPublishedInputWorkerContext *context = pimCreatePublishedInputWorkerContext(state, "Add:offset", valueText, 1);
  // Synchronous, so the state and the caller's text are still valid while the worker runs and the
  // state can be freed right after. Calling this from the trigger's own queue would wait for
  // itself.
  dispatch::sync(pimGetPortContextTriggerQueue(portContext(state, FireOnRequest, 1)), context, [](void *pointer) {
    auto *worker = static_cast<PimPublishedInputWorkerContext *>(pointer);
    int flag = static_cast<int>(worker->flag);
    // The flag given at creation, 1, switches locking, propagation and reporting together; the new
    // value is stored in either case.
    setPortValue(worker->compositionState, worker->portIdentifier, worker->valueText, flag, flag, flag, 1, 1);
    std::free(worker);
  });
  pimFreeCompositionState(state);
}

EXPORT void firePublishedInputPortEvent(char **portNames, int count) {
  PimCompositionState *state = newState();
  // The names and the count are not looked at: a call fires FireOnRequest once, with the value its
  // port holds. The event then picks up whatever offset was set before.
  fireTriggerPortEvent(state, "FireOnRequest:fired");
  pimFreeCompositionState(state);
}
