/*
 * Implements a growable array and its operations once, for element types described by a helper
 * class. Elements sit in one malloc'd block and are moved as raw bytes; a counted element is
 * retained when it enters a list and released when it leaves. Operations that add elements call
 * reserve first and add nothing if memory runs out. Positions given by callers count from 1, while
 * the loops inside count from 0. Each new list is registered on the heap with destroy as its
 * deallocator.
 */
#pragma once
// The list template behind every PimList_<T>. Only the generated list sources include it.
//
//   struct PimList_PimReal_struct : pim::list::Storage<PimReal> {};
//   using List = pim::list::List<PimList_PimReal_struct, Element>;   // Element: the type's ops
//
// Element describes the element type: `Type`, `counted` (whether elements hold references),
// `retain`, `release`, `makeFromJson`, `getJson`, `getSummary` and, for ordered types,
// `areEqual` and `isLessThan`. Lists do no locking: whoever shares one serialises its use.

#include <json-c/json.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"

namespace pim::list {

// The first count items are live and the rest of the block, up to capacity, is uninitialised. The
// block is null until the first growth.
template <class T>
struct Storage {
  static_assert(std::is_trivially_copyable_v<T>, "list elements are moved as bytes");
  T *items = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;
};

// Where each making operation registers its list, for the heap's diagnostics.
struct Origin {
  unsigned int line;
  const char *function;
  const char *variable;
};

template <class Object, class Element>
class List {
 public:
  using T = typename Element::Type;
  using Handle = Object *;

  // --- making and destroying ---

  static Handle create(Origin origin) {
    auto *list = new Object;
    // From here the heap's reference counting ends the list through destroy, so a handle isn't to
    // be deleted directly.
    PimRegisterF(list, destroy, Element::sourcePath, origin.line, origin.function, origin.variable);
    return list;
  }

  static Handle createWithCount(uint64_t count, T value, Origin origin) {
    Handle list = create(origin);
    // Without memory the caller gets an empty list, not null.
    if (!reserve(list, count)) return list;
    for (uint64_t i = 0; i < count; ++i) list->items[i] = value;
    list->count = count;
    // Each slot holds a reference of its own: three copies need three retains, because removing
    // them later releases three times.
    if constexpr (Element::counted)
      for (uint64_t i = 0; i < count; ++i) Element::retain(value);
    return list;
  }

  static Handle copy(Handle list, Origin origin) {
    // A missing list copies to null, whereas an empty one copies to a new empty list.
    if (!list) return nullptr;
    return copyRange(list, 0, list->count, origin);
  }

  static void destroy(void *object) {
    if (!object) return;
    auto *list = static_cast<Handle>(object);
    // Must come before the block is freed, since the elements are read from it to be released.
    removeAll(list);
    std::free(list->items);
    delete list;
  }

  // --- access ---

  static uint64_t getCount(Handle list) { return list ? list->count : 0; }

  static T getValue(Handle list, uint64_t index) {
    // With no element to return, the type's value for missing JSON stands in. In either case the
    // caller gets no reference.
    if (!list || list->count == 0) return Element::makeFromJson(nullptr);
    return list->items[position(list, index)];
  }

  // Points into the list's own block, so it becomes invalid once an edit makes the block grow or
  // the list is destroyed.
  static T *getData(Handle list) { return list && list->count ? list->items : nullptr; }

  // The callback returns false to stop. The count is read again at each step, so elements appended
  // during the walk are visited too.
  static void forEach(Handle list, const std::function<bool(T)> &callback) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; ++i)
      if (!callback(list->items[i])) break;
  }

  // --- editing ---

  static void setValue(Handle list, T value, uint64_t index, bool expand) {
    if (!list) return;
    uint64_t p = index == 0 ? 1 : index;
    if (expand && p > list->count) {
      if (!reserve(list, p)) return;
      // Fills the gap before the new element: storing at 5 in a list of 2 zeroes two elements and
      // makes the count 5. These are released later without having been retained, so a counted
      // type's release must accept a zero value.
      std::memset(static_cast<void *>(list->items + list->count), 0, (p - 1 - list->count) * sizeof(T));
      list->items[p - 1] = value;
      list->count = p;
      retain(value);
      return;
    }
    // Without expand, an index past the end replaces the last element; an empty list has none to
    // replace.
    if (list->count == 0) return;
    T &slot = list->items[position(list, index)];
    T old = slot;
    retain(value);  // before the release, so storing the element already there is safe
    slot = value;
    release(old);
  }

  static void insertValue(Handle list, T value, uint64_t index) {
    if (!list) return;
    // With 3 elements, index 4 appends, while index 3 inserts before the third.
    if (index > list->count) return appendValue(list, value);
    if (!reserve(list, list->count + 1)) return;
    uint64_t at = index == 0 ? 0 : index - 1;
    // Source and destination overlap, which memmove allows and memcpy doesn't.
    std::memmove(static_cast<void *>(list->items + at + 1), list->items + at, (list->count - at) * sizeof(T));
    list->items[at] = value;
    ++list->count;
    retain(value);
  }

  static void appendValue(Handle list, T value) {
    // If growth fails, the value is neither stored nor retained, so its count stays balanced.
    if (!list || !reserve(list, list->count + 1)) return;
    list->items[list->count++] = value;
    retain(value);
  }

  static void prependValue(Handle list, T value) {
    if (!list) return;
    insertValue(list, value, 1);
  }

  static void exchangeValues(Handle list, uint64_t a, uint64_t b) {
    if (!list || list->count == 0) return;
    // Both elements stay in the list, so no reference changes. Indexes out of range are pulled to
    // the nearest end.
    std::swap(list->items[position(list, a)], list->items[position(list, b)]);
  }

  static void shuffle(Handle list, PimReal amount) {
    if (!list || list->count == 0) return;
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    PimReal clamped = !(amount > 0) ? 0 : amount > 1 ? 1 : amount;
    PimReal limit = static_cast<PimReal>(list->count) * clamped;
    uint64_t n = list->count;
    for (uint64_t k = 0; static_cast<PimReal>(k) < limit; ++k) {
      // Each step draws from the places not yet settled, k to n - 1, so earlier picks stay put. An
      // amount of 0.25 on 10 elements gives a limit of 2.5, so the first three places are drawn.
      auto j = static_cast<uint64_t>(PimInteger_random(static_cast<PimInteger>(k), static_cast<PimInteger>(n - 1)));
      std::swap(list->items[k], list->items[j]);
    }
  }

  static void reverse(Handle list) {
    if (!list || list->count == 0) return;
    // The empty case has to return earlier, because count - 1 would wrap to a huge index.
    for (uint64_t i = 0, j = list->count - 1; i < j; ++i, --j) std::swap(list->items[i], list->items[j]);
  }

  static Handle subset(Handle list, PimInteger start, PimInteger length, Origin origin) {
    if (!list || list->count == 0 || length <= 0) return nullptr;
    auto n = static_cast<PimInteger>(list->count > uint64_t(INT64_MAX) ? INT64_MAX : list->count);
    PimInteger first = start > 1 ? start : 1;
    // start + length - 1, saturated: a huge length means "to the end".
    PimInteger last;
    // The length counts from the start as given, even when that lies before the list: start -1 and
    // length 4 end at position 2, so the result is the first two elements.
    if (__builtin_add_overflow(start, length - 1, &last)) last = std::numeric_limits<PimInteger>::max();
    if (last > n) last = n;
    if (first > last) return nullptr;
    return copyRange(list, static_cast<uint64_t>(first - 1), static_cast<uint64_t>(last - first + 1), origin);
  }

  static void removeFirstValue(Handle list) { removeValue(list, 1); }

  static void removeLastValue(Handle list) {
    if (!list || list->count == 0) return;
    // The count drops before the release, so the list no longer includes the element while it is
    // being let go.
    release(list->items[--list->count]);
  }

  static void removeAll(Handle list) {
    if (!list) return;
    while (list->count) removeLastValue(list);
  }

  static void removeValue(Handle list, uint64_t index) {
    // Unlike a lookup, removal doesn't pull the index into range: 0 or a position past the end
    // removes nothing.
    if (!list || index == 0 || index > list->count) return;
    // Saved because the move overwrites its slot; the release waits until the list is consistent
    // again.
    T removed = list->items[index - 1];
    std::memmove(static_cast<void *>(list->items + index - 1), list->items + index,
                 (list->count - index) * sizeof(T));
    --list->count;
    release(removed);
  }

  // --- serial forms ---

  static Handle makeFromJson(json_object *json, Origin origin) {
    if (!json) return nullptr;
    Handle list = create(origin);
    // A value that isn't an array gives an empty list, whereas missing JSON gives null.
    if (!json_object_is_type(json, json_type_array)) return list;
    std::size_t entries = json_object_array_length(json);
    // Saves repeated growth. The result can be ignored because each append makes room for itself.
    reserve(list, entries);
    for (std::size_t i = 0; i < entries; ++i)
      appendValue(list, Element::makeFromJson(json_object_array_get_idx(json, i)));
    return list;
  }

  static json_object *getJson(Handle list) {
    if (!list) return nullptr;
    // The number is only a starting capacity, so capping it to fit an int loses no elements.
    json_object *array = json_object_new_array_ext(static_cast<int>(std::min<uint64_t>(list->count, INT32_MAX)));
    for (uint64_t i = 0; i < list->count; ++i) json_object_array_add(array, Element::getJson(list->items[i]));
    return array;
  }

  static Handle makeFromString(const char *text, Origin origin) {
    return pim::type::fromString(text, [&](json_object *json) { return makeFromJson(json, origin); });
  }

  static char *getString(Handle list) { return pim::type::toString(getJson(list)); }

  static char *getSummary(Handle list) {
    uint64_t n = getCount(list);
    if (n == 0) return strdup("Empty list");
    std::string text = "List containing " + std::to_string(n) + (n == 1 ? " item" : " items") + ": <ul>";
    // Listing stops at 20 items or once their texts pass 400 bytes. The size is tested after an
    // item is added, so texts of 300, 200 and 10 bytes show the first two in full and then an
    // ellipsis.
    constexpr uint64_t maximumItems = 20;
    constexpr std::size_t maximumBytes = 400;
    std::size_t total = 0;
    uint64_t written = 0;
    do {
      char *summary = Element::getSummary(list->items[written]);
      std::string_view item = summary ? summary : "";
      // Empty or all-space text gets a non-breaking space, so that its entry still has visible
      // height.
      bool blank = item.find_first_not_of(' ') == std::string_view::npos;
      text += blank ? "<li>&nbsp;</li>" : "<li>" + std::string(item) + "</li>";
      total += item.size();
      // The item is a view into this text, so it can't be freed before the item's last use.
      std::free(summary);
      ++written;
    } while (written < n && written < maximumItems && total <= maximumBytes);
    if (written < n) text += "<li>\u2026</li>";
    text += "</ul>";
    return strdup(text.c_str());
  }

  // --- comparison and ordering (ordered element types only) ---

  // Heapsort: every index it touches is bounded by the count, whatever the comparator answers,
  // so element orders that aren't strict weak orders (NaN, invalid texts) can't lead it astray.
  static void sort(Handle list) {
    if (!list || list->count < 2) return;
    T *items = list->items;
    uint64_t n = list->count;
    // Builds the heap from the last parent back to the top; with 5 elements it starts at offset 1.
    // Testing before decrementing keeps the unsigned index from wrapping.
    for (uint64_t root = n / 2; root-- > 0;) siftDown(items, root, n);
    for (uint64_t end = n; end-- > 1;) {
      // Puts the largest remaining element in its final place, then repairs the shorter heap in
      // front of it. Equal elements may change their relative order.
      std::swap(items[0], items[end]);
      siftDown(items, 0, end);
    }
  }

  static Handle removeDuplicates(Handle list, Origin origin) {
    if (!list || list->count == 0) return nullptr;
    Handle unique = create(origin);
    for (uint64_t i = 0; i < list->count; ++i) {
      bool seen = false;
      // Compares with each element kept so far, so the first of equal elements survives: 3, 1, 3,
      // 2 becomes 3, 1, 2. The time grows with the square of the count when most elements differ.
      for (uint64_t k = 0; k < unique->count && !seen; ++k) seen = Element::areEqual(list->items[i], unique->items[k]);
      if (!seen && reserve(unique, unique->count + 1)) unique->items[unique->count++] = list->items[i];
    }
    if constexpr (Element::counted)
      for (uint64_t k = 0; k < unique->count; ++k) Element::retain(unique->items[k]);
    return unique;
  }

  static bool areEqual(Handle a, Handle b) {
    // The same handle is equal to itself even if its elements wouldn't be. Two missing lists are
    // equal, but a missing and an empty one aren't.
    if (a == b) return true;
    if (!a || !b || a->count != b->count) return false;
    for (uint64_t i = 0; i < a->count; ++i)
      if (!Element::areEqual(a->items[i], b->items[i])) return false;
    return true;
  }

  static bool isLessThan(Handle a, Handle b) {
    // A missing list sorts before one that exists, even an empty one.
    if (!a || !b) return !a && b;
    // Length decides first, so [9] comes before [1, 2]. Only lists of equal length are compared
    // element by element.
    if (a->count != b->count) return a->count < b->count;
    for (uint64_t i = 0; i < a->count; ++i) {
      if (Element::isLessThan(a->items[i], b->items[i])) return true;
      if (Element::isLessThan(b->items[i], a->items[i])) return false;
    }
    return false;
  }

 private:
  static void retain(T value) {
    // For uncounted types this compiles to nothing.
    if constexpr (Element::counted) Element::retain(value);
  }
  static void release(T value) {
    if constexpr (Element::counted) Element::release(value);
  }

  // The lookup index rule: 0 means the first element, past the end means the last.
  static uint64_t position(Handle list, uint64_t index) {
    if (index == 0) return 0;
    // With 3 elements, 2 gives offset 1 and 7 gives offset 2. The list must not be empty, or the
    // subtraction wraps.
    return (index > list->count ? list->count : index) - 1;
  }

  // Makes room for `wanted` elements, growing geometrically. On failure the list is unchanged.
  static bool reserve(Handle list, uint64_t wanted) {
    if (wanted <= list->capacity) return true;
    // Starts at 8 and doubles: needing 20 goes 8, 16, 32. Where doubling would overflow, it takes
    // the wanted number itself.
    uint64_t capacity = list->capacity < 8 ? 8 : list->capacity;
    while (capacity < wanted) capacity = capacity > UINT64_MAX / 2 ? wanted : capacity * 2;
    // The division check keeps the byte size from overflowing. A failed realloc leaves the old
    // block valid, so the list's pointer is replaced only after success.
    void *items = capacity <= SIZE_MAX / sizeof(T) ? std::realloc(list->items, capacity * sizeof(T)) : nullptr;
    if (!items) {
      PIM_LOG("Error: Couldn't grow a list to %llu elements.", static_cast<unsigned long long>(wanted));
      return false;
    }
    list->items = static_cast<T *>(items);
    list->capacity = capacity;
    return true;
  }

  static Handle copyRange(Handle list, uint64_t first, uint64_t count, Origin origin) {
    Handle copy = create(origin);
    // Also keeps memcpy away from null blocks when there is nothing to copy.
    if (count == 0 || !reserve(copy, count)) return copy;
    std::memcpy(static_cast<void *>(copy->items), list->items + first, count * sizeof(T));
    copy->count = count;
    // The copied bytes are second holders of the same references, so each needs a retain of its
    // own.
    if constexpr (Element::counted)
      for (uint64_t i = 0; i < count; ++i) Element::retain(copy->items[i]);
    return copy;
  }

  // Expects both subtrees below root to be heaps already, and moves the root's element down until
  // no child is larger.
  static void siftDown(T *items, uint64_t root, uint64_t n) {
    for (;;) {
      // The children of offset i are 2i + 1 and 2i + 2, so those of offset 1 are 3 and 4.
      uint64_t child = 2 * root + 1;
      if (child >= n) return;
      // Picks the larger child, which keeps the order intact after the swap. The bound covers a
      // parent with only one child.
      if (child + 1 < n && Element::isLessThan(items[child], items[child + 1])) ++child;
      if (!Element::isLessThan(items[root], items[child])) return;
      std::swap(items[root], items[child]);
      root = child;
    }
  }
};

}  // namespace pim::list
