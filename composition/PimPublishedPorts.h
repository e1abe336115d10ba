#pragma once
// The published input's event, shared by the host's fire and the runtime core's trigger firing.
//
//   firePublishedInputEvent(state, names, 1);   // AudioGain gets an event; the trigger fires

#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

// Locks the event's nodes on the caller's thread, marks AudioGain for each of the names that is
// it, and fires PublishedInputsTrigger:spunOff, whose worker carries the event on.
void firePublishedInputEvent(PimCompositionState *state, char **portNames, unsigned int count);

// Who takes a set port's node locks: nobody, the set itself, or its caller, who already holds
// the node and every node its data-only transmission writes into.
enum class Locking { none, take, heldByCaller };

void setPortValue(PimCompositionState *state, const char *portIdentifier, const char *valueText, Locking locking,
                  bool propagate, bool report, bool releaseOld, bool storeNew);

}  // namespace pim::composition
