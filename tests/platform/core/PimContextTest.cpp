/*
 * Checks the contexts that keep the run-time data of a node and its ports. A node context owns the
 * port array, the port contexts, their data cells and its instance cell, so the tests allocate the
 * array and cells with malloc and free only the node.
 */
#include "platform/core/PimContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PimContext, ATriggerPortHasAQueueAndASemaphoreOfCountOne) {
  PimPortContext *trigger = pimCreatePortContext(std::malloc(8), true, "org.pim.test.Node:fired");
  PimPortContext *plain = pimCreatePortContext(nullptr, false, "");
  ASSERT_TRUE(pimGetPortContextTriggerQueue(trigger));
  EXPECT_EQ(dispatch::label(pimGetPortContextTriggerQueue(trigger)), "org.pim.test.Node:fired");
  dispatch::Semaphore *semaphore = pimGetPortContextTriggerSemaphore(trigger);
  ASSERT_NE(semaphore, nullptr);
  // The first wait takes the only count, the second fails at once because it may not block, and
  // the signal brings the count back to 1.
  EXPECT_TRUE(semaphore->wait(dispatch::now));
  EXPECT_FALSE(semaphore->wait(dispatch::now));
  semaphore->signal();
  EXPECT_FALSE(pimGetPortContextTriggerQueue(plain));
  EXPECT_EQ(pimGetPortContextTriggerSemaphore(plain), nullptr);

  PimNodeContext *node = pimCreateNodeContext(true, false, 0);
  auto **ports = static_cast<PimPortContext **>(std::malloc(2 * sizeof(PimPortContext *)));
  ports[0] = plain;
  ports[1] = trigger;
  pimSetNodeContextPortContexts(node, ports, 2);
  EXPECT_EQ(pimGetNodeContextPortContext(node, 1), trigger);
  EXPECT_EQ(pimGetNodeContextPortContextCount(node), 2u);
  pimFreeNodeContext(node);  // frees the ports, their slots and the array
}

TEST(PimContext, EventsResetTogetherAndTheInstanceCellIsReplaced) {
  PimNodeContext *node = pimCreateNodeContext(true, false, 0);
  auto **ports = static_cast<PimPortContext **>(std::malloc(2 * sizeof(PimPortContext *)));
  ports[0] = pimCreatePortContext(nullptr, false, "");
  ports[1] = pimCreatePortContext(std::malloc(8), false, "");
  pimSetNodeContextPortContexts(node, ports, 2);
  // Both events are set, so a reset that reached only one port would show.
  pimSetPortContextEvent(ports[0], true);
  pimSetPortContextEvent(ports[1], true);
  pimResetNodeContextEvents(node);
  EXPECT_FALSE(pimGetPortContextEvent(ports[0]));
  EXPECT_FALSE(pimGetPortContextEvent(ports[1]));

  void *first = std::malloc(8), *second = std::malloc(8);
  pimSetNodeContextInstanceData(node, first);
  // Freeing the old cell here would leave the node with a dangling pointer, as old and new are the
  // same.
  pimSetNodeContextInstanceData(node, first);  // the same cell stays
  EXPECT_EQ(pimGetNodeContextInstanceData(node), first);
  // From here on first must not be used.
  pimSetNodeContextInstanceData(node, second);  // the old cell is freed
  EXPECT_EQ(pimGetNodeContextInstanceData(node), second);
  pimFreeNodeContext(node);
}
