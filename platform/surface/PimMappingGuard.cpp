#include "platform/surface/PimMappingGuard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Recovery {
  sigjmp_buf jump;
  Recovery *outer;
};

// Initial-exec: the handler reads it, and a signal handler must not make the first access to
// dynamically allocated thread storage.
__attribute__((tls_model("initial-exec"))) thread_local Recovery *recovery = nullptr;

struct sigaction previousAction {};  // written once, before the handler is installed

void onBusError(int signal, siginfo_t *info, void *ucontext) {
  if (Recovery *point = recovery) {
    recovery = point->outer;
    siglongjmp(point->jump, 1);
  }
  // Not a guarded access: what would have happened without us.
  if (previousAction.sa_flags & SA_SIGINFO) {
    if (previousAction.sa_sigaction) previousAction.sa_sigaction(signal, info, ucontext);
    return;
  }
  if (previousAction.sa_handler == SIG_DFL || previousAction.sa_handler == SIG_IGN) {
    // Returning runs the faulting access again, now under the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    return;
  }
  previousAction.sa_handler(signal);
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
  });
}

struct Copy {
  void *destination;
  const void *source;
  std::size_t size;
};

}  // namespace

bool PimMappingGuard_run(void (*body)(void *context), void *context) {
  installHandler();
  Recovery point;
  point.outer = recovery;
  // The saved mask is restored on the jump, so SIGBUS isn't left blocked.
  if (sigsetjmp(point.jump, 1) != 0) return false;  // the handler has already popped the point
  recovery = &point;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  recovery = point.outer;
  return true;
}

bool PimMappingGuard_copy(void *destination, const void *source, std::size_t size) {
  Copy copy{destination, source, size};
  return PimMappingGuard_run(
      [](void *context) {
        auto *c = static_cast<Copy *>(context);
        std::memcpy(c->destination, c->source, c->size);
      },
      &copy);
}
