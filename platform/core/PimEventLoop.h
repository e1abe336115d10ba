#pragma once
// The main thread's event loop: main-queue blocks, descriptor sources, termination signals and
// GLib's default main context (so GTK runs here too).
//
//   while (!stopped()) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
//   int source = PimEventLoop_addDescriptorSource(xFd, [] { return XPending(d) > 0; }, serveX);
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT don't end the process: the handler only writes to a pipe,
// and the loop then calls the termination handler (the runtime state's stop) on the main thread.
// SIGUSR1 and SIGUSR2 are ignored.

#include <functional>

enum PimEventLoopMode {
  PimEventLoop_WaitIndefinitely = 0,  // wait until something is ready, then serve it
  PimEventLoop_RunOnce = 1,           // serve what is ready now, never wait
};

extern "C" {

// Serves one round of main-thread events: the ready sources of GLib's default main context, the
// queued main-queue blocks, a pending termination signal and each ready descriptor source. Call
// it on the main thread only; a block it runs may call it again (a modal loop).
void PimEventLoop_processEvent(int mode);

// Installs the handlers of the termination signals and ignores SIGUSR1 and SIGUSR2; later calls
// do nothing.
void PimEventLoop_installSignalHandlers(void);

// There is nothing like App Nap to turn off here.
void PimEventLoop_disableAppNap(void);

// Our queues take no attributes: callers pass this on unchanged.
void *PimEventLoop_getDispatchInteractiveAttribute(void);
}

// GLib's main context is no longer served (GTK's X connection is gone: its source would be
// ready for ever and spin the loop). From any thread.
void PimEventLoop_stopServingGlib();

// Ends the program as SIGTERM does (a window's close button, for one): the termination handler
// runs on the main thread. `status` is the exit status the program then ends with (the highest
// asked for wins). From any thread.
void PimEventLoop_requestTermination(int status = 0);

// The exit status asked for by PimEventLoop_requestTermination, 0 when none.
int PimEventLoop_exitStatus();

// Whether a termination signal or request has been served: modal sessions end, as nobody may be
// there to answer them. From any thread.
bool PimEventLoop_isTerminating();

// Called on the main thread for each termination signal; an empty function ignores them.
void PimEventLoop_setTerminationHandler(std::function<void()> handler);

// A descriptor the loop waits on. `hasPending` (optional) reports input the source has already
// read and buffered, so that the loop doesn't sleep on it; `serve` runs on the main thread when
// the descriptor is readable or input is pending. Returns an id for removal.
int PimEventLoop_addDescriptorSource(int descriptor, std::function<bool()> hasPending, std::function<void()> serve);
void PimEventLoop_removeDescriptorSource(int id);
