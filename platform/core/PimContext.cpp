/*
 * Builds, links and frees the records that hold a node's ports, their data slots and its instance
 * cell. The caller makes port contexts one at a time, gathers them in an array and hands that to a
 * node context, so that freeing the node later frees them all. The other functions reach single
 * fields through the opaque pointers. Only the event flag and the trigger function are atomic;
 * access to the other fields isn't synchronised here.
 */
#include "platform/core/PimContext.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/PimLog.h"

struct PimPortContext {
  void *data = nullptr;
  // Chains set and read flags of one node on different threads, with the node lock between them.
  std::atomic<bool> event{false};
  std::atomic<void *> triggerFunction{nullptr};
  // Queue and semaphore stay empty in a port that isn't a trigger.
  dispatch::QueueRef triggerQueue;
  std::unique_ptr<dispatch::Semaphore> triggerSemaphore;
};

struct PimNodeContext {
  bool hasInstanceData = false;
  void *instanceCell = nullptr;
  // The array is released with std::free, so it must come from malloc, while each port in it comes
  // from new.
  PimPortContext **ports = nullptr;
  unsigned long portCount = 0;
};

extern "C" PimPortContext *pimCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName) {
  auto *port = new PimPortContext;
  port->data = data;
  if (isTrigger) {
    port->triggerQueue = dispatch::makeSerialQueue(triggerQueueName ? triggerQueueName : "");
    port->triggerSemaphore = std::make_unique<dispatch::Semaphore>(1);
  }
  return port;
}

extern "C" PimNodeContext *pimCreateNodeContext(bool hasInstanceData, bool isComposition,
                                                unsigned long outputEventCount) {
  auto *node = new PimNodeContext;
  node->hasInstanceData = hasInstanceData;
  return node;
}

extern "C" void pimFreeNodeContext(PimNodeContext *nodeContext) {
  if (!nodeContext) return;
  for (unsigned long i = 0; i < nodeContext->portCount; ++i) {
    PimPortContext *port = nodeContext->ports[i];
    if (!port) continue;
    // The data slot goes to std::free, so it must be malloc'd or null; deleting the port then
    // releases its queue and semaphore.
    std::free(port->data);
    delete port;
  }
  std::free(nodeContext->ports);
  std::free(nodeContext->instanceCell);
  delete nodeContext;
}

extern "C" void pimSetNodeContextPortContexts(PimNodeContext *nodeContext, PimPortContext **portContexts,
                                              unsigned long portContextCount) {
  nodeContext->ports = portContexts;
  nodeContext->portCount = portContextCount;
}

// Valid indexes are 0 to portCount - 1: with 3 ports, 2 is returned, while 3 is logged and gives
// null, as does a null node.
extern "C" PimPortContext *pimGetNodeContextPortContext(PimNodeContext *nodeContext, unsigned long portIndex) {
  if (!nodeContext || portIndex >= nodeContext->portCount) {
    PIM_LOG("Error: Port %lu isn't in the node.", portIndex);
    return nullptr;
  }
  return nodeContext->ports[portIndex];
}

extern "C" unsigned long pimGetNodeContextPortContextCount(PimNodeContext *nodeContext) {
  return nodeContext ? nodeContext->portCount : 0;
}

extern "C" void pimSetNodeContextInstanceData(PimNodeContext *nodeContext, void *instanceCell) {
  // Setting the cell that the node already holds must not free it, or the node would keep a
  // dangling pointer.
  if (nodeContext->instanceCell != instanceCell) std::free(nodeContext->instanceCell);
  nodeContext->instanceCell = instanceCell;
}

extern "C" void *pimGetNodeContextInstanceData(PimNodeContext *nodeContext) { return nodeContext->instanceCell; }

extern "C" void pimResetNodeContextEvents(PimNodeContext *nodeContext) {
  for (unsigned long i = 0; i < nodeContext->portCount; ++i)
    nodeContext->ports[i]->event.store(false, std::memory_order_relaxed);
}

extern "C" void *pimGetPortContextData(PimPortContext *portContext) { return portContext->data; }

extern "C" bool pimGetPortContextEvent(PimPortContext *portContext) {
  return portContext->event.load(std::memory_order_relaxed);
}

extern "C" void pimSetPortContextEvent(PimPortContext *portContext, bool event) {
  portContext->event.store(event, std::memory_order_relaxed);
}

extern "C" void *pimGetPortContextTriggerFunction(PimPortContext *portContext) {
  return portContext->triggerFunction.load(std::memory_order_acquire);
}

// The release store pairs with the acquire load in the getter: a thread that sees the new pointer
// also sees what was written before it was set.
extern "C" void pimSetPortContextTriggerFunction(PimPortContext *portContext, void *triggerFunction) {
  portContext->triggerFunction.store(triggerFunction, std::memory_order_release);
}

extern "C" dispatch::Semaphore *pimGetPortContextTriggerSemaphore(PimPortContext *portContext) {
  return portContext->triggerSemaphore.get();
}

const dispatch::QueueRef &pimGetPortContextTriggerQueue(PimPortContext *portContext) {
  return portContext->triggerQueue;
}
