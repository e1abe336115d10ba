// Port values as text, for the runtime core and a controlling host: set, get, fire a trigger
// port again, release a slot's value; and the data-only transmissions that carry a set value on.
#include <cstdlib>
#include <cstring>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionClasses.h"
#include "composition/PimCompositionExecution.h"
#include "composition/PimCompositionTriggers.h"
#include "composition/PimCompositionTypes.h"
#include "platform/base/PimHeap.h"
#include "composition/PimPublishedPorts.h"
#include "platform/core/PimCompositionState.h"

using namespace pim::composition;

namespace {

// The audio input follows a new device description at once.
void updateAudioTrigger(PimCompositionState *state) {
  // Passes the node's instance cell by address, so the update may put another instance there. The
  // instance held before is remembered, and the new one is retained before the old one is
  // released: if the update leaves the same instance in place, its count goes up by one and down
  // by one and it survives.
  NodeFrame frame(state, ReceiveLiveAudio2);
  uint64_t before = *frame.cell();
  pimAddCompositionStateToThreadLocalStorage(state);
  pim_audio_receive__nodeInstanceTriggerUpdate(frame.cell<void *>(), frame.trigger<void (*)(PimList_PimAudioSamples)>(2),
                                               frame.in<PimAudioInputDevice>(1));
  pimRemoveCompositionStateFromThreadLocalStorage();
  PimRetain(reinterpret_cast<void *>(*frame.cell()));
  PimRelease(reinterpret_cast<void *>(before));
}

// Source nodes come before their destinations, so these locks follow the ascending order of
// the event flow's; they are let go of the other way round.
void propagateDataOnly(PimCompositionState *state, const DataOnlyTransmission &transmission, bool lock) {
  const NodeList &locked = transmission.lockedWhenSet;
  // This lock is decided apart from the source node's own. With Locking::none the source stays
  // unlocked, yet a set that propagates still locks the destinations here; only heldByCaller skips
  // it, since taking nodes that the caller already holds would wait on itself.
  if (lock) pimLockNodes(state, locked.data(), locked.size(), pimGetNextEventId(state));
  transmitDataOnly(state, transmission, true);
  if (lock)
    for (std::size_t i = locked.size(); i-- > 0;) pimUnlockNode(state, locked[i]);
}

}  // namespace

// Swaps the slot's value, carries it on while the node is still locked, and reports it after the
// unlock. An identifier without a data slot returns before any lock is taken. With releaseOld
// false the old value's reference is left alone, and with storeNew false the slot keeps its bytes.
void pim::composition::setPortValue(PimCompositionState *state, const char *portIdentifier, const char *valueText,
                                    Locking locking, bool propagate, bool report, bool releaseOld, bool storeNew) {
  void *slot = pimGetDataForPort(state, portIdentifier);
  if (!slot) return;
  unsigned long typeIndex = pimGetTypeIndexForPort(state, portIdentifier);
  unsigned long node = pimGetNodeIndexForPort(state, portIdentifier);
  bool lock = locking == Locking::take;
  if (lock) pimLockNode(state, node, pimGetNextEventId(state));

  char *summary = nullptr;
  if (const TypeOps *ops = typeOps(typeIndex)) {
    ValueCopy kept;
    // Only the bytes are saved here; the old reference is given up after the new value is read and
    // retained. If the text yields the very object already in the slot, its count therefore never
    // touches zero.
    if (releaseOld) std::memcpy(kept.bytes, slot, ops->size);
    if (storeNew) {
      ops->read(valueText, slot);
      ops->retain(slot);
      // Made while the slot can't change under it, then sent and freed after the unlock. It stays
      // null when nothing was stored or the type has no operations, and freeing null does nothing.
      if (report) summary = ops->summary(slot);
    }
    if (releaseOld) ops->release(kept.bytes);
  }

  if (propagate) {
    // The audio input's trigger is updated in place of a data-only transmission; a node that has
    // neither carries nothing on.
    if (node == ReceiveLiveAudio2) updateAudioTrigger(state);
    else if (const DataOnlyTransmission *transmission = dataOnlyTransmissionOf(node))
      propagateDataOnly(state, *transmission, locking != Locking::heldByCaller);
  }
  if (lock) pimUnlockNode(state, node);
  if (report) pimSendInputPortsUpdated(state, portIdentifier, false, true, summary);
  std::free(summary);
}

// A lock of 0 becomes Locking::none, never heldByCaller, so a propagating call through here must
// not come from a thread that already holds the destination nodes.
extern "C" void PimComposition4mkRaQ__compositionSetPortValue(PimCompositionState *state, const char *portIdentifier,
                                                              const char *valueText, int lock, int propagate,
                                                              int report, int releaseOld, int storeNew) {
  setPortValue(state, portIdentifier, valueText, lock ? Locking::take : Locking::none, propagate, report, releaseOld,
               storeNew);
}

// Form 0 gives the summary, 1 the string form and any other number the interprocess form. The
// result is null for an unknown port or a type without operations, else new text that the caller
// frees.
extern "C" char *PimComposition4mkRaQ__compositionGetPortValue(PimCompositionState *state, const char *portIdentifier,
                                                               int form, int lock) {
  void *slot = pimGetDataForPort(state, portIdentifier);
  if (!slot) return nullptr;
  unsigned long typeIndex = pimGetTypeIndexForPort(state, portIdentifier);
  unsigned long node = pimGetNodeIndexForPort(state, portIdentifier);
  if (lock) pimLockNode(state, node, pimGetNextEventId(state));
  char *text = nullptr;
  if (const TypeOps *ops = typeOps(typeIndex)) {
    if (form == 0) text = ops->summary(slot);
    else if (form == 1) text = ops->string(slot);
    else text = ops->interprocess(slot);
  }
  if (lock) pimUnlockNode(state, node);
  return text;
}

extern "C" void PimComposition4mkRaQ__compositionFireTriggerPortEvent(PimCompositionState *state,
                                                                      const char *portIdentifier) {
  if (!portIdentifier) return;
  // In the order the runtime core's table names them; the first match acts.
  static constexpr TriggerIndex order[] = {displayRefresh, displayRefreshDriver, reload, start,
                                           manual,         publishedInput,       liveAudio, updatedWindow};
  for (TriggerIndex t : order) {
    const Port &p = port(triggers[t].port);
    if (std::strcmp(p.identifier, portIdentifier) != 0) continue;
    // A published-input event runs with its nodes locked, as a fire of the published input does.
    if (t == publishedInput) return firePublishedInputEvent(state, nullptr, 0);
    PimPortContext *portContext = triggerPortContext(state, t);
    void *function = pimGetPortContextTriggerFunction(portContext);
    if (!function) return;
    // An event port carries no value, so its function is called without reading the port's data
    // and without the node lock.
    if (p.type == T::event) return reinterpret_cast<void (*)()>(function)();
    unsigned long node = triggers[t].port.node;
    // Held across both the read and the call, so that the stored value can't be replaced before
    // the trigger function has taken it.
    pimLockNode(state, node, pimGetNextEventId(state));
    void *value = pimGetPortContextData(portContext);
    // A PimReal is passed by value under its own function type, because calling through a
    // mismatched signature would hand the argument over wrongly. The other types here are passed
    // as one pointer.
    if (p.type == T::PimReal) reinterpret_cast<void (*)(PimReal)>(function)(*static_cast<PimReal *>(value));
    else reinterpret_cast<void (*)(void *)>(function)(*static_cast<void **>(value));
    pimUnlockNode(state, node);
    return;
  }
}

// Plain types have nothing to give back, so only counted ones are released. The slot's bytes stay
// as they were, and the caller must not use them as a value afterwards.
extern "C" void PimComposition4mkRaQ__compositionReleasePortData(void *slot, unsigned long typeIndex) {
  const TypeOps *ops = typeOps(typeIndex);
  if (slot && ops && ops->counted) ops->release(slot);
}

extern "C" void PimComposition4mkRaQ__compositionPerformDataOnlyTransmissions(PimCompositionState *state) {
  // Takes no node locks itself. The lookup is dereferenced unchecked, so each node in
  // dataOnlySetupOrder needs a transmission of its own.
  for (NodeIndex source : dataOnlySetupOrder) transmitDataOnly(state, *dataOnlyTransmissionOf(source), false);
}

extern "C" void pimSetInputPortValue(char *portIdentifier, char *valueText) {
  // This state serves the one call and is freed once the set has returned, by which time the locks
  // taken through it are released.
  PimCompositionState *state = pimCreateCompositionState(pimRuntimeState, "Top");
  setPortValue(state, portIdentifier, valueText, Locking::take, true, true, true, true);
  pimFreeCompositionState(state);
}
