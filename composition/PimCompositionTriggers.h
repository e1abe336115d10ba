#pragma once
// Trigger callbacks and trigger workers: where every event of the composition begins.
//
//   Top__PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame(1.5);   // on the display link's thread
//   // ... later, on the trigger's serial queue: PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame
//
// A callback decides whether the event is dropped, takes its event id, keeps its value and
// queues the worker. The worker locks what the event can reach, sends the value along the
// trigger's cables, lets the trigger go and starts the event's chains.

#include <cstdint>

#include "composition/PimCompositionGraph.h"
#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

// The trigger port's context in the composition's graph.
PimPortContext *triggerPortContext(PimCompositionState *state, TriggerIndex trigger);

// The trigger's callback, as node classes and the runtime core call it.
void *triggerCallback(TriggerIndex trigger);

// While the triggers stop, the triggers that drop events when busy (display refresh, live audio)
// drop every new one: trigger stop then waits only for the events already in the graph, not for
// each new frame that queues up behind them.
void setStopping(bool stopping);

}  // namespace pim::composition
