#pragma once
// One node's port contexts and instance cell, as a node-class call sees them.
//
//   NodeFrame frame(state, Divide);
//   pim_math_divide_PimReal__nodeEvent(frame.in<PimReal>(1), frame.in<PimReal>(2), frame.out<PimReal>(3));
//
// The frame only reads the runtime core's contexts; the node's lock, held by the caller, keeps
// other events away from them.

#include <cstdint>

#include "composition/PimCompositionGraph.h"
#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

class NodeFrame {
 public:
  static constexpr std::size_t maxPorts = 16;

  NodeFrame(PimCompositionState *state, std::size_t node)
      : state_(state), node_(node), context_(pimGetNodeContext(state, node)) {}

  PimCompositionState *state() const { return state_; }
  std::size_t node() const { return node_; }
  PimNodeContext *context() const { return context_; }
  PimPortContext *port(std::size_t index) const { return pimGetNodeContextPortContext(context_, index); }
  void *slot(std::size_t index) const { return pimGetPortContextData(port(index)); }

  template <class V>
  V in(std::size_t index) const {
    return *static_cast<const V *>(slot(index));
  }
  bool event(std::size_t index) const { return pimGetPortContextEvent(port(index)); }
  template <class V>
  V *out(std::size_t index) const {
    return static_cast<V *>(slot(index));
  }
  // A fresh output event flag for the class to set; the execution applies it afterwards.
  bool *outEvent(std::size_t index) {
    classSets_[index] = true;
    return &classEvents_[index];
  }
  bool classSets(std::size_t index) const { return classSets_[index]; }
  bool classEvent(std::size_t index) const { return classEvents_[index]; }

  // The node's 8-byte instance cell, as the class's own type.
  template <class V>
  V *cell() const {
    return static_cast<V *>(pimGetNodeContextInstanceData(context_));
  }
  uint64_t *cell() const { return cell<uint64_t>(); }
  template <class F>
  F trigger(std::size_t index) const {
    return reinterpret_cast<F>(pimGetPortContextTriggerFunction(port(index)));
  }

 private:
  PimCompositionState *state_;
  std::size_t node_;
  PimNodeContext *context_;
  bool classEvents_[maxPorts] = {};
  bool classSets_[maxPorts] = {};
};

static_assert([] {
  for (const Node &n : nodes)
    if (n.portCount > NodeFrame::maxPorts) return false;
  return true;
}());

}  // namespace pim::composition
