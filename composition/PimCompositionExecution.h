#pragma once
// Running one node for the current event, and carrying its outputs along its cables.
//
//   bool ran = execute(state, Divide);   // the class ran: some input had an event
//   pimLockNode(state, MakeRectangleLayer, eventId);
//   transmit(state, Divide, ran);        // values and events into the destinations; flags cleared
//
// Both run on the chain's thread while the event holds the node's lock and, for transmit, the
// locks of every node the cables reach.

#include <cstdint>

#include "composition/PimCompositionGraph.h"
#include "composition/PimCompositionTypes.h"
#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

// Nodes with an execute function: neither trigger nodes nor PublishedOutputs (executeOutputs).
bool hasExecute(std::size_t node);

bool execute(PimCompositionState *state, std::size_t node);
void transmit(PimCompositionState *state, std::size_t node, bool ran);

// PublishedOutputs: reports the event finished whether or not an event reached it.
bool executeOutputs(PimCompositionState *state, uint64_t eventId);
void transmitOutputs(PimCompositionState *state, bool ran);

// Copies one output's value (none for an event-only port: null ops) along its cables and sets
// their events, with the telemetry of both ends; the source's own report only when asked.
void sendAlongCables(PimCompositionState *state, const Port &source, const TypeOps *ops, const void *value,
                     std::span<const Cable> cables, bool reportSource);

// Runs the node, then copies its output along its cables without events, as setting a port of
// the node does; with telemetry it reports like a transmission (the caller holds the locks).
void transmitDataOnly(PimCompositionState *state, const DataOnlyTransmission &transmission, bool withTelemetry);

}  // namespace pim::composition
