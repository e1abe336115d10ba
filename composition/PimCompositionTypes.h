#pragma once
// The value-type operations a port's type index selects: reading and writing string forms,
// summaries, and the counting of values that have heap parts.
//
//   const TypeOps &ops = typeOps(T::PimImage);
//   char *text = ops.string(slot);  ...  std::free(text);

#include <cstddef>

#include "composition/PimCompositionGraph.h"

namespace pim::composition {

struct TypeOps {
  std::size_t size;  // of one value in a data slot
  bool counted;      // retained when stored, released when replaced
  void (*read)(const char *text, void *slot);    // the string form into the slot; bad text gives the default
  char *(*string)(const void *slot);             // new text, freed by the caller
  char *(*interprocess)(const void *slot);       // the string form another process can read
  char *(*summary)(const void *slot);
  void (*retain)(const void *slot);
  void (*release)(const void *slot);
};

// Null for the event type and for any index outside the table.
const TypeOps *typeOps(std::size_t typeIndex);
inline const TypeOps *typeOps(Type type) { return typeOps(static_cast<std::size_t>(type)); }

// Copies the slot's value over the destination's, retaining the new value before releasing
// the old one, so that a value already there never drops to zero in between.
void copyValue(const TypeOps &ops, const void *from, void *to);

// Room for a copy of any slot's value.
struct ValueCopy {
  alignas(16) unsigned char bytes[64];
};

}  // namespace pim::composition
