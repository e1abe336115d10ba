/*
 * Calls a function at a steady rate from a thread of its own, sleeping until absolute times on the
 * monotonic clock so that the callback's running time doesn't add to the interval. make() replaces
 * a period that isn't positive, start() launches run(), and stop() raises an atomic flag that the
 * loop reads between callbacks.
 */
#include "platform/display/PimDisplayLink.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/display/PimDisplay.h"

namespace pim::display {
namespace {

int64_t monotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * DisplayLink::videoTimeScale + now.tv_nsec;
}

void sleepUntil(int64_t time) {
  timespec until{time_t(time / DisplayLink::videoTimeScale), long(time % DisplayLink::videoTimeScale)};
  // The deadline is absolute, so resuming after a signal doesn't lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

Period mainDisplayPeriod() {
  OutputList list = getOutputs();
  if (list.ok && !list.outputs.empty()) {
    const Output &main = list.outputs.front();
    if (refreshRate(main) > 0) return Period{main.refreshTimeValue, main.refreshTimeScale};
  }
  return Period{};
}

std::unique_ptr<DisplayLink> DisplayLink::make(Period period, Callback callback) {
  if (period.timeValue <= 0 || period.timeScale <= 0) period = Period{};
  return std::unique_ptr<DisplayLink>(new DisplayLink(period, std::move(callback)));
}

DisplayLink::DisplayLink(Period period, Callback callback) : period_(period), callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() {
  stop();
  if (!thread_.joinable()) return;
  if (isLinkThread())
    thread_.detach();
  else
    thread_.join();
}

bool DisplayLink::start() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

void DisplayLink::stop() { stopRequested_.store(true); }

bool DisplayLink::isLinkThread() const { return linkThread_.load() == std::this_thread::get_id(); }

void DisplayLink::run() {
  linkThread_.store(std::this_thread::get_id());
  pthread_setname_np(pthread_self(), "PimDisplayLink");
  // 1/60 s becomes 1 * 1000000000 / 60 = 16666666 ns. The minimum of 1 keeps the division by
  // period below from dividing by zero.
  const int64_t period = std::max<int64_t>(1, period_.timeValue * videoTimeScale / period_.timeScale);
  int64_t refresh = monotonicNow();
  while (!stopRequested_.load()) {
    if (callback_) callback_(refresh);
    refresh += period;
    int64_t now = monotonicNow();
    // Skips to the first due time after now, still in step with the earlier ones: with period 10,
    // refresh 100 and now 125, it adds 20 + 10 and gives 130.
    if (refresh < now) refresh += (now - refresh) / period * period + period;
    sleepUntil(refresh);
  }
}

}  // namespace pim::display
