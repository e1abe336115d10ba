#pragma once
// The published input's event, shared by the host's fire and the runtime core's trigger firing.
//
//   firePublishedInputEvent(state, names, 1);   // AudioGain gets an event; the trigger fires

#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

// Locks the event's nodes and fires PublishedInputsTrigger:spunOff. Both happen in one block on
// that trigger's serial queue, so a set of the published input waiting there can't hold a node
// the event needs while the event's worker waits behind it.
void firePublishedInputEvent(PimCompositionState *state, char **portNames, unsigned int count);

}  // namespace pim::composition
