/*
 * Keeps reference counts outside the values themselves, in hash tables keyed by address and split
 * over shards with a mutex each. Registering inserts an entry at count 0, retains and releases
 * look it up and move the count under the shard's lock, and the release that takes it from 1 to 0
 * erases the entry before the deallocator runs. A separate atomic total leaves out singletons and
 * is read without locking a shard. An optional reporting thread walks the shards to log where live
 * values were registered.
 */
#include "platform/base/PimHeap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "platform/base/PimLog.h"

namespace {

// The three strings are kept as pointers, not copied, so they must outlive the entry. The
// registering macros pass literals and __func__, which do.
struct Entry {
  // 0 means registered but held by nobody; singletons stay at 0.
  int64_t count = 0;
  PimDeallocator deallocate = nullptr;
  bool singleton = false;
  const char *file = nullptr;
  unsigned int line = 0;
  const char *function = nullptr;
  const char *variable = nullptr;
};

// Where the library doesn't tell the cache line size (libstdc++ tells only GCC), 64 bytes fits x86-64.
#ifdef __cpp_lib_hardware_interference_size
constexpr std::size_t cacheLine = std::hardware_destructive_interference_size;
#else
constexpr std::size_t cacheLine = 64;
#endif

// Values are spread over shards by address, so threads counting different values rarely meet.
struct alignas(cacheLine) Shard {
  std::mutex mutex;
  std::unordered_map<const void *, Entry> entries;
};

// Must stay a power of two, and its exponent must match the 7 bits that shardFor keeps.
constexpr std::size_t shardCount = 128;

struct Heap {
  std::array<Shard, shardCount> shards;
  // Relaxed order is enough, as no other data is published through this number.
  std::atomic<std::size_t> liveCount{0};

  Shard &shardFor(const void *pointer) {
    // Heap blocks are 16-byte aligned: drop the low bits, then mix.
    auto key = reinterpret_cast<std::uintptr_t>(pointer) >> 4;
    // Multiplying carries the low bits upwards, so the top 7 bits make a well-spread index from 0
    // to 127. Neighbouring blocks part: address 0x10 gives key 1 and shard 79, address 0x20 gives
    // key 2 and shard 30.
    key *= 0x9E3779B97F4A7C15ull;
    return shards[key >> (64 - 7)];
  }
};
static_assert(shardCount == 1u << 7);

// Logs the live count now and then, when PIM_HEAP_REPORT asks for it; stops before the log goes.
class Reporter {
 public:
  explicit Reporter(double seconds) : interval_(std::chrono::duration<double>(seconds)) {
    // Logging here first makes the log outlive this object at exit.
    PIM_LOG("Heap: reporting live values every %g s.", seconds);
    // Started last, once every member that run() uses has been built.
    thread_ = std::thread([this] { run(); });
  }
  ~Reporter() {
    {
      // Setting the flag under the mutex keeps the wake-up from falling between run()'s check of
      // it and its going to sleep, where it would be lost.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // A timeout yields false and leads to a report; a stop yields true and ends the loop at once,
    // without waiting out the interval.
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
      // Unlocked while reporting, so that the destructor can set the flag meanwhile; its join
      // still waits for the report to end.
      lock.unlock();
      report();
      lock.lock();
    }
  }

  static void report() {
    auto sites = PimHeap_getLiveCountsBySite();
    std::size_t total = 0;
    // Summed from the same walk as the top sites, so the two figures in the line agree.
    for (const auto &s : sites) total += s.count;
    std::string top;
    for (std::size_t i = 0; i < sites.size() && i < 5; ++i)
      top += (i ? ", " : "") + sites[i].site + " (" + std::to_string(sites[i].count) + ")";
    PIM_LOG("Heap: %zu live values; most from %s", total, top.empty() ? "nowhere" : top.c_str());
  }

  std::chrono::duration<double> interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

double reportInterval() {
  const char *value = std::getenv("PIM_HEAP_REPORT");
  if (!value || !*value) return 0;
  char *end = nullptr;
  double seconds = std::strtod(value, &end);
  // Text after the number, a NaN, and values outside the range all turn reporting off: "5" gives
  // 5, "5s" gives 0.
  return *end == '\0' && seconds > 0 && seconds < 1e6 ? seconds : 0;
}

Heap &heap() {
  // Never destroyed: deallocators may run from other static destructors at exit.
  static Heap *instance = new Heap;
  static const double interval = reportInterval();
  // Constructed only when an interval is set; its destructor joins the thread at exit, while the
  // heap it reads still exists.
  if (interval > 0) static Reporter reporter(interval);
  return *instance;
}

int add(const void *pointer, Entry entry) {
  if (!pointer) {
    PimLog(entry.file, entry.line, entry.function, "Error: Couldn't register a null pointer ('%s').",
           entry.variable ? entry.variable : "");
    return 0;
  }
  Heap &h = heap();
  Shard &shard = h.shardFor(pointer);
  bool singleton = entry.singleton;
  {
    std::lock_guard lock(shard.mutex);
    // An existing entry is left untouched, so a second registration alters neither the count nor
    // the deallocator of the first.
    auto [it, inserted] = shard.entries.try_emplace(pointer, entry);
    if (!inserted) {
      const Entry &old = it->second;
      PimLog(entry.file, entry.line, entry.function,
             "Error: Pointer %p ('%s') is already registered (by %s:%u %s).", pointer,
             entry.variable ? entry.variable : "", old.file ? old.file : "?", old.line,
             old.function ? old.function : "?");
      return 0;
    }
  }
  if (!singleton) h.liveCount.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

}  // namespace

extern "C" int PimRegisterF(const void *heapPointer, PimDeallocator deallocate, const char *file, unsigned int line,
                            const char *function, const char *variable) {
  return add(heapPointer, Entry{0, deallocate, false, file, line, function, variable});
}

extern "C" int PimRegisterSingletonF(const void *heapPointer, const char *file, unsigned int line,
                                     const char *function, const char *variable) {
  return add(heapPointer, Entry{0, nullptr, true, file, line, function, variable});
}

extern "C" void PimRetainF(const void *heapPointer, const char *file, unsigned int line, const char *function) {
  if (!heapPointer) return;
  Shard &shard = heap().shardFor(heapPointer);
  {
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(heapPointer);
    if (it != shard.entries.end()) {
      // Counting under the same lock as the lookup keeps a concurrent last release from erasing
      // the entry in between.
      if (!it->second.singleton) ++it->second.count;
      return;
    }
  }
  PimLog(file, line, function, "Error: Retain of %p, which isn't a live registered value.", heapPointer);
}

// The outcome is decided under the shard's lock and acted on after it is dropped. With a count of
// 2, the first release leaves 1 (held) and the second reaches 0 (freed).
extern "C" void PimReleaseF(const void *heapPointer, const char *file, unsigned int line, const char *function) {
  if (!heapPointer) return;
  Heap &h = heap();
  Shard &shard = h.shardFor(heapPointer);
  enum class Outcome { held, notLive, unretained, freed } outcome;
  // A copy, because the map's own entry may be gone by the time the deallocator or the log needs
  // its fields.
  Entry entry;
  {
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(heapPointer);
    if (it == shard.entries.end()) {
      outcome = Outcome::notLive;
    } else if (it->second.singleton) {
      outcome = Outcome::held;
    } else if (it->second.count <= 0) {
      outcome = Outcome::unretained;
      entry = it->second;
    } else if (--it->second.count > 0) {
      outcome = Outcome::held;
    } else {
      outcome = Outcome::freed;
      entry = it->second;
      // Erased before the memory is freed: once it is, the allocator may hand out the same
      // address, and registering the new value would collide with a leftover entry.
      shard.entries.erase(it);
    }
  }
  switch (outcome) {
    case Outcome::held:
      break;
    case Outcome::notLive:
      PimLog(file, line, function, "Error: Release of %p, which isn't a live registered value.", heapPointer);
      break;
    case Outcome::unretained:
      // Nobody holds it, yet somebody may be about to retain it: leave it alone.
      PimLog(file, line, function, "Error: Release of %p ('%s', registered by %s:%u %s), which nobody retained.",
             heapPointer, entry.variable ? entry.variable : "", entry.file ? entry.file : "?", entry.line,
             entry.function ? entry.function : "?");
      break;
    case Outcome::freed:
      h.liveCount.fetch_sub(1, std::memory_order_relaxed);
      // With no lock held, a deallocator may release further values, even ones in this same shard,
      // without deadlock. A null deallocator means the value is only unregistered.
      if (entry.deallocate) entry.deallocate(const_cast<void *>(heapPointer));
      break;
  }
}

// Either this retain gets the lock first and the other holder's release leaves at least 1, or that
// release has already erased the entry and this returns false.
bool PimHeap_retainIfLive(const void *heapPointer) {
  if (!heapPointer) return false;
  Shard &shard = heap().shardFor(heapPointer);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(heapPointer);
  if (it == shard.entries.end()) return false;
  if (!it->second.singleton) ++it->second.count;
  return true;
}

// The answer holds only while the lock does, so the caller needs a reference of its own to rely on
// it afterwards. Singletons are registered without a deallocator and so never match a given kind.
bool PimHeap_isLive(const void *heapPointer, PimDeallocator kind) {
  if (!heapPointer) return false;
  Shard &shard = heap().shardFor(heapPointer);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(heapPointer);
  if (it == shard.entries.end()) return false;
  return !kind || it->second.deallocate == kind;
}

int64_t PimHeap_getReferenceCount(const void *heapPointer) {
  if (!heapPointer) return -1;
  Shard &shard = heap().shardFor(heapPointer);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(heapPointer);
  // 0 is a valid answer: a singleton, or a value nobody has retained yet.
  return it == shard.entries.end() ? -1 : it->second.count;
}

std::size_t PimHeap_getLiveCount() { return heap().liveCount.load(std::memory_order_relaxed); }

std::vector<PimHeapSiteCount> PimHeap_getLiveCountsBySite() {
  std::map<std::string, std::size_t> bySite;
  // Shards are locked one after another, so values that come or go during the walk may or may not
  // be counted.
  for (Shard &shard : heap().shards) {
    std::lock_guard lock(shard.mutex);
    for (const auto &[pointer, entry] : shard.entries) {
      if (entry.singleton) continue;
      const char *file = entry.file ? entry.file : "?";
      if (const char *slash = std::strrchr(file, '/')) file = slash + 1;
      ++bySite[std::string(file) + ":" + std::to_string(entry.line) + " " + (entry.variable ? entry.variable : "")];
    }
  }
  std::vector<PimHeapSiteCount> sites;
  sites.reserve(bySite.size());
  for (auto &[site, count] : bySite) sites.push_back({site, count});
  // The map delivers sites in text order, and the stable sort keeps that order among equal counts.
  std::stable_sort(sites.begin(), sites.end(), [](const auto &a, const auto &b) { return a.count > b.count; });
  return sites;
}
