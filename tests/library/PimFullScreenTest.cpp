// The full-screen state machine on its own: a recording window and a scheduler whose turns,
// time limits and queued blocks the test runs by hand.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "library/PimFullScreen.h"
#include "platform/app/PimApp.h"
#include "tests/support/PimLogCapture.h"

namespace {

using State = PimFullScreen::State;
using pim::display::Output;

// Lets a failed comparison print the state's name instead of a number.
const char *name(State state) {
  switch (state) {
    case State::Windowed:
      return "Windowed";
    case State::Entering:
      return "Entering";
    case State::SystemFullScreen:
      return "SystemFullScreen";
    case State::KioskFullScreen:
      return "KioskFullScreen";
    case State::Leaving:
      return "Leaving";
  }
  return "?";
}

// A screen of 1280 by 800 pixels whose left edge is at x. The host's rectangles are in points, at
// two pixels each.
Output output(uint64_t id, int32_t x) {
  Output o;
  o.id = id;
  o.x = x;
  o.width = 1280;
  o.height = 800;
  return o;
}

// A window that does at once what it is told, except for going full screen through the window
// manager: that is only written down, and the answer comes from the test.
class FakeHost final : public PimFullScreen::Host {
 public:
  bool isOpen() const override { return open; }
  PimGraphicsRect contentRect() const override { return content; }
  // The left edge in pixels decides: 100 points are 200 pixels, on the first screen; 640 points
  // are 1280, on the second.
  std::optional<Output> currentScreen() const override { return content.x * scale() < 1280 ? first : second; }
  float scale() const override { return 2; }
  bool resizable() const override { return isResizable; }
  void setResizable(bool resizable) override { isResizable = resizable; }
  void moveContent(double x, double y) override {
    content.x = x;
    content.y = y;
  }
  void setFrame(const PimGraphicsRect &frame) override { content = frame; }
  void setBorderless(bool borderless) override { isBorderless = borderless; }
  bool windowManagerSupportsFullScreen() const override { return true; }
  void requestSystemFullScreen(bool fullScreen, uint64_t outputId) override {
    // Requests are joined by spaces in the order made, such as "fs+@1 fs-@1" for entering and then
    // leaving on output 1.
    requests +=
        std::string(requests.empty() ? "" : " ") + (fullScreen ? "fs+" : "fs-") + "@" + std::to_string(outputId);
  }
  void transitionFinished() override { ++finished; }
  void stateChanged() override { ++changes; }

  Output first = output(1, 0), second = output(2, 1280);
  bool open = true;
  PimGraphicsRect content{100, 50, 320, 240};
  bool isResizable = false, isBorderless = false;
  std::string requests;
  int finished = 0, changes = 0;
};

// Holds every callback until the test releases it, so that each order of turns, answers and time
// limits can be played without threads or clocks.
class ManualScheduler final : public PimFullScreen::Scheduler {
 public:
  void waitForTurn(std::function<void()> turnCame) override { waiting.push_back(std::move(turnCame)); }
  void releaseTurn() override {
    // Catches a machine that gives back a turn twice, or one it was never granted.
    EXPECT_TRUE(held) << "a turn given back that wasn't taken";
    held = false;
  }
  void later(std::function<void()> block) override { blocks.push_back(std::move(block)); }
  void afterTimeLimit(std::function<void()> block) override { timers.push_back(std::move(block)); }
  void runOnMainThread(const std::function<void()> &block) override { block(); }

  // The next waiting request takes the turn, if it is free.
  bool grant() {
    if (held || waiting.empty()) return false;
    // Taken before the callback runs, because the callback may give the turn back at once, as it
    // does for a closed window. Set afterwards, it would leave the turn held for good.
    held = true;
    std::function<void()> turnCame = std::move(waiting.front());
    waiting.pop_front();
    turnCame();
    return true;
  }
  static void run(std::vector<std::function<void()>> &queued) {
    // Emptied first: a block queued by one of these waits for the next run instead of changing the
    // vector being walked.
    std::vector<std::function<void()>> now = std::move(queued);
    queued.clear();
    for (auto &block : now) block();
  }

  std::deque<std::function<void()>> waiting;
  std::vector<std::function<void()>> timers, blocks;
  bool held = false;
};

class PimFullScreenTest : public testing::Test {
 protected:
  // The mode is shared by the whole process and would otherwise carry over into other tests.
  void TearDown() override { PimFullScreen::setSystemMode(std::nullopt); }

  // Runs the steps: on, off, move (to the second screen), turn, wm+, wm-, timeout, later.
  void run(PimFullScreen &machine, const std::string &steps) {
    std::istringstream in(steps);
    for (std::string step; in >> step;) {
      if (step == "on")
        machine.set(true, std::nullopt);
      else if (step == "off")
        machine.set(false, std::nullopt);
      else if (step == "move")
        machine.moveToScreen(host.second);
      else if (step == "turn")
        EXPECT_TRUE(scheduler.grant()) << steps;
      else if (step == "wm+")
        machine.windowManagerReported(true);
      else if (step == "wm-")
        machine.windowManagerReported(false);
      else if (step == "timeout")
        ManualScheduler::run(scheduler.timers);
      else if (step == "later")
        ManualScheduler::run(scheduler.blocks);
      else
        ADD_FAILURE() << "no step " << step;
    }
  }

  FakeHost host;
  ManualScheduler scheduler;
};

// Each case plays its steps on a new machine and compares the end state. In "on turn wm+ off on
// turn turn" the first answer ends one transition. The two later turns both find the window full
// screen as wanted, so each finishes without asking: three finished, one request.
TEST_F(PimFullScreenTest, TransitionsFollowTheRequestsAndTheWindowManagersAnswers) {
  struct Case {
    bool system;
    const char *steps;
    State state;
    const char *requests;  // to the window manager, with the output
    int finished;          // transitions that gave the window back to the composition
    bool held;             // the process's turn
  } cases[] = {
      {false, "on", State::KioskFullScreen, "", 1, false},
      {false, "on off", State::Windowed, "", 2, false},
      {false, "on wm+", State::KioskFullScreen, "", 1, false},  // the user's key binding
      {false, "on move", State::KioskFullScreen, "", 3, false},
      {true, "on", State::Entering, "", 0, false},
      {true, "on turn", State::Entering, "fs+@1", 0, true},
      {true, "on turn wm-", State::Entering, "fs+@1", 0, true},  // not the answer
      {true, "on turn wm+", State::SystemFullScreen, "fs+@1", 1, false},
      {true, "on turn wm+ off", State::Leaving, "fs+@1", 1, false},
      {true, "on turn wm+ off turn wm-", State::Windowed, "fs+@1 fs-@1", 2, false},
      // Overtaken requests ask for what is wanted when their turn comes.
      {true, "on off turn turn", State::Windowed, "", 2, false},
      {true, "on turn wm+ off on turn turn", State::SystemFullScreen, "fs+@1", 3, false},
      {true, "on off on turn", State::Entering, "fs+@1", 0, true},
      // Unanswered requests are given up; a time limit that comes after the answer does nothing.
      {true, "on turn timeout", State::Windowed, "fs+@1", 1, false},
      {true, "on turn wm+ off turn timeout", State::SystemFullScreen, "fs+@1 fs-@1", 2, false},
      {true, "on turn wm+ timeout", State::SystemFullScreen, "fs+@1", 1, false},
      // The user's own changes through the window manager.
      {true, "wm+", State::SystemFullScreen, "", 0, false},
      {true, "wm+ wm-", State::Windowed, "", 0, false},
      {true, "wm+ off turn wm-", State::Windowed, "fs-@1", 1, false},
      // The window manager goes full screen before our turn: the turn finds it so, asks nothing.
      {true, "on wm+", State::Entering, "", 0, false},
      {true, "on wm+ turn", State::SystemFullScreen, "", 1, false},
      // Another screen: leave, and enter again there once left.
      {true, "on turn wm+ move turn wm-", State::Windowed, "fs+@1 fs-@1", 2, false},
      {true, "on turn wm+ move turn wm- later turn wm+", State::SystemFullScreen, "fs+@1 fs-@1 fs+@2", 3, false},
  };
  for (const Case &c : cases) {
    host = FakeHost{};
    // A case may end with work still queued, such as the waiting turn after a lone "on". Left
    // there, it would be granted in the next case in place of that case's own.
    scheduler.waiting.clear();
    scheduler.timers.clear();
    scheduler.blocks.clear();
    scheduler.held = false;
    PimFullScreen::setSystemMode(c.system);
    std::shared_ptr<PimFullScreen> machine = PimFullScreen::make(host, scheduler);
    std::string what = std::string(c.system ? "system: " : "kiosk: ") + c.steps;
    {
      PimLogCapture log;
      run(*machine, c.steps);
    }
    State state = machine->state();
    EXPECT_STREQ(name(state), name(c.state)) << what;
    EXPECT_EQ(host.requests, c.requests) << what;
    EXPECT_EQ(host.finished, c.finished) << what;
    EXPECT_EQ(scheduler.held, c.held) << what;
    // Waiting for a turn isn't yet a transition: after a lone "on" the state is Entering, but this
    // is still false.
    EXPECT_EQ(machine->isTransitioning(), c.held) << what;
    // What is wanted counts here: Entering is already full screen, Leaving no longer is.
    EXPECT_EQ(machine->isFullScreen(),
              state == State::Entering || state == State::SystemFullScreen || state == State::KioskFullScreen)
        << what;
    EXPECT_EQ(machine->isInSystemMode(), state == State::Entering || state == State::SystemFullScreen) << what;
    EXPECT_EQ(machine->isResizingWindow(), state == State::Entering || state == State::Leaving) << what;
    EXPECT_EQ(host.isBorderless, state == State::KioskFullScreen) << what;
  }
}

TEST_F(PimFullScreenTest, KioskCoversTheScreenAndLeavingGivesTheWindowBack) {
  PimFullScreen::setSystemMode(false);
  std::shared_ptr<PimFullScreen> machine = PimFullScreen::make(host, scheduler);
  PimGraphicsRect windowed = host.content;
  machine->set(true, std::nullopt);
  // 1280 by 800 pixels at a scale of 2.
  EXPECT_EQ(host.content, (PimGraphicsRect{0, 0, 640, 400}));  // the screen, in points
  EXPECT_TRUE(host.isResizable);
  EXPECT_EQ(PimApp_getPresentationOptions(), 10u);
  // Must not change the window now; it replaces the size to return to, while the position stays
  // that from before entering.
  machine->setWindowedSize(200, 100);  // given while full screen
  machine->set(false, std::nullopt);
  EXPECT_EQ(host.content, (PimGraphicsRect{windowed.x, windowed.y, 200, 100}));
  EXPECT_FALSE(host.isResizable);
  EXPECT_EQ(PimApp_getPresentationOptions(), 0u);
  machine->set(true, host.second);
  // The second screen starts at pixel 1280, which is 640 points.
  EXPECT_EQ(host.content, (PimGraphicsRect{640, 0, 640, 400}));
}

TEST_F(PimFullScreenTest, OneSystemTransitionAtATimeInTheProcess) {
  PimFullScreen::setSystemMode(true);
  FakeHost otherHost;
  std::shared_ptr<PimFullScreen> a = PimFullScreen::make(host, scheduler),
                                 b = PimFullScreen::make(otherHost, scheduler);
  a->set(true, std::nullopt);
  b->set(true, std::nullopt);
  ASSERT_TRUE(scheduler.grant());
  // Both machines share the scheduler, and the turn is held until the window manager answers the
  // first.
  EXPECT_FALSE(scheduler.grant()) << "b went while a's transition ran";
  EXPECT_EQ(otherHost.requests, "");
  a->windowManagerReported(true);
  ASSERT_TRUE(scheduler.grant());
  EXPECT_EQ(otherHost.requests, "fs+@1");
}

TEST_F(PimFullScreenTest, AMachineThatGoesGivesItsTurnBack) {
  PimFullScreen::setSystemMode(true);
  std::shared_ptr<PimFullScreen> machine = PimFullScreen::make(host, scheduler);
  machine->set(true, std::nullopt);
  ASSERT_TRUE(scheduler.grant());
  machine->set(false, std::nullopt);  // waits behind its own transition
  machine.reset();
  EXPECT_FALSE(scheduler.held);
  // The time limit was set when the turn came and outlives the machine, so its block must cope
  // with the machine being gone.
  ManualScheduler::run(scheduler.timers);  // its time limit finds it gone
  ASSERT_TRUE(scheduler.grant());          // so does its second turn, which it gives back
  EXPECT_FALSE(scheduler.held);

  // A closed window's turn is given back at once.
  machine = PimFullScreen::make(host, scheduler);
  machine->set(true, std::nullopt);
  // Closed while the request is still waiting, so the machine learns of it only when its turn
  // comes.
  host.open = false;
  ASSERT_TRUE(scheduler.grant());
  EXPECT_FALSE(scheduler.held);
  // Still just the first machine's request: nothing is asked for a closed window.
  EXPECT_EQ(host.requests, "fs+@1");
}

TEST_F(PimFullScreenTest, AnUnansweredTransitionSaysSoAndStaysAsTheWindowManagerHasIt) {
  PimFullScreen::setSystemMode(true);
  std::shared_ptr<PimFullScreen> machine = PimFullScreen::make(host, scheduler);
  PimLogCapture log;
  run(*machine, "on turn timeout");
  EXPECT_TRUE(log.contains("Error: Couldn't enter full screen: the window manager didn't answer."));
  EXPECT_FALSE(host.isResizable);  // as it was windowed
  // Cleared so that the next message can only come from leaving.
  log.clear();
  // Full screen is entered here by the window manager's own report, which needs no turn; only
  // "off" has to wait for one.
  run(*machine, "wm+ off turn timeout");
  EXPECT_TRUE(log.contains("Error: Couldn't leave full screen: the window manager didn't answer."));
  EXPECT_EQ(machine->state(), State::SystemFullScreen);
}

}  // namespace
