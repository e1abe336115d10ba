#pragma once
// The full-screen state of one graphics window: which mode it is in, its requests to the window
// manager under way, and what the window was like before, so that leaving puts it back.
//
//   auto fullScreen = PimFullScreen::make(host);   // main thread; the host outlives it
//   fullScreen->set(true, std::nullopt);           // kiosk at once, or the system mode in its turn
//   fullScreen->windowManagerReported(true);       // the window's _NET_WM_STATE changed
//
// Two modes. The system mode is the window manager's full-screen state: one request at a time in
// the whole process, each ended by the window manager's answer or given up after a time limit.
// A request asks for the state wanted when its turn comes, so requests that overtake each other
// still leave the window as it was last asked to be. The kiosk mode is a borderless window
// covering its screen, done at once. Everything runs on the main thread unless noted.
//
//   Windowed --set(true), system--> Entering --answer--> SystemFullScreen
//   SystemFullScreen --set(false)--> Leaving --answer--> Windowed
//   Windowed --set(true), kiosk--> KioskFullScreen --set(false)--> Windowed
//
// A request given up ends in the state the window manager has. The window manager's own changes
// (the user's key binding) move between Windowed and SystemFullScreen directly while none of
// ours is under way; a kiosk window stays one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "library/PimGraphicsRect.h"
#include "platform/display/PimDisplay.h"

class PimFullScreen : public std::enable_shared_from_this<PimFullScreen> {
 public:
  enum class State {
    Windowed,
    Entering,          // the system mode is wanted; requests of ours are still under way
    SystemFullScreen,  // the window manager has the window full screen
    KioskFullScreen,   // borderless, covering its screen
    Leaving,           // the system mode was left; requests of ours are still under way
  };

  // What the machine does to its window.
  class Host {
   public:
    virtual ~Host() = default;
    virtual bool isOpen() const = 0;                  // false once the X window is gone
    virtual PimGraphicsRect contentRect() const = 0;  // points, root coordinates
    virtual std::optional<pim::display::Output> currentScreen() const = 0;
    virtual float scale() const = 0;  // pixels per point
    virtual bool resizable() const = 0;
    virtual void setResizable(bool resizable) = 0;              // with the size hints applied
    virtual void moveContent(double x, double y) = 0;           // points; known to the window at once
    virtual void setFrame(const PimGraphicsRect &content) = 0;  // points; known to the window at once
    virtual void setBorderless(bool borderless) = 0;
    virtual bool windowManagerSupportsFullScreen() const = 0;
    virtual void requestSystemFullScreen(bool fullScreen, uint64_t outputId) = 0;
    virtual void transitionFinished() = 0;  // the window's size is the composition's again
    virtual void stateChanged() = 0;        // what isFullScreen answers may have changed
  };

  // Where the machine waits. The process's one (Scheduler::process()) runs on the dispatch layer;
  // tests run the steps by hand.
  class Scheduler {
   public:
    virtual ~Scheduler() = default;
    // Calls turnCame on the main thread once the process's one system transition is this
    // request's; the turn is held until releaseTurn.
    virtual void waitForTurn(std::function<void()> turnCame) = 0;
    virtual void releaseTurn() = 0;
    virtual void later(std::function<void()> block) = 0;           // on the main thread
    virtual void afterTimeLimit(std::function<void()> block) = 0;  // on the main thread
    // Runs the block on the main thread and returns after it ran; any thread.
    virtual void runOnMainThread(const std::function<void()> &block) = 0;
    static Scheduler &process();
  };

  static std::shared_ptr<PimFullScreen> make(Host &host, Scheduler &scheduler = Scheduler::process());
  ~PimFullScreen();  // gives back a turn it holds
  PimFullScreen(const PimFullScreen &) = delete;
  PimFullScreen &operator=(const PimFullScreen &) = delete;

  State state() const { return state_; }  // any thread
  // Any thread: in, or entering, either mode.
  bool isFullScreen() const;
  // Any thread: in, or entering, the system mode.
  bool isInSystemMode() const;
  // A request of ours holds the turn and waits for the window manager.
  bool isTransitioning() const { return holdsTurn_; }
  // The window manager's full-screen state as it last reported it.
  bool isWindowManagerFullScreen() const { return windowManagerFullScreen_; }
  // A transition of ours is under way: the window's size changes are not the user's.
  bool isResizingWindow() const;

  // Enters full screen (on the screen, if given, else the window's own) or leaves it; nothing
  // when the window already is as wanted. The mode is decided at each entering.
  void set(bool fullScreen, std::optional<pim::display::Output> screen);
  // Full screen moves to another screen: it leaves, and enters again there once it has left.
  void moveToScreen(std::optional<pim::display::Output> screen);
  // The window manager's full-screen state changed.
  void windowManagerReported(bool fullScreen);

  // The window as it was before full screen, given back on leaving the kiosk mode; size and
  // position given while full screen go here.
  PimGraphicsRect contentRectWhenWindowed() const { return windowed_; }
  void setWindowedPosition(double x, double y);
  void setWindowedSize(double width, double height);
  bool resizableWhenWindowed() const { return resizableWhenWindowed_; }

  // Process-wide. Which mode requests take: the system's when the window manager supports it,
  // unless set here (tests); std::nullopt returns to that.
  static void setSystemMode(std::optional<bool> system);
  // How long the window manager may take to answer; then the transition is given up.
  static void setTransitionTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds transitionTimeout();
  // The application's presentation options as kiosk mode wants them (PimApp_getPresentationOptions).
  static void setPresentation(bool fullScreen);

 private:
  PimFullScreen(Host &host, Scheduler &scheduler) : host_(host), scheduler_(scheduler) {}
  bool systemMode() const;
  bool hasRequestsUnderWay() const { return holdsTurn_ || requestsWaiting_ > 0; }
  void startTransition();
  void turnCame();
  void endTransition(bool failed);
  void settle();  // Entering and Leaving end once nothing of ours is under way
  void finish();

  Host &host_;
  Scheduler &scheduler_;
  std::atomic<State> state_{State::Windowed};
  bool holdsTurn_ = false;
  int requestsWaiting_ = 0;               // ours, queued for the turn
  bool windowManagerFullScreen_ = false;  // as the window manager last reported it
  uint64_t generation_ = 0;               // tells a stale time limit from the running one
  PimGraphicsRect windowed_;
  bool resizableWhenWindowed_ = true;
  std::optional<pim::display::Output> pendingScreen_;  // to enter on once the leaving is done
};
