#pragma once
// One running composition as the runtime core sees it: the graph that the composition
// registered, the node contexts made from it, the node locks and the events executing in it.
//
//   composition.addNode("Count", callbacks);  composition.addPort("Count:increment", "increment", 0, "1");
//   composition.initContexts(state);          // makes each node context and fills the data slots
//
// The graph is registered and the contexts made on one thread before any event runs (setup),
// and they are taken down after the last event (cleanup); in between they are only read.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/PimNodeLocks.h"

struct PimCompositionState;
struct PimNodeContext;

struct PimNodeCallbacks {
  PimNodeContext *(*createContextForNode)(unsigned long nodeIndex);
  void (*setPortValue)(PimCompositionState *, const char *portIdentifier, const char *valueText, int lock,
                       int propagate, int report, int releaseOld, int storeNew);
  char *(*getPortValue)(PimCompositionState *, const char *portIdentifier, int form, int lock);
  void (*fireTriggerPortEvent)(PimCompositionState *, const char *portIdentifier);
  void (*releasePortData)(void *slot, unsigned long typeIndex);
};

class PimRuntimeComposition {
 public:
  struct Port {
    std::string identifier;
    std::string name;
    unsigned long typeIndex;
    std::string initialValue;
  };
  struct Node {
    std::string identifier;
    PimNodeCallbacks callbacks;
    std::vector<Port> ports;
    PimNodeContext *context = nullptr;
  };
  struct PortAddress {
    std::size_t node;
    std::size_t port;
  };

  PimRuntimeComposition() = default;
  ~PimRuntimeComposition();
  PimRuntimeComposition(const PimRuntimeComposition &) = delete;
  PimRuntimeComposition &operator=(const PimRuntimeComposition &) = delete;

  void addNode(const char *identifier, const PimNodeCallbacks &callbacks);
  void addPort(const char *identifier, const char *name, unsigned long typeIndex, const char *initialValue);
  void initContexts(PimCompositionState *state);
  void finiContexts();

  std::size_t nodeCount() const { return nodes_.size(); }
  const Node *node(std::size_t index) const { return index < nodes_.size() ? &nodes_[index] : nullptr; }
  PimNodeContext *nodeContext(std::size_t index) const;
  const PortAddress *findPort(std::string_view identifier) const;
  const Port *port(const PortAddress &address) const { return &nodes_[address.node].ports[address.port]; }
  void *portData(const PortAddress &address) const;
  bool isInitialised() const { return locks_ != nullptr; }

  PimNodeLocks &locks() { return *locks_; }

  // Events that started on some thread and haven't finished: a published-input event starts
  // on the caller's thread, and the trigger callback on that thread adopts its id.
  void startedExecutingEvent(uint64_t eventId);
  void spunOffExecutingEvent(uint64_t eventId);
  uint64_t getOneExecutingEvent() const;
  void finishedExecutingEvent(uint64_t eventId);

 private:
  std::vector<Node> nodes_;
  std::unordered_map<std::string, PortAddress> ports_;
  std::unique_ptr<PimNodeLocks> locks_;

  struct ExecutingEvent {
    uint64_t id;
    std::size_t thread;
  };
  mutable std::mutex eventsMutex_;
  std::vector<ExecutingEvent> executing_;
};
