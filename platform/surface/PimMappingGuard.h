#pragma once
// Touching a shared mapping that another process may cut short. A file mapped MAP_SHARED that
// its owner (or any process of the same user) truncates faults with SIGBUS on the next access
// past its new end; inside a guard that fault ends the guarded call with false instead of the
// process.
//
//   if (!PimMappingGuard_copy(mapping + offset, pixels, size)) drop the frame;
//
// The body runs with a recovery point of the calling thread: a fault inside it jumps back out,
// so it must hold nothing that needs a destructor or a lock released. Guards nest on one thread.
// A SIGBUS outside any guard goes to the handler that was there before (or the default action).

#include <cstddef>

// Runs body(context); false when a SIGBUS cut it short.
bool PimMappingGuard_run(void (*body)(void *context), void *context);

// memcpy under a guard.
bool PimMappingGuard_copy(void *destination, const void *source, std::size_t size);
