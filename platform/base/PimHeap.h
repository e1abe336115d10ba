#pragma once
// The runtime core's heap: reference counts for values that ports and holders share.
//
//   PimText t = ...; PimRegister(t, free);   // count 0, nobody holds it yet
//   PimRetain(t); ... PimRelease(t);          // the release that reaches 0 frees it

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using PimDeallocator = void (*)(void *);

extern "C" {

// Starts counting a new value at 0. Returns 1, or 0 (logged) for a null pointer or a
// pointer already registered.
int PimRegisterF(const void *heapPointer, PimDeallocator deallocate, const char *file, unsigned int line,
                 const char *function, const char *variable);

// Registers a value that is never freed: retains and releases of it are accepted and ignored.
int PimRegisterSingletonF(const void *heapPointer, const char *file, unsigned int line, const char *function,
                          const char *variable);

// Null is ignored. A pointer that isn't a live registered value is logged as an error at the
// caller's location, and nothing else happens.
void PimRetainF(const void *heapPointer, const char *file, unsigned int line, const char *function);

// The release that reaches 0 unregisters the value and calls its deallocator outside any lock.
void PimReleaseF(const void *heapPointer, const char *file, unsigned int line, const char *function);
}

#define PimRegister(pointer, deallocate) PimRegisterF((pointer), (deallocate), __FILE__, __LINE__, __func__, #pointer)
#define PimRegisterSingleton(pointer) PimRegisterSingletonF((pointer), __FILE__, __LINE__, __func__, #pointer)
#define PimRetain(pointer) PimRetainF((pointer), __FILE__, __LINE__, __func__)
#define PimRelease(pointer) PimReleaseF((pointer), __FILE__, __LINE__, __func__)

// Whether the pointer names a live registered value (singletons included); when a deallocator
// is given, also that the value was registered with it, so that a pointer read from outside can
// be checked for its kind before use.
bool PimHeap_isLive(const void *heapPointer, PimDeallocator kind = nullptr);

// Retains the value only if it is still live, in one step: a value whose last release has begun
// is never revived. False for null and for any pointer that isn't live.
bool PimHeap_retainIfLive(const void *heapPointer);

// The reference count of a live registered value, or -1 for any other pointer.
int64_t PimHeap_getReferenceCount(const void *heapPointer);

// The number of live registered values, singletons excepted.
std::size_t PimHeap_getLiveCount();

struct PimHeapSiteCount {
  std::string site;  // "file:line variable" of the registration
  std::size_t count;
};

// The live registered values (singletons excepted) counted by where they were registered,
// most first. Walks every value: for diagnostics, not for the event path. With PIM_HEAP_REPORT
// set to a number of seconds, the live count and the top sites are logged at that interval.
std::vector<PimHeapSiteCount> PimHeap_getLiveCountsBySite();
