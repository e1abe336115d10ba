#pragma once
// An owner for one counted value: it holds one reference and lets go of it when it goes.
//
//   pim::Held<PimImage> image(PimImage_makeCopy(source, ...));   // retains: a new value starts unheld
//   if (!image) return;                                          // every way out releases it
//   pim::Held<PimImage> kept = image;                            // a copy retains again; a move costs nothing
//   record->image = image.take();                                // hands the reference to a field released by hand
//   auto owned = pim::Held<PimImage>::adopt(retained);           // takes over a reference already counted
//
// Values counted by the heap (pointers registered with PimRegister) need no more than their
// type. A value that keeps its reference in a field names its own pair:
//
//   pim::Held<PimFont, pim::CountedBy<PimFont_retain, PimFont_release>> font(PimFont_makeDefault());
//
// A holder converts to its value, so it is passed as one; a C function that takes variable
// arguments gets get(). Misuse (a pointer that isn't live) is logged at the line that made the
// holder, for its retains and its release alike. A holder is no lock: whoever shares one
// serialises its use.

#include <source_location>
#include <type_traits>
#include <utility>

#include "platform/base/PimHeap.h"

namespace pim {

// Counting through the heap, at the holder's source location.
struct HeapCounted {
  static void retain(const void *value, const std::source_location &at) {
    PimRetainF(value, at.file_name(), at.line(), at.function_name());
  }
  static void release(const void *value, const std::source_location &at) {
    PimReleaseF(value, at.file_name(), at.line(), at.function_name());
  }
};

// Counting through a type's own retain and release, which take the value by copy.
template <auto Retain, auto Release>
struct CountedBy {
  template <class T>
  static void retain(const T &value, const std::source_location &) {
    Retain(value);
  }
  template <class T>
  static void release(const T &value, const std::source_location &) {
    Release(value);
  }
};

template <class T, class Counted = HeapCounted>
class Held {
 public:
  using Value = T;

  // Holds nothing.
  Held() = default;

  // Holds the value: one retain now, one release when the holder goes.
  explicit Held(T value, std::source_location at = std::source_location::current()) : value_(value), at_(at) {
    Counted::retain(value_, at_);
  }

  // Holds a value whose reference the caller already counted and hands over here.
  static Held adopt(T value, std::source_location at = std::source_location::current()) {
    Held held;
    held.value_ = value;
    held.at_ = at;
    return held;
  }

  Held(const Held &other, std::source_location at = std::source_location::current())
      : value_(other.value_), at_(at) {
    Counted::retain(value_, at_);
  }
  Held(Held &&other) noexcept : value_(std::exchange(other.value_, T{})), at_(other.at_) {}

  // By value, so that a copy retains before the old value goes: assigning a holder to itself,
  // or to one holding the same value, never frees it in between.
  Held &operator=(Held other) noexcept {
    std::swap(value_, other.value_);
    std::swap(at_, other.at_);
    return *this;
  }

  ~Held() { releaseHeld(); }

  // Holds the value instead: retains it before letting go of the old one.
  void set(T value, std::source_location at = std::source_location::current()) { *this = Held(value, at); }

  // Lets go of the value now.
  void reset() {
    releaseHeld();
    value_ = T{};
  }

  // Hands the reference to the caller, who releases it later; the holder is left empty.
  [[nodiscard]] T take() { return std::exchange(value_, T{}); }

  T get() const { return value_; }
  operator T() const { return value_; }

  // The pointer itself, or for a value type the held copy's fields.
  auto operator->() const {
    if constexpr (std::is_pointer_v<T>)
      return value_;
    else
      return &value_;
  }

  friend bool operator==(const Held &held, T value)
    requires std::is_pointer_v<T>
  {
    return held.value_ == value;
  }

 private:
  void releaseHeld() {
    if constexpr (std::is_pointer_v<T>)
      if (!value_) return;
    Counted::release(value_, at_);
  }

  T value_{};
  std::source_location at_;
};

}  // namespace pim
