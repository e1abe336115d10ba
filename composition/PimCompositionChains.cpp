/*
 * Runs the nodes that one event of a trigger reaches, split into chains that can run on separate
 * threads. A trigger's worker makes one counted context per event and has the first chains
 * scheduled; each chain runs its nodes under hand-over-hand locks, schedules the chains that
 * follow it and drops its reference. When the last reference goes, the context is freed and the
 * event stops counting as in flight. The scheduler is handed a plain function per chain, so macros
 * stamp these out from the trigger table and file them by trigger and chain index.
 */
#include "composition/PimCompositionChains.h"

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "composition/PimCompositionExecution.h"
#include "platform/base/PimHeap.h"

// Every chain that a trigger worker doesn't run itself has a worker of its own, named after the
// trigger's node and port and the chain's first node.
#define PIM_CHAIN_WORKER(T, runBy, scheduledBy, ...) PIM_CALL(PIM_CHAIN_WORKER_##runBy, PIM_UNPACK T, __VA_ARGS__)
// Chains run by a trigger worker expand to nothing, so they get no function here and no entry in
// the table below.
#define PIM_CHAIN_WORKER_triggerWorker(...)
#define PIM_TRIGGER_CHAIN_WORKERS(trigger, node, port, ...) \
  PIM_CHAINS_##trigger(PIM_CHAIN_WORKER, (trigger, node, port))
// Expanded twice, each time with another PIM_CHAIN_WORKER_chainWorker: first to define the
// functions, then to enter them in the table, so the two can't drift apart.
#define PIM_CHAIN_WORKERS PIM_TRIGGERS(PIM_TRIGGER_CHAIN_WORKERS)

namespace pim::composition {
namespace {

using Worker = void (*)(void *);

template <std::size_t Chain>
void runChainWorker(TriggerIndex trigger, void *context) {
  runChain(trigger, Chain, static_cast<ChainWorkerContext *>(context));
}

}  // namespace

#define PIM_CHAIN_WORKER_chainWorker(trigger, node, port, first, ...)    \
  extern "C" void node##__##port##__##first##__worker(void *context) {   \
    runChainWorker<chainStartingWith(trigger, first)>(trigger, context); \
  }
PIM_CHAIN_WORKERS
#undef PIM_CHAIN_WORKER_chainWorker

}  // namespace pim::composition

// Runs when the last reference is dropped. The event is ended last, so waitForNone can't return
// while this context still holds the state.
extern "C" void pimFreeChainWorkerContext(void *pointer) {
  auto *context = static_cast<pim::composition::ChainWorkerContext *>(pointer);
  PimRelease(context->compositionState);
  std::free(context->eventIdCell);
  std::free(context);
  pim::composition::eventsInFlight::end();
}

namespace pim::composition {
namespace {

struct InFlight {
  std::mutex mutex;
  std::condition_variable none;
  std::size_t count = 0;
};
InFlight &inFlight() {
  static InFlight events;
  return events;
}

}  // namespace

void eventsInFlight::begin() {
  std::lock_guard guard(inFlight().mutex);
  ++inFlight().count;
}

// Must pair with an earlier begin: the count is unsigned and would wrap below zero, leaving
// waitForNone waiting.
void eventsInFlight::end() {
  std::lock_guard guard(inFlight().mutex);
  if (--inFlight().count == 0) inFlight().none.notify_all();
}

void eventsInFlight::waitForNone() {
  dispatch::ScopedBlocking blocking;
  std::unique_lock guard(inFlight().mutex);
  // The condition is tested before sleeping and after each wake-up, so this returns at once when
  // nothing is in flight.
  inFlight().none.wait(guard, [] { return inFlight().count == 0; });
}

namespace {

// The worker of each chain of each trigger; null for the chains the trigger workers run.
const auto workers = [] {
  std::array<std::array<Worker, maxChains>, triggerCount> table{};
#define PIM_CHAIN_WORKER_chainWorker(trigger, node, port, first, ...) \
  table[trigger][chainStartingWith(trigger, first)] = node##__##port##__##first##__worker;
  PIM_CHAIN_WORKERS
#undef PIM_CHAIN_WORKER_chainWorker
  return table;
}();

void schedule(PimCompositionState *state, TriggerIndex trigger, std::size_t chain, ChainWorkerContext *context,
              uint64_t eventId) {
  const IndexList<4> &upstream = triggers[trigger].chains[chain].upstream;
  // The scheduler takes the list; it is allocated even when empty.
  auto *list = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) * (upstream.size() + 1)));
  // Widens the chain indexes to the scheduler's 64-bit form. Two upstream chains give three
  // allocated cells, of which two are filled and counted.
  for (std::size_t i = 0; i < upstream.size(); ++i) list[i] = upstream[i];
  pimScheduleChainWorker(state, dispatch::globalQueue(), context, workers[trigger][chain], 1, 1, eventId, chain, list,
                         upstream.size());
}

// What the chain holds after its last node ran: the node it feeds, the set it forks into, or
// PublishedOutputs, so that no other event can slip in between.
void lockEnd(PimCompositionState *state, const EndLock &end, uint64_t eventId) {
  // Any other kind of end lock takes nothing.
  if (end.kind == EndLock::one) pimLockNode(state, end.node, eventId);
  if (end.kind == EndLock::downstreamSet) {
    const NodeList &set = downstreamSet(end.node);
    pimLockNodes(state, set.data(), set.size(), eventId);
  }
}

}  // namespace

ChainWorkerContext *makeChainWorkerContext(PimCompositionState *state, uint64_t eventId) {
  auto *context = static_cast<ChainWorkerContext *>(std::malloc(sizeof(ChainWorkerContext)));
  context->compositionState = state;
  context->eventIdCell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
  *context->eventIdCell = eventId;
  PimRegisterF(context, pimFreeChainWorkerContext, nullptr, 0, nullptr, nullptr);
  // Keeps the state alive as long as the context; pimFreeChainWorkerContext gives this reference
  // back.
  PimRetain(state);
  // The caller's own reference, which runChain drops when it is done.
  PimRetain(context);
  return context;
}

void runChain(TriggerIndex trigger, std::size_t chainIndex, ChainWorkerContext *context) {
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  const Chain &chain = triggers[trigger].chains[chainIndex];

  // The first node is unlocked here but not locked here, so it must already be held for this event
  // on entry.
  for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
    std::size_t node = chain.nodes[i];
    bool ran = node == PublishedOutputs ? executeOutputs(state, eventId) : execute(state, node);
    // The next node is held before this one lets go.
    if (i + 1 < chain.nodes.size()) pimLockNode(state, chain.nodes[i + 1], eventId);
    else lockEnd(state, chain.endLock, eventId);
    if (node == PublishedOutputs) transmitOutputs(state, ran);
    else transmit(state, node, ran);
    // Released only after transmit, so the node stays held until its outputs have been passed on.
    pimUnlockNode(state, node);
  }

  const auto &chains = triggers[trigger].chains;
  // Each following chain's reference is taken before it is scheduled, since it may run and drop it
  // on another thread at once.
  for (const Chain &next : chains)
    if (next.scheduledBy == static_cast<int>(chainIndex)) PimRetain(context);
  for (std::size_t next = 0; next < chains.size(); ++next)
    if (chains[next].scheduledBy == static_cast<int>(chainIndex)) schedule(state, trigger, next, context, eventId);

  pimReturnThreadsForChainWorker(state, eventId, chainIndex);
  // This may free the context and end the event, so nothing after it may touch the context or the
  // state.
  PimRelease(context);
}

void scheduleFirstChains(TriggerIndex trigger, ChainWorkerContext *context) {
  const auto &chains = triggers[trigger].chains;
  // The caller's own chain is skipped in both loops: it isn't scheduled, and the reference the
  // caller already has covers it.
  int own = ownChain(triggers[trigger]);
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (chains[c].scheduledBy == byTriggerWorker && static_cast<int>(c) != own) PimRetain(context);
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (chains[c].scheduledBy == byTriggerWorker && static_cast<int>(c) != own)
      schedule(context->compositionState, trigger, c, context, *context->eventIdCell);
}

}  // namespace pim::composition
