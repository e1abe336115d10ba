/*
 * Moves one window between windowed, system full-screen and kiosk states, acting on it through
 * Host and waiting through Scheduler. A system change queues for the process-wide turn, asks the
 * window manager when the turn comes, and ends on its report or at the time limit; ending gives
 * the turn back and settles the state. A kiosk change is done within the call that asks for it.
 * Both paths close with finish, which also starts a postponed move to another screen.
 */
#include "library/PimFullScreen.h"

#include <cmath>
#include <semaphore>
#include <utility>

#include "platform/app/PimApp.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

namespace {

// Shared by all windows; atomic, so the values can be read and set on different threads.
struct Settings {
  std::atomic<int> systemModeOverride{-1};  // -1: ask the window manager
  std::atomic<int64_t> transitionTimeoutMs{5000};
};

Settings &settings() {
  static Settings s;
  return s;
}

// The turn is a semaphore of count 1, taken off the main thread: the transition holding it ends
// there.
class ProcessScheduler final : public PimFullScreen::Scheduler {
 public:
  // By the time turnCame is posted the turn is already taken, so whoever receives it must see that
  // releaseTurn is called, even if there is nothing left to do.
  void waitForTurn(std::function<void()> turnCame) override {
    dispatch::async(dispatch::globalQueue(), [this, turnCame = std::move(turnCame)] {
      {
        dispatch::ScopedBlocking blocking;
        turn_.acquire();
      }
      dispatch::async(dispatch::mainQueue(), turnCame);
    });
  }
  void releaseTurn() override { turn_.release(); }
  void later(std::function<void()> block) override { dispatch::async(dispatch::mainQueue(), std::move(block)); }
  void afterTimeLimit(std::function<void()> block) override {
    // The limit is read when the wait is armed; changing it later doesn't affect a wait already
    // running.
    dispatch::asyncAfter(dispatch::mainQueue(), PimFullScreen::transitionTimeout(), std::move(block));
  }
  void runOnMainThread(const std::function<void()> &block) override { PimApp_executeOnMainThread(block); }

 private:
  std::counting_semaphore<> turn_{1};
};

}  // namespace

PimFullScreen::Scheduler &PimFullScreen::Scheduler::process() {
  static ProcessScheduler scheduler;
  return scheduler;
}

std::shared_ptr<PimFullScreen> PimFullScreen::make(Host &host, Scheduler &scheduler) {
  // The object must be owned by a shared_ptr, since weak_from_this is used for the callbacks; the
  // private constructor rules out make_shared.
  return std::shared_ptr<PimFullScreen>(new PimFullScreen(host, scheduler));
}

PimFullScreen::~PimFullScreen() {
  // A transition that can no longer end would hold the other windows' transitions for good.
  if (holdsTurn_) scheduler_.releaseTurn();
}

bool PimFullScreen::isInSystemMode() const {
  // One read of the atomic, so both comparisons see the same state even if the main thread changes
  // it meanwhile.
  State state = state_;
  return state == State::Entering || state == State::SystemFullScreen;
}

bool PimFullScreen::isFullScreen() const {
  if (isInSystemMode()) return true;
  bool kiosk = false;
  // Only the kiosk answer needs the main thread; a caller elsewhere waits here until the block has
  // run.
  scheduler_.runOnMainThread([&] { kiosk = state_ == State::KioskFullScreen; });
  return kiosk;
}

bool PimFullScreen::isResizingWindow() const {
  State state = state_;
  return state == State::Entering || state == State::Leaving;
}

void PimFullScreen::setWindowedPosition(double x, double y) {
  windowed_.x = x;
  windowed_.y = y;
}

void PimFullScreen::setWindowedSize(double width, double height) {
  windowed_.width = width;
  windowed_.height = height;
}

void PimFullScreen::setSystemMode(std::optional<bool> system) {
  // No value is stored as -1, false as 0 (kiosk) and true as 1 (system).
  settings().systemModeOverride = system ? int(*system) : -1;
}

void PimFullScreen::setTransitionTimeout(std::chrono::milliseconds timeout) {
  settings().transitionTimeoutMs = timeout.count();
}

std::chrono::milliseconds PimFullScreen::transitionTimeout() {
  return std::chrono::milliseconds(settings().transitionTimeoutMs.load());
}

void PimFullScreen::setPresentation(bool fullScreen) { PimApp_setPresentationOptions(fullScreen ? 10 : 0); }

bool PimFullScreen::systemMode() const {
  int forced = settings().systemModeOverride;
  return forced >= 0 ? forced == 1 : host_.windowManagerSupportsFullScreen();
}

void PimFullScreen::set(bool fullScreen, std::optional<pim::display::Output> screen) {
  // Leaving counts as not full screen, so entering can be asked for again before the leaving has
  // ended.
  if (fullScreen == isFullScreen()) return;
  if (fullScreen) {
    // Taken before the window is moved to another screen, so leaving the kiosk mode returns it to
    // where it was.
    windowed_ = host_.contentRect();
    resizableWhenWindowed_ = host_.resizable();
    std::optional<pim::display::Output> current = host_.currentScreen();
    if (screen && (!current || current->id != screen->id)) {
      PimGraphicsRect content = host_.contentRect();
      float scale = host_.scale();
      // Centres the content on the screen, with pixels turned into points and fractions dropped.
      // For a screen at x 1920, 2560 wide, scale 2 and content 800 wide: 960 + 640 - 400 = 1200.
      host_.moveContent(std::trunc(screen->x / scale + screen->width / scale * 0.5 - content.width * 0.5),
                        std::trunc(screen->y / scale + screen->height / scale * 0.5 - content.height * 0.5));
    }
    if (systemMode()) {
      // Set before the request is queued, because turnCame reads the wanted mode from the state.
      state_ = State::Entering;
      host_.setResizable(true);  // the window manager may then give it the screen's size
      startTransition();
      host_.stateChanged();
      return;
    }
    setPresentation(true);
    state_ = State::KioskFullScreen;
    host_.setResizable(true);  // the host drops the size hints while in kiosk mode
    host_.setBorderless(true);
    // Without a given screen the window's own is covered; if that is unknown too, the frame is a
    // default rectangle.
    std::optional<pim::display::Output> on = screen ? screen : host_.currentScreen();
    float scale = host_.scale();
    host_.setFrame(on ? PimGraphicsRect{on->x / double(scale), on->y / double(scale), on->width / double(scale),
                                        on->height / double(scale)}
                      : PimGraphicsRect{});
    finish();
    return;
  }
  if (isInSystemMode()) {
    state_ = State::Leaving;
    startTransition();
    host_.stateChanged();
    return;
  }
  setPresentation(false);
  // System requests queued earlier may still be waiting; the state then stays Leaving until settle
  // finds none left.
  state_ = hasRequestsUnderWay() ? State::Leaving : State::Windowed;
  host_.setBorderless(false);
  // The windowed rectangle first: the size hints of a window that isn't resizable pin its size.
  host_.setFrame(windowed_);
  host_.setResizable(resizableWhenWindowed_);
  finish();
}

void PimFullScreen::moveToScreen(std::optional<pim::display::Output> screen) {
  set(false, std::nullopt);
  // With a system transition involved, the screen is kept for finish to pick up. Otherwise the
  // kiosk has already been left, and entering follows in the same call.
  if (isInSystemMode() || holdsTurn_ || systemMode())
    pendingScreen_ = std::move(screen);
  else
    set(true, std::move(screen));
}

void PimFullScreen::windowManagerReported(bool fullScreen) {
  // Recorded in every case, as turnCame compares the wanted state with it. While a turn is held, a
  // report that differs from the wanted state ends nothing.
  windowManagerFullScreen_ = fullScreen;
  if (!hasRequestsUnderWay()) {
    // The user asked the window manager. A kiosk window stays the kiosk's.
    if (state_ != State::KioskFullScreen) state_ = fullScreen ? State::SystemFullScreen : State::Windowed;
    host_.stateChanged();
  } else if (holdsTurn_ && fullScreen == isInSystemMode()) {
    // A change while one of ours waits for its turn is not the user's: ours decides.
    endTransition(false);
  }
}

// The turn is awaited off the main thread; the request is made on it.
void PimFullScreen::startTransition() {
  // Counted from now on, so that window manager reports and settle treat the request as under way
  // before its turn comes.
  ++requestsWaiting_;
  std::weak_ptr<PimFullScreen> weak = weak_from_this();
  // Captured separately so the turn can be given back even when the window object is gone; the
  // weak pointer keeps a queued request from prolonging its life.
  Scheduler *scheduler = &scheduler_;
  scheduler_.waitForTurn([weak, scheduler] {
    if (std::shared_ptr<PimFullScreen> self = weak.lock())
      self->turnCame();
    else
      scheduler->releaseTurn();
  });
}

void PimFullScreen::turnCame() {
  if (!host_.isOpen()) {
    scheduler_.releaseTurn();
    return;
  }
  --requestsWaiting_;
  holdsTurn_ = true;
  // Read now, not when the request was queued. After set(true) and set(false) in quick succession,
  // both turns want false, find the window manager already there, and end without asking it
  // anything.
  bool want = isInSystemMode();
  if (want == windowManagerFullScreen_) {
    endTransition(false);  // already so: nothing will be reported
    return;
  }
  // Marks this request for its time limit. If request 1 is answered, the count goes to 2 and the
  // next request takes 3, so the first limit, firing late, no longer matches.
  uint64_t generation = ++generation_;
  std::optional<pim::display::Output> screen = host_.currentScreen();
  host_.requestSystemFullScreen(want, screen ? screen->id : 0);
  if (!want) host_.setResizable(resizableWhenWindowed_);
  std::weak_ptr<PimFullScreen> weak = weak_from_this();
  scheduler_.afterTimeLimit([weak, generation] {
    std::shared_ptr<PimFullScreen> self = weak.lock();
    if (self && self->holdsTurn_ && generation == self->generation_) self->endTransition(true);
  });
}

// Ends the held turn, whether answered, unnecessary or given up. After a failure the state is
// turned towards what the window manager last reported, so a request still waiting finds nothing
// to change.
void PimFullScreen::endTransition(bool failed) {
  ++generation_;
  if (failed) {
    PIM_LOG("Error: Couldn't %s full screen: the window manager didn't answer.", isInSystemMode() ? "enter" : "leave");
    // The window stays as the window manager has it.
    if (state_ != State::KioskFullScreen) state_ = windowManagerFullScreen_ ? State::Entering : State::Leaving;
    if (!windowManagerFullScreen_) host_.setResizable(resizableWhenWindowed_);
  }
  // Cleared before settle, which would otherwise still see a request under way and leave the state
  // unfinished.
  holdsTurn_ = false;
  scheduler_.releaseTurn();
  settle();
  finish();
}

// While further requests wait, Entering and Leaving stay as they are; the last one to end settles
// them. A kiosk state is left untouched.
void PimFullScreen::settle() {
  if (hasRequestsUnderWay()) return;
  if (state_ == State::Entering) state_ = State::SystemFullScreen;
  if (state_ == State::Leaving) state_ = State::Windowed;
}

void PimFullScreen::finish() {
  host_.transitionFinished();
  if (!pendingScreen_) return;
  std::weak_ptr<PimFullScreen> weak = weak_from_this();
  // Entering is put off to a later main-thread step, so it doesn't start inside the transition
  // that is just ending.
  scheduler_.later([weak] {
    std::shared_ptr<PimFullScreen> self = weak.lock();
    if (!self || !self->pendingScreen_) return;
    // Emptied as it is taken: if several finishes posted this block, only the first one enters.
    std::optional<pim::display::Output> screen = std::exchange(self->pendingScreen_, std::nullopt);
    self->set(true, std::move(screen));
  });
}
