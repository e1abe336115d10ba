#pragma once
// A display link: a thread that calls back once per refresh of a display, paced on
// CLOCK_MONOTONIC at the display's nominal rate (60 Hz when that is unknown).
//
//   auto link = pim::display::DisplayLink::make(pim::display::mainDisplayPeriod(), onRefresh);
//   link->start();  ...  link.reset();   // stops and joins the thread
//
// The callback gets the refresh's video time: nanoseconds on CLOCK_MONOTONIC of the moment the
// refresh was due. A refresh that is missed (a slow callback) is skipped, not made up.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace pim::display {

// A refresh period: timeValue / timeScale seconds.
struct Period {
  int64_t timeValue = 1;
  int32_t timeScale = 60;
};

// The primary output's nominal period; 1/60 s without a display or a known mode.
Period mainDisplayPeriod();

class DisplayLink {
 public:
  using Callback = std::function<void(int64_t videoTime)>;
  static constexpr int32_t videoTimeScale = 1000000000;

  static std::unique_ptr<DisplayLink> make(Period period, Callback callback);
  ~DisplayLink();  // stop(), then joins the thread (detaches it when called on the thread itself)
  DisplayLink(const DisplayLink &) = delete;
  DisplayLink &operator=(const DisplayLink &) = delete;

  Period period() const { return period_; }

  // Starts the thread; the first callback comes at once. False when the thread can't be made.
  bool start();
  // The callback isn't called again once the current one has returned. Any thread may ask.
  void stop();
  bool isLinkThread() const;

 private:
  DisplayLink(Period period, Callback callback);
  void run();

  const Period period_;
  const Callback callback_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::thread::id> linkThread_{};  // set by the thread itself, before any callback
  std::thread thread_;
};

}  // namespace pim::display
