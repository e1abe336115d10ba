#pragma once
// The node classes the composition runs, each with a thin adapter that unpacks a node's port
// slots into the class's call, in the class's parameter order.
//
//   const NodeClass &c = nodeClassOf(Divide);   // "pim.math.divide.PimReal"
//   c.event(frame);                              // quotient = a / b, written into the port

#include <cstdint>

#include "composition/PimCompositionNodeFrame.h"

namespace pim::composition {

struct NodeClass {
  enum Instance : uint8_t {
    none,    // stateless
    heap,    // a registered heap value (or null), counted by the composition
    number,  // a plain 64-bit number, never counted
  };

  const char *name;
  void (*event)(NodeFrame &) = nullptr;  // null: the composition never runs the class
  Instance instance = none;
  uint64_t (*init)(const NodeFrame &) = nullptr;
  void (*fini)(NodeFrame &) = nullptr;
  void (*triggerStart)(NodeFrame &, std::size_t port) = nullptr;
  void (*triggerStop)(NodeFrame &, std::size_t port) = nullptr;
};

const NodeClass &nodeClassOf(std::size_t node);

}  // namespace pim::composition
