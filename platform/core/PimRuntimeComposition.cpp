/*
 * Holds the graph that a composition registers and turns it into node contexts with filled data
 * slots. addNode and addPort build the node list and a lookup from port identifier to a pair of
 * indices; initContexts then makes the contexts and the locks, and finiContexts releases them and
 * empties the graph. Apart from that, a list with its own mutex records the executing events and
 * their threads, so that code running on a thread can find the event it belongs to.
 */
#include "platform/core/PimRuntimeComposition.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/base/PimLog.h"
#include "platform/core/PimContext.h"

namespace {

std::size_t thisThread() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

}  // namespace

PimRuntimeComposition::~PimRuntimeComposition() { finiContexts(); }

void PimRuntimeComposition::addNode(const char *identifier, const PimNodeCallbacks &callbacks) {
  nodes_.push_back(Node{identifier ? identifier : "", callbacks, {}, nullptr});
}

void PimRuntimeComposition::addPort(const char *identifier, const char *name, unsigned long typeIndex,
                                    const char *initialValue) {
  if (nodes_.empty()) {
    PIM_LOG("Error: Port '%s' was registered before any node.", identifier ? identifier : "");
    return;
  }
  Node &node = nodes_.back();
  std::string key = identifier ? identifier : "";
  // Both sizes are read before the push below, so the second one is the index this port is about
  // to get: the third port of the second node is stored as {1, 2}. A repeated identifier keeps its
  // first address, but the port still joins the node, so later ports keep their positions.
  if (!ports_.try_emplace(key, PortAddress{nodes_.size() - 1, node.ports.size()}).second)
    PIM_LOG("Error: Port '%s' was registered twice.", key.c_str());
  node.ports.push_back(Port{key, name ? name : "", typeIndex, initialValue ? initialValue : ""});
}

void PimRuntimeComposition::initContexts(PimCompositionState *state) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node &node = nodes_[i];
    // A node left without a context stays in the list, because nodes are addressed by index;
    // filling and releasing slots pass over it.
    node.context = node.callbacks.createContextForNode ? node.callbacks.createContextForNode(i) : nullptr;
    if (!node.context) PIM_LOG("Error: The composition made no context for node '%s'.", node.identifier.c_str());
  }
  locks_ = std::make_unique<PimNodeLocks>(nodes_.size());
  // Every data slot starts with its registered value; nothing is in the slots yet to release.
  for (Node &node : nodes_) {
    if (!node.context || !node.callbacks.setPortValue) continue;
    for (std::size_t p = 0; p < node.ports.size(); ++p) {
      PimPortContext *port = pimGetNodeContextPortContext(node.context, p);
      // A port without a data slot has nothing to fill. The flags ask for the store alone: no
      // locking, propagating, reporting or releasing.
      if (port && pimGetPortContextData(port))
        node.callbacks.setPortValue(state, node.ports[p].identifier.c_str(), node.ports[p].initialValue.c_str(), 0,
                                    0, 0, 0, 1);
    }
  }
}

void PimRuntimeComposition::finiContexts() {
  for (Node &node : nodes_) {
    if (!node.context) continue;
    if (node.callbacks.releasePortData) {
      for (std::size_t p = 0; p < node.ports.size(); ++p) {
        PimPortContext *port = pimGetNodeContextPortContext(node.context, p);
        if (port && pimGetPortContextData(port))
          node.callbacks.releasePortData(pimGetPortContextData(port), node.ports[p].typeIndex);
      }
    }
    // The slots are reached through the context, so their contents have to be released before it
    // goes.
    pimFreeNodeContext(node.context);
    node.context = nullptr;
  }
  nodes_.clear();
  ports_.clear();
  locks_.reset();
}

PimNodeContext *PimRuntimeComposition::nodeContext(std::size_t index) const {
  if (index >= nodes_.size()) {
    PIM_LOG("Error: Node %zu isn't in the composition.", index);
    return nullptr;
  }
  return nodes_[index].context;
}

// The result points into the map: adding more ports doesn't move it, but finiContexts ends its
// life.
const PimRuntimeComposition::PortAddress *PimRuntimeComposition::findPort(std::string_view identifier) const {
  auto found = ports_.find(std::string(identifier));
  return found == ports_.end() ? nullptr : &found->second;
}

void *PimRuntimeComposition::portData(const PortAddress &address) const {
  PimNodeContext *context = nodes_[address.node].context;
  if (!context) return nullptr;
  PimPortContext *port = pimGetNodeContextPortContext(context, address.port);
  return port ? pimGetPortContextData(port) : nullptr;
}

void PimRuntimeComposition::startedExecutingEvent(uint64_t eventId) {
  std::lock_guard guard(eventsMutex_);
  executing_.push_back({eventId, thisThread()});
}

void PimRuntimeComposition::spunOffExecutingEvent(uint64_t eventId) {
  // A spun-off event runs on its own; it only needs to be known as executing until it finishes.
  startedExecutingEvent(eventId);
}

// Returns 0 when nothing is executing. If thread A started event 5 and thread B then started event
// 6, A gets 5, B gets 6 and a third thread gets 6.
uint64_t PimRuntimeComposition::getOneExecutingEvent() const {
  std::lock_guard guard(eventsMutex_);
  // The newest event started on this thread, else the newest of any thread.
  std::size_t self = thisThread();
  for (auto it = executing_.rbegin(); it != executing_.rend(); ++it)
    if (it->thread == self) return it->id;
  return executing_.empty() ? 0 : executing_.back().id;
}

void PimRuntimeComposition::finishedExecutingEvent(uint64_t eventId) {
  std::lock_guard guard(eventsMutex_);
  std::erase_if(executing_, [eventId](const ExecutingEvent &event) { return event.id == eventId; });
}
