/*
 * Builds one constant table of operations, indexed by a port's type, so that code handling raw
 * slots can read, print, copy and count values without knowing their types. Each row wraps a
 * type's C functions in captureless lambdas that cast the slot pointer. Lookups return null
 * outside the table, and callers must test for that.
 */
#include "composition/PimCompositionTypes.h"

#include <array>
#include <cstring>

#include "composition/PimCompositionServices.h"

namespace pim::composition {
namespace {

template <class V>
void noCount(V) {}

// One type's operations over its C functions; only counted types retain and release.
template <class V, V (*Read)(const char *), char *(*String)(V), char *(*Summary)(V), bool Counted = false,
          void (*Retain)(V) = noCount<V>, void (*Release)(V) = noCount<V>, char *(*Interprocess)(V) = String>
constexpr TypeOps ops() {
  // Old values are saved in a ValueCopy before being replaced, so a type over 64 bytes would
  // overrun it; this stops the build instead.
  static_assert(sizeof(V) <= sizeof(ValueCopy));
  // The order is that of TypeOps' fields, where interprocess comes before summary, unlike in the
  // template's parameters. Both have the same signature, so a swap would compile unnoticed.
  return {sizeof(V),
          Counted,
          [](const char *text, void *slot) { *static_cast<V *>(slot) = Read(text); },
          [](const void *slot) { return String(*static_cast<const V *>(slot)); },
          [](const void *slot) { return Interprocess(*static_cast<const V *>(slot)); },
          [](const void *slot) { return Summary(*static_cast<const V *>(slot)); },
          [](const void *slot) { Retain(*static_cast<const V *>(slot)); },
          [](const void *slot) { Release(*static_cast<const V *>(slot)); }};
}

#define PIM_PLAIN(V) ops<V, V##_makeFromString, V##_getString, V##_getSummary>()
#define PIM_COUNTED(V) ops<V, V##_makeFromString, V##_getString, V##_getSummary, true, V##_retain, V##_release>()

// A row's position is its type index: PimReal is 0, PimLayer 1. A new type must take the same
// place here as in Type. PimImage is written out because its interprocess form differs from its
// string form.
constexpr std::array<TypeOps, typeCount> table = {
    PIM_PLAIN(PimReal),
    PIM_COUNTED(PimLayer),
    PIM_COUNTED(PimList_PimLayer),
    PIM_COUNTED(PimList_PimReal),
    PIM_PLAIN(PimBoolean),
    PIM_COUNTED(PimText),
    PIM_COUNTED(PimColor),
    PIM_PLAIN(PimHorizontalAlignment),
    PIM_COUNTED(PimFont),
    PIM_PLAIN(PimPoint2d),
    PIM_COUNTED(PimAudioSamples),
    ops<PimImage, PimImage_makeFromString, PimImage_getString, PimImage_getSummary, true, PimImage_retain,
        PimImage_release, PimImage_getInterprocessString>(),
    PIM_PLAIN(PimBlendMode),
    PIM_COUNTED(PimTransform2d),
    PIM_PLAIN(PimInteger),
    PIM_PLAIN(PimImageColorDepth),
    PIM_COUNTED(PimWindowDescription),
    PIM_PLAIN(PimCoordinateUnit),
    PIM_COUNTED(PimRenderedLayers),
    PIM_PLAIN(PimAnchor),
    PIM_PLAIN(PimSizingMode),
    PIM_PLAIN(PimMultisample),
    PIM_COUNTED(PimAudioInputDevice),
    PIM_COUNTED(PimList_PimAudioSamples),
};

#undef PIM_PLAIN
#undef PIM_COUNTED

}  // namespace

const TypeOps *typeOps(std::size_t typeIndex) { return typeIndex < table.size() ? &table[typeIndex] : nullptr; }

void copyValue(const TypeOps &ops, const void *from, void *to) {
  ValueCopy old;
  std::memcpy(old.bytes, to, ops.size);
  // Copying a slot onto itself is allowed: memmove accepts the overlap, and the count goes from 1
  // to 2 and back to 1.
  std::memmove(to, from, ops.size);
  ops.retain(to);
  ops.release(old.bytes);
}

}  // namespace pim::composition
