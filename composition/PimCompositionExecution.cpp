/*
 * Runs one node's class against its port slots, then carries the results to the ports its cables
 * reach. execute tells whether the class ran, and transmit takes that answer, so a node without an
 * input event neither runs nor sends. Between the two, output events are settled from the input
 * roles in the graph tables. The flags live in the runtime's port contexts: sendAlongCables sets
 * them at the destinations, execute reads them there, and transmit clears the node's own once they
 * have been used.
 */
#include "composition/PimCompositionExecution.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "composition/PimCompositionClasses.h"
#include "composition/PimCompositionTypes.h"
#include "platform/base/PimHeap.h"

namespace pim::composition {
namespace {

bool isTriggerNode(std::size_t node) {
  for (NodeIndex n : triggerNodes)
    if (n == node) return true;
  return false;
}

// Sizes the fixed `wants` arrays below. FireOnDisplayRefresh:requestedFrame has exactly eight
// cables, so a ninth there fails the assertion until this number grows.
constexpr std::size_t maxOutputCables = 8;
static_assert([] {
  for (std::size_t n = 0; n < nodeCount; ++n)
    for (std::size_t p = 0; p < nodes[n].portCount; ++p)
      if (cablesFrom(n, p).size() > maxOutputCables) return false;
  return true;
}());

// Old values of the outputs and instance, counted after the class call replaced them.
struct Before {
  std::array<ValueCopy, NodeFrame::maxPorts> outputs;
  uint64_t instance = 0;
};

// The node class call, with the composition state where code inside the class finds it.
void callClass(PimCompositionState *state, const NodeClass &nodeClass, NodeFrame &frame) {
  pimAddCompositionStateToThreadLocalStorage(state);
  nodeClass.event(frame);
  pimRemoveCompositionStateFromThreadLocalStorage();
}

// Output events: pass-through inputs reach every output; doors only where the class said so;
// blocking inputs never by themselves.
void decideOutputEvents(NodeFrame &frame) {
  auto ports = portsOf(frame.node());
  bool passed = false, door = false, hasDoor = false;
  for (std::size_t p = 0; p < ports.size(); ++p) {
    if (ports[p].direction != in) continue;
    hasDoor = hasDoor || ports[p].role == Role::door;
    bool event = frame.event(p);
    if (ports[p].role == Role::passThrough) passed = passed || event;
    if (ports[p].role == Role::door) door = door || event;
  }
  for (std::size_t p = 0; p < ports.size(); ++p) {
    if (ports[p].direction != out) continue;
    // A pass-through event overrides the class: an event at SelectInput:which makes the output
    // fire whatever the class set. With an event at falseOption alone, passed is false and door is
    // true, so neither branch runs and the class's choice stands. Without doors, a blocking event
    // alone, as at HoldValue_Driver:value, gives false.
    if (!hasDoor || passed) pimSetPortContextEvent(frame.port(p), passed);
    else if (!door) pimSetPortContextEvent(frame.port(p), false);
  }
}

bool wantsData(PimCompositionState *state, const Port &port) { return pimShouldSendPortDataTelemetry(state, port.identifier); }

}  // namespace

bool hasExecute(std::size_t node) { return node != PublishedOutputs && !isTriggerNode(node); }

bool execute(PimCompositionState *state, std::size_t node) {
  NodeFrame frame(state, node);
  auto ports = portsOf(node);
  bool any = false;
  for (std::size_t p = 0; p < ports.size(); ++p)
    if (ports[p].direction == in) any = any || frame.event(p);
  if (!any) return false;

  const NodeClass &nodeClass = nodeClassOf(node);
  if (nodeClass.instance != NodeClass::none && !frame.cell()) return false;  // no instance was made for it
  bool reports = node != PublishedInputs;
  if (reports) pimSendNodeExecutionStarted(state, nodes[node].identifier);

  Before before;
  // The class overwrites its output slots, so the old counted values are kept as raw bytes,
  // without a retain. The reference each slot held is given up after the call.
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const TypeOps *ops = ports[p].direction == out ? typeOps(ports[p].type) : nullptr;
    if (ops && ops->counted) std::memcpy(before.outputs[p].bytes, frame.slot(p), ops->size);
  }
  if (nodeClass.instance == NodeClass::heap) before.instance = *frame.cell();

  callClass(state, nodeClass, frame);

  // Written before decideOutputEvents, which leaves these choices in place when only a door got an
  // event.
  for (std::size_t p = 0; p < ports.size(); ++p)
    if (frame.classSets(p)) pimSetPortContextEvent(frame.port(p), frame.classEvent(p));
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const TypeOps *ops = ports[p].direction == out ? typeOps(ports[p].type) : nullptr;
    if (!ops || !ops->counted) continue;
    // Retain comes before release: if the class put the same object back, releasing first could
    // drop its last reference.
    ops->retain(frame.slot(p));
    ops->release(before.outputs[p].bytes);
  }
  if (nodeClass.instance == NodeClass::heap) {
    PimRetain(reinterpret_cast<void *>(*frame.cell()));
    PimRelease(reinterpret_cast<void *>(before.instance));
  }
  decideOutputEvents(frame);

  if (reports) pimSendNodeExecutionFinished(state, nodes[node].identifier);
  return true;
}

void sendAlongCables(PimCompositionState *state, const Port &source, const TypeOps *ops, const void *value,
                     std::span<const Cable> cables, bool reportSource) {
  std::array<bool, maxOutputCables> wants{};
  bool summarize = false;
  for (std::size_t c = 0; c < cables.size(); ++c) {
    const Port &destination = port(cables[c].to);
    wants[c] = destination.type != T::event && wantsData(state, destination);
    // An event-only cable doesn't ask for the source's summary, because its destination keeps its
    // own value and is summarized from that in the loop below.
    summarize = summarize || (wants[c] && cables[c].carries == data);
  }
  if (ops) summarize = wantsData(state, source) || summarize;
  // One string serves the source's report and each data destination that wants it, so it is freed
  // once, after the loop. For an event-only port ops is null and there is nothing to summarize.
  char *summary = ops && summarize ? ops->summary(value) : nullptr;
  if (reportSource) pimSendOutputPortsUpdated(state, source.identifier, true, ops && summarize, summary);

  for (std::size_t c = 0; c < cables.size(); ++c) {
    const Cable &cable = cables[c];
    const Port &destination = port(cable.to);
    PimPortContext *to = pimGetNodeContextPortContext(pimGetNodeContext(state, cable.to.node), cable.to.port);
    if (cable.carries == data) {
      copyValue(*ops, value, pimGetPortContextData(to));
      pimSetPortContextEvent(to, true);
      pimSendInputPortsUpdated(state, destination.identifier, true, wants[c], wants[c] ? summary : nullptr);
    } else {
      pimSetPortContextEvent(to, true);
      char *own = wants[c] ? typeOps(destination.type)->summary(pimGetPortContextData(to)) : nullptr;
      pimSendInputPortsUpdated(state, destination.identifier, true, false, own);
      std::free(own);
    }
  }
  std::free(summary);
}

void transmit(PimCompositionState *state, std::size_t node, bool ran) {
  if (!ran) return;
  NodeFrame frame(state, node);
  auto ports = portsOf(node);
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const Port &output = ports[p];
    if (output.direction != out || !frame.event(p)) continue;
    // The published input's node isn't shown as a node: its output isn't reported.
    sendAlongCables(state, output, typeOps(output.type), frame.slot(p), cablesFrom(node, p), node != PublishedInputs);
  }
  // Cleared after the loop, which still reads the output flags. Left set, the input flags would
  // make the next execute run the node again.
  pimResetNodeContextEvents(frame.context());
}

bool executeOutputs(PimCompositionState *state, uint64_t eventId) {
  NodeFrame frame(state, PublishedOutputs);
  bool ran = frame.event(0) || frame.event(1);
  pimSendEventFinished(state, eventId);
  return ran;
}

void transmitOutputs(PimCompositionState *state, bool ran) {
  if (!ran) return;
  NodeFrame frame(state, PublishedOutputs);
  if (frame.event(0)) pimSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
  pimResetNodeContextEvents(frame.context());
}

void transmitDataOnly(PimCompositionState *state, const DataOnlyTransmission &transmission, bool withTelemetry) {
  std::size_t source = transmission.source;
  NodeFrame frame(state, source);
  // No cable delivered an event here, so the inputs are marked by hand for the class to see. The
  // reset at the end clears them, and no destination gets an event.
  for (unsigned long p : transmission.markedInputs) pimSetPortContextEvent(frame.port(p), true);

  const Port &output = port(source, transmission.output);
  const TypeOps &ops = *typeOps(output.type);
  ValueCopy kept;
  std::memcpy(kept.bytes, frame.slot(transmission.output), ops.size);
  callClass(state, nodeClassOf(source), frame);
  if (ops.counted) {
    ops.retain(frame.slot(transmission.output));
    ops.release(kept.bytes);
  }

  auto cables = cablesFrom(source, transmission.output);
  std::array<bool, maxOutputCables> wants{};
  char *summary = nullptr;
  if (withTelemetry) {
    bool summarize = false;
    for (std::size_t c = 0; c < cables.size(); ++c) summarize = (wants[c] = wantsData(state, port(cables[c].to))) || summarize;
    summarize = wantsData(state, output) || summarize;
    summary = summarize ? ops.summary(frame.slot(transmission.output)) : nullptr;
    if (source != PublishedInputs) pimSendOutputPortsUpdated(state, output.identifier, false, summarize, summary);
  }
  for (std::size_t c = 0; c < cables.size(); ++c) {
    PimPortContext *to = pimGetNodeContextPortContext(pimGetNodeContext(state, cables[c].to.node), cables[c].to.port);
    copyValue(ops, frame.slot(transmission.output), pimGetPortContextData(to));
    if (withTelemetry)
      pimSendInputPortsUpdated(state, port(cables[c].to).identifier, false, wants[c], wants[c] ? summary : nullptr);
  }
  std::free(summary);
  pimResetNodeContextEvents(frame.context());
}

}  // namespace pim::composition
