/*
 * Runs a display link whose thread calls the triggers at each refresh with the seconds since the
 * first one. Stopping is a handshake: the disabling thread sets a flag, the link's thread sees it
 * at its next refresh, stops the link and signals a semaphore, and only then is the link
 * destroyed. Link and semaphore are new for each enabling, while the record and its start time
 * live on, so the seconds continue.
 */
#include "library/PimDisplayRefresh.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/display/PimDisplayLink.h"

const char *PimDisplayRefresh__moduleDetails = "{ \"title\" : \"PimDisplayRefresh\", \"dependencies\" : [ ] }";

struct PimDisplayRefresh_struct {
  PimDisplayRefresh_RequestedFrame requestedFrame = nullptr;
  PimDisplayRefresh_RequestedFrameWithContext requestedFrameWithContext = nullptr;
  void *context = nullptr;
  // Read and written on the link's thread only; links of one source never overlap.
  bool firstRequest = true;
  // Video time of the first refresh, in units of videoTimeScale per second.
  int64_t startTime = 0;
  std::unique_ptr<pim::display::DisplayLink> displayLink;
  // Atomic because the disabling thread sets it while the link's thread polls it.
  std::atomic<bool> stopRequested{false};
  std::unique_ptr<dispatch::Semaphore> stopped;  // signalled by the link's thread once it has stopped
};

namespace {

void destroy(void *pointer) {
  auto *refresh = static_cast<PimDisplayRefresh_struct *>(pointer);
  if (refresh->displayLink && refresh->displayLink->isLinkThread()) {
    // Freeing it here would pull the record from under the running link: keep it.
    PIM_LOG("Error: A display refresh was released by its own trigger while enabled; it is kept.");
    refresh->stopRequested.store(true);
    return;
  }
  // Waits for the link's thread first, because its callback holds a plain pointer to this record.
  PimDisplayRefresh_disableTriggers(refresh);
  delete refresh;
}

// On the link's thread, once per refresh.
void onRefresh(PimDisplayRefresh refresh, int64_t videoTime) {
  if (refresh->firstRequest) {
    refresh->startTime = videoTime;
    refresh->firstRequest = false;
  }
  // Tested before the triggers, so none fires once the request is seen. The signal comes last: it
  // lets the waiting thread go on to drop the link.
  if (refresh->stopRequested.load()) {
    refresh->displayLink->stop();
    refresh->stopped->signal();
    return;
  }
  // The difference becomes a double before the division, so fractions survive: half a
  // videoTimeScale after the start gives 0.5.
  double t = double(videoTime - refresh->startTime) / pim::display::DisplayLink::videoTimeScale;
  if (refresh->requestedFrame) refresh->requestedFrame(t);
  if (refresh->requestedFrameWithContext) refresh->requestedFrameWithContext(refresh->context, t);
}

// The period lasts timeValue/timeScale seconds, so the rate is the inverse: 60000 and 1001 give
// about 59.94 Hz.
void logTiming(const pim::display::Period &period) {
  PIM_LOG("Refresh: %g Hz (%d/%lld)", double(period.timeScale) / double(period.timeValue), period.timeScale,
          static_cast<long long>(period.timeValue));
  PIM_LOG("Latency: unknown");  // a paced thread has no output latency to report
}

}  // namespace

PimDisplayRefresh PimDisplayRefresh_make(void *context) {
  auto *refresh = new PimDisplayRefresh_struct;
  refresh->context = context;
  PimRegisterF(refresh, destroy, __FILE__, __LINE__, __func__, "displayRefresh");
  return refresh;
}

void PimDisplayRefresh_enableTriggers(PimDisplayRefresh displayRefresh, PimDisplayRefresh_RequestedFrame requestedFrame,
                                      PimDisplayRefresh_RequestedFrameWithContext requestedFrameWithContext) {
  if (!displayRefresh) return;
  if (displayRefresh->displayLink && displayRefresh->displayLink->isLinkThread()) {
    PIM_LOG("Error: A display refresh can't be enabled again from its own trigger.");
    return;
  }
  // The old thread must be gone before the plain trigger fields below are rewritten.
  if (displayRefresh->displayLink) PimDisplayRefresh_disableTriggers(displayRefresh);
  displayRefresh->requestedFrame = requestedFrame;
  displayRefresh->requestedFrameWithContext = requestedFrameWithContext;
  // Left set from the last disabling, the flag would end the new link at its first refresh.
  displayRefresh->stopRequested.store(false);
  displayRefresh->stopped = std::make_unique<dispatch::Semaphore>(0);
  auto link = pim::display::DisplayLink::make(pim::display::mainDisplayPeriod(), [displayRefresh](int64_t videoTime) {
    onRefresh(displayRefresh, videoTime);
  });
  if (PimIsDebugEnabled()) logTiming(link->period());
  // Stored before the start, because the callback reaches the link through this field.
  displayRefresh->displayLink = std::move(link);
  if (!displayRefresh->displayLink->start()) {
    PIM_LOG("Failed to create CVDisplayLink.");
    // Without a running thread nobody would signal the semaphore; an empty link makes a later
    // disabling return at once.
    displayRefresh->displayLink.reset();
  }
}

void PimDisplayRefresh_disableTriggers(PimDisplayRefresh displayRefresh) {
  if (!displayRefresh || !displayRefresh->displayLink) return;
  displayRefresh->stopRequested.store(true);
  // Only this thread can signal, so waiting here would never end. The link stays in place, and a
  // later call from another thread completes the handshake.
  if (displayRefresh->displayLink->isLinkThread()) {
    PIM_LOG("Error: A display refresh can't wait for its own link to stop; it stops after this refresh.");
    return;
  }
  displayRefresh->stopped->wait();
  displayRefresh->displayLink.reset();  // joins the thread, which has returned from its last callback
}
