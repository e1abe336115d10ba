// The tables worked out from the graph against the hand-typed tables they replace.
#include <string_view>

#include "composition/PimCompositionGraph.h"
#include "tests/composition/PimCompositionGraphHandTyped.h"

namespace pim::composition {
namespace {

namespace old = handTyped;

// A and B are deduced separately, so lists with different template arguments can still be
// compared. Entries must match in order, and the size check comes first so that the loop doesn't
// index b past its size.
template <std::size_t A, std::size_t B>
constexpr bool same(const IndexList<A> &a, const old::IndexList<B> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
// Wrapping one side in a string_view makes this compare the text rather than the addresses.
// Neither pointer may be null.
constexpr bool same(const char *a, const char *b) { return std::string_view(a) == b; }
constexpr bool same(PortRef a, old::PortRef b) { return a.node == b.node && a.port == b.port; }

// The loops below run to the new counts while indexing both sets of tables, so they rely on these
// counts being equal.
static_assert(nodeCount == old::nodeCount && portCount == old::portCount && cableCount == old::cableCount &&
              triggerCount == old::triggerCount);
static_assert([] {
  for (std::size_t n = 0; n < nodeCount; ++n) {
    const Node &a = nodes[n];
    const old::Node &b = old::nodes[n];
    if (!same(a.identifier, b.identifier) || !same(a.nodeClass, b.nodeClass) ||
        a.hasInstanceData != b.hasInstanceData || a.portCount != b.portCount)
      return false;
  }
  return true;
}());
static_assert([] {
  for (std::size_t p = 0; p < portCount; ++p) {
    const Port &a = ports[p];
    const old::Port &b = old::ports[p];
    // The enums of the two namespaces are unrelated types, so they are compared as ints.
    // Enumerators with the same name but a different value therefore count as a mismatch.
    if (!same(a.identifier, b.identifier) || !same(a.name, b.name) || int(a.direction) != int(b.direction) ||
        int(a.type) != int(b.type) || !same(a.initialValue, b.initialValue) || int(a.role) != int(b.role))
      return false;
  }
  return true;
}());
static_assert([] {
  // Cables are paired by index, so the same cables listed in another order would fail.
  for (std::size_t c = 0; c < cableCount; ++c)
    if (!same(cables[c].from, old::cables[c].from) || !same(cables[c].to, old::cables[c].to) ||
        int(cables[c].carries) != int(old::cables[c].carries))
      return false;
  return true;
}());
static_assert([] {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &a = triggers[t];
    const old::Trigger &b = old::triggers[t];
    if (!same(a.port, b.port) || a.drops != b.drops || a.maxThreads != b.maxThreads ||
        int(a.eventId) != int(b.eventId) || int(a.locks) != int(b.locks) || !same(a.lockList, b.lockList) ||
        a.chains.size() != b.chains.size() || ownChain(a) != old::ownChain(b))
      return false;
    // The chain counts were compared above, so c is a valid index on both sides.
    for (std::size_t c = 0; c < a.chains.size(); ++c) {
      const Chain &x = a.chains[c];
      const old::Chain &y = b.chains[c];
      if (!same(x.nodes, y.nodes) || !same(x.upstream, y.upstream) || x.scheduledBy != y.scheduledBy ||
          int(x.endLock.kind) != int(y.endLock.kind) || int(x.endLock.node) != int(y.endLock.node))
        return false;
    }
  }
  return true;
}());
static_assert([] {
  if (std::size(downstreamSets) != std::size(old::downstreamSets)) return false;
  // Each set is looked up by its node instead of by position, so the two tables may list their
  // sets in different orders.
  for (const old::DownstreamSet &b : old::downstreamSets)
    if (!same(downstreamSet(static_cast<NodeIndex>(b.node)), b.nodes)) return false;
  return true;
}());
static_assert([] {
  if (std::size(triggerNodes) != std::size(old::triggerNodes)) return false;
  // Order doesn't matter here. With equal sizes and no repeated node in the new list, finding each
  // new node among the old ones means that both hold the same nodes.
  for (std::size_t i = 0; i < std::size(triggerNodes); ++i) {
    bool found = false;
    for (auto n : old::triggerNodes) found = found || int(n) == int(triggerNodes[i]);
    if (!found) return false;
  }
  return true;
}());
// Position matters for these two. The loops cover the old lengths, and the size comparison at the
// end rejects extra entries in the new orders.
static_assert([] {
  for (std::size_t i = 0; i < std::size(old::triggerStartOrder); ++i)
    if (!same(triggerStartOrder[i], old::triggerStartOrder[i])) return false;
  for (std::size_t i = 0; i < std::size(old::triggerStopOrder); ++i)
    if (!same(triggerStopOrder[i], old::triggerStopOrder[i])) return false;
  return std::size(triggerStartOrder) == std::size(old::triggerStartOrder) &&
         std::size(triggerStopOrder) == std::size(old::triggerStopOrder);
}());
static_assert([] {
  for (std::size_t i = 0; i < std::size(old::dataOnlyTransmissions); ++i) {
    const DataOnlyTransmission &a = dataOnlyTransmissions[i];
    const old::DataOnlyTransmission &b = old::dataOnlyTransmissions[i];
    if (int(a.source) != int(b.source) || !same(a.markedInputs, b.markedInputs) || a.output != b.output ||
        !same(a.lockedWhenSet, b.lockedWhenSet))
      return false;
  }
  return true;
}());
// The graph test expects at most 18 chains for a trigger, a count that displayRefresh and
// displayRefreshDriver reach.
static_assert(maxChains == 18);

// The 42 nodes of the old node list, in node order, are the nodes with functions.
#define PIM_NODE_FUNCTIONS(node) node,
// The macro turns each node it is given into an array element, and the trailing comma it leaves is
// allowed in a braced list.
constexpr NodeIndex withFunctions[] = {PIM_NODES(PIM_NODE_WITH_FUNCTIONS)};
#undef PIM_NODE_FUNCTIONS
// The old list needs the old:: prefix, and a macro can't be redefined with a different body
// without the #undef above.
#define PIM_NODE_FUNCTIONS(node) old::node,
constexpr old::NodeIndex oldWithFunctions[] = {
#include "composition/PimCompositionNodeList.inc"
};
#undef PIM_NODE_FUNCTIONS
// The loop below indexes the old array with the new array's length, so the lengths have to agree.
static_assert(std::size(withFunctions) == std::size(oldWithFunctions));
static_assert([] {
  for (std::size_t i = 0; i < std::size(withFunctions); ++i)
    if (int(withFunctions[i]) != int(oldWithFunctions[i])) return false;
  return true;
}());

}  // namespace
}  // namespace pim::composition
