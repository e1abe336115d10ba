#include "platform/core/PimNodeLocks.h"

#include <algorithm>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

PimNodeLocks::PimNodeLocks(std::size_t nodeCount) : count_(nodeCount), slots_(new Slot[nodeCount]) {}

bool PimNodeLocks::check(std::size_t node) const {
  if (node < count_) return true;
  PIM_LOG("Error: Node %zu isn't in the composition (%zu nodes).", node, count_);
  return false;
}

void PimNodeLocks::lock(std::size_t node, uint64_t eventId) {
  if (!check(node)) return;
  Slot &slot = slots_[node];
  std::unique_lock guard(slot.mutex);
  if (slot.holder == eventId) return;
  const uint64_t ticket = slot.nextTicket++;
  auto myTurn = [&] { return slot.holder == 0 && slot.serving == ticket; };
  if (!myTurn()) {
    // A global-queue worker waiting here makes room for another one.
    dispatch::ScopedBlocking blocking;
    slot.released.wait(guard, myTurn);
  }
  slot.holder = eventId;
  ++slot.serving;
}

void PimNodeLocks::lock(const unsigned long *nodes, std::size_t count, uint64_t eventId) {
  if (std::is_sorted(nodes, nodes + count)) {
    for (std::size_t i = 0; i < count; ++i) lock(nodes[i], eventId);
    return;
  }
  std::vector<unsigned long> sorted(nodes, nodes + count);
  std::sort(sorted.begin(), sorted.end());
  for (unsigned long node : sorted) lock(node, eventId);
}

void PimNodeLocks::unlock(std::size_t node) {
  if (!check(node)) return;
  Slot &slot = slots_[node];
  // Notified under the mutex: once it is released, nothing here touches the slot again, so the
  // locks may be torn down as soon as the last holder has let go.
  std::lock_guard guard(slot.mutex);
  slot.holder = 0;
  slot.released.notify_all();  // only the next ticket goes on
}

void PimNodeLocks::unlock(const unsigned long *nodes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) unlock(nodes[i]);
}

uint64_t PimNodeLocks::holder(std::size_t node) const {
  if (node >= count_) return 0;
  std::lock_guard guard(slots_[node].mutex);
  return slots_[node].holder;
}

std::size_t PimNodeLocks::waiting(std::size_t node) const {
  if (node >= count_) return 0;
  std::lock_guard guard(slots_[node].mutex);
  return std::size_t(slots_[node].nextTicket - slots_[node].serving);
}
