#pragma once
// A node class's instance record: a heap block that the class's init makes and the composition holds.
//
//   struct Instance { pim::Held<PimShader> shader; int64_t mode = -1; };   // the members, nothing more
//   void *init() { return pim::node::makeInstance<Instance>(); }
//   void fini(void **instance) { pim::node::finishInstance<Instance>(*instance); }
//
// The block is zero-filled, the record made in it, and the block registered with `free` under
// the function name "nodeInstanceInit" at the caller's line, so that the composition's retain
// makes it the only owner and its last release frees the block. Fini lets go of the members
// before that release and leaves an empty record behind: a record made afresh must hold
// nothing, since the block is freed without its destructor.

#include <cstdlib>
#include <new>
#include <source_location>

#include "platform/base/PimHeap.h"

namespace pim::node {

// A new record registered under the given labels; null when there is no memory for it.
template <class Instance>
Instance *makeInstanceAt(const char *file, unsigned line, const char *variable) {
  void *block = std::calloc(1, sizeof(Instance));
  if (!block) return nullptr;
  auto *instance = ::new (block) Instance{};
  PimRegisterF(instance, std::free, file, line, "nodeInstanceInit", variable);
  return instance;
}

// A new record registered at the caller's line under the variable name.
template <class Instance>
Instance *makeInstance(const char *variable = "context", std::source_location at = std::source_location::current()) {
  return makeInstanceAt<Instance>(at.file_name(), at.line(), variable);
}

// Lets go of everything the record holds, leaving it as made; the block stays for the
// composition's release. Null is ignored.
template <class Instance>
void finishInstance(void *instance) {
  if (instance) *static_cast<Instance *>(instance) = Instance{};
}

}  // namespace pim::node
