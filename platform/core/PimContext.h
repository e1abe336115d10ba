#pragma once
// Node and port contexts: the runtime core's records of each node's ports, data and instance.
//
//   PimPortContext *p = pimCreatePortContext(malloc(8), true, "org.pim.composition.Node:fired");
//   pimSetNodeContextPortContexts(node, ports, count);   // the node keeps the array and the ports
//
// A port context owns its data slot (freed with it); a trigger port context also has its own
// serial queue, a semaphore of count 1 and a trigger-function slot. A node context owns its port
// contexts, their array and its instance cell.

#include <cstdint>

#include "platform/dispatch/PimDispatch.h"

struct PimPortContext;
struct PimNodeContext;

extern "C" {

PimPortContext *pimCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName);
PimNodeContext *pimCreateNodeContext(bool hasInstanceData, bool isComposition, unsigned long outputEventCount);
void pimFreeNodeContext(PimNodeContext *nodeContext);

void pimSetNodeContextPortContexts(PimNodeContext *nodeContext, PimPortContext **portContexts,
                                   unsigned long portContextCount);
PimPortContext *pimGetNodeContextPortContext(PimNodeContext *nodeContext, unsigned long portIndex);
unsigned long pimGetNodeContextPortContextCount(PimNodeContext *nodeContext);
// The node takes the malloc'd cell; a cell it held before is freed.
void pimSetNodeContextInstanceData(PimNodeContext *nodeContext, void *instanceCell);
void *pimGetNodeContextInstanceData(PimNodeContext *nodeContext);
void pimResetNodeContextEvents(PimNodeContext *nodeContext);

void *pimGetPortContextData(PimPortContext *portContext);
bool pimGetPortContextEvent(PimPortContext *portContext);
void pimSetPortContextEvent(PimPortContext *portContext, bool event);
void *pimGetPortContextTriggerFunction(PimPortContext *portContext);
void pimSetPortContextTriggerFunction(PimPortContext *portContext, void *triggerFunction);
dispatch::Semaphore *pimGetPortContextTriggerSemaphore(PimPortContext *portContext);
}

// Null for a port that isn't a trigger.
const dispatch::QueueRef &pimGetPortContextTriggerQueue(PimPortContext *portContext);
