// Files dropped on a graphics window by a small XDND source of the test's own, on its own X
// connection and thread, as a file manager would: the four drag trigger sets fire in order
// with normalised file URLs and positions in composition units.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/PimGraphicsWindow.h"
#include "node/pim.mouse/PimMouse.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"
#include "type/list/PimList_PimUrl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Drops and focus changes: on a display of this program's own.
pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay({});

// A drag source: owns XdndSelection, offers one type and serves it, and sends the messages of
// one drag to the target, waiting for the target's status after each position.
class DragSource {
 public:
  // When the source answers the target's request for its data: at once; only once the target's
  // main loop has run a block queued after the request came (a slow source); or never.
  enum class Answers { atOnce, afterTheMainLoopRan, never };

  DragSource(std::string type, std::string data, Answers answers = Answers::atOnce)
      : type_(std::move(type)), data_(std::move(data)), answers_(answers) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), window_, CurrentTime);
    XSync(display_, False);
  }
  ~DragSource() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // Enter, a position for each point (root coordinates), then a drop or a leave. Returns whether
  // each status accepted, and whether the drop finished accepted.
  struct Result {
    std::vector<bool> accepted;
    bool finished = false, dropAccepted = false;
    bool mainLoopRanWhileWaiting = false;  // after a request that wasn't answered at once
  };
  Result drag(unsigned long target, const std::vector<std::pair<int, int>> &points, bool drop) {
    Result result;
    send(target, "XdndEnter", {long(window_), 5L << 24, long(atom(type_.c_str())), 0, 0});
    for (auto [x, y] : points) {
      send(target, "XdndPosition", {long(window_), 0, long(x) << 16 | long(y), CurrentTime, long(atom("XdndActionCopy"))});
      XEvent status = waitFor("XdndStatus");
      result.accepted.push_back(status.xclient.data.l[1] & 1);
      // Read at the status that answered the request: the loop runs the block soon after in any case.
      if (mainLoopRan_) result.mainLoopRanWhileWaiting = std::exchange(mainLoopRan_, nullptr)->load();
    }
    if (!drop) {
      send(target, "XdndLeave", {long(window_), 0, 0, 0, 0});
      XSync(display_, False);
      return result;
    }
    send(target, "XdndDrop", {long(window_), 0, CurrentTime, 0, 0});
    XEvent finished = waitFor("XdndFinished");
    result.finished = finished.type == ClientMessage;
    result.dropAccepted = finished.xclient.data.l[1] & 1;
    return result;
  }

 private:
  Atom atom(const char *name) { return XInternAtom(display_, name, False); }

  void send(unsigned long target, const char *type, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[size_t(i)];
    XSendEvent(display_, target, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Serves selection requests until the message comes; an empty event after 10 s.
  XEvent waitFor(const char *type) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (held_ && mainLoopRan_ && mainLoopRan_->load()) {
        serve(*held_);
        held_.reset();
      }
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) request(event.xselectionrequest);
        if (event.type == ClientMessage && event.xclient.message_type == atom(type)) return event;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return XEvent{};
  }

  void request(const XSelectionRequestEvent &request) {
    if (answers_ == Answers::atOnce) {
      serve(request);
      return;
    }
    // Outlives this source: the block may run after the drag.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    mainLoopRan_ = ran;
    dispatch::async(dispatch::mainQueue(), [ran] { *ran = true; });
    if (answers_ == Answers::afterTheMainLoopRan) held_ = request;
  }

  void serve(const XSelectionRequestEvent &request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atom(type_.c_str())) {
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(data_.data()), int(data_.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  std::string type_, data_;
  Answers answers_;
  std::shared_ptr<std::atomic<bool>> mainLoopRan_;
  std::optional<XSelectionRequestEvent> held_;
  Display *display_ = nullptr;
  Window window_ = 0;
};

struct Report {
  char kind;
  PimPoint2d position;
  std::vector<std::string> urls;
};
std::mutex reportsMutex;
std::vector<Report> reports;
void note(char kind, PimDragEvent event) {
  Report report{kind, event.position, {}};
  for (uint64_t i = 1; i <= PimListGetCount_PimUrl(event.urls); ++i)
    report.urls.emplace_back(PimListGetValue_PimUrl(event.urls, i));
  std::lock_guard lock(reportsMutex);
  reports.push_back(report);
}
void onEntered(PimDragEvent e) { note('e', e); }
void onMoved(PimDragEvent e) { note('m', e); }
void onCompleted(PimDragEvent e) { note('c', e); }
void onExited(PimDragEvent e) { note('x', e); }

std::vector<Report> reportsNow() {
  std::lock_guard lock(reportsMutex);
  return reports;
}

std::string url(const char *path) { return PimUrl_normalize(PimText_make(path), 0); }

class PimGraphicsWindowDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    {
      std::lock_guard lock(reportsMutex);
      reports.clear();
    }
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.draw = [](void *) -> PimIoSurface { return nullptr; };
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(pim::test::showUntilMapped(window, x));
    XCloseDisplay(x);
  }
  void TearDown() override {
    if (window) {
      window->close();
      PimRelease(window);
    }
  }

  // Runs the drag on its own thread while this one serves the main loop.
  DragSource::Result drag(const std::string &type, const std::string &data, std::vector<std::pair<int, int>> points,
                          bool drop, DragSource::Answers answers = DragSource::Answers::atOnce) {
    DragSource::Result result;
    pim::test::offMainThread([&] {
      DragSource source(type, data, answers);
      result = source.drag(window->xWindow(), points, drop);
    });
    return result;
  }

  PimPoint2d at(double windowX, double windowY) {
    return PimMouse_convertWindowToPimCoordinates(window, nullptr, windowX, windowY);
  }

  PimGraphicsWindow *window = nullptr;
};

bool near(PimPoint2d a, PimPoint2d b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f; }

const char *twoFiles = "file:///tmp/first%20file.txt\r\n# a comment\r\nfile://localhost/tmp/second.png\r\n";

TEST_F(PimGraphicsWindowDragTest, DroppingTwoFilesFiresEnteredMovedAndCompleted) {
  PimWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
  DragSource::Result result = drag("text/uri-list", twoFiles, {{100, 100}, {512, 384}}, true);
  EXPECT_EQ(result.accepted, (std::vector<bool>{true, true}));
  EXPECT_TRUE(result.finished);
  EXPECT_TRUE(result.dropAccepted);
  std::vector<Report> got = reportsNow();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, 'e');
  EXPECT_EQ(got[1].kind, 'm');
  EXPECT_EQ(got[2].kind, 'c');
  EXPECT_TRUE(near(got[0].position, at(100, 768 - 100)));
  EXPECT_TRUE(near(got[1].position, at(512, 768 - 384)));
  EXPECT_TRUE(near(got[2].position, at(512, 768 - 384)));
  for (const Report &r : got) EXPECT_EQ(r.urls, (std::vector<std::string>{url("/tmp/first file.txt"), url("/tmp/second.png")}));
}

TEST_F(PimGraphicsWindowDragTest, LeavingFiresExited) {
  PimWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
  drag("text/uri-list", twoFiles, {{200, 200}}, false);
  ASSERT_TRUE(pim::test::serveMainLoopUntil([] { return reportsNow().size() == 2; }));
  EXPECT_EQ(reportsNow()[0].kind, 'e');
  EXPECT_EQ(reportsNow()[1].kind, 'x');
}

TEST_F(PimGraphicsWindowDragTest, TextAndUnlistenedDragsAreRefused) {
  PimWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
  DragSource::Result text = drag("text/plain", "hello", {{100, 100}}, true);
  EXPECT_EQ(text.accepted, std::vector<bool>{false});
  EXPECT_FALSE(text.dropAccepted);
  // Only other machines' files and no local one: nothing to report either.
  DragSource::Result remote = drag("text/uri-list", "file://elsewhere/tmp/x\r\nhttp://example.org/\r\n", {{100, 100}}, true);
  EXPECT_EQ(remote.accepted, std::vector<bool>{false});
  EXPECT_TRUE(reportsNow().empty());

  PimWindowReference_removeDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
  DragSource::Result unlistened = drag("text/uri-list", twoFiles, {{100, 100}}, true);
  EXPECT_EQ(unlistened.accepted, std::vector<bool>{false});
  EXPECT_FALSE(unlistened.dropAccepted);
  EXPECT_TRUE(reportsNow().empty());
}

// The window waits for a source's files without stalling its loop: a slow source's files still
// come, and one that never answers is refused after a while, with the loop served all along.
TEST_F(PimGraphicsWindowDragTest, ASourceThatIsSlowOrSilentDoesNotStallTheLoop) {
  PimWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
  struct Case {
    DragSource::Answers answers;
    bool accepted;
  };
  for (Case c : {Case{DragSource::Answers::afterTheMainLoopRan, true}, Case{DragSource::Answers::never, false}}) {
    SCOPED_TRACE(c.accepted ? "slow source" : "silent source");
    {
      std::lock_guard lock(reportsMutex);
      reports.clear();
    }
    DragSource::Result result = drag("text/uri-list", twoFiles, {{100, 100}, {512, 384}}, true, c.answers);
    EXPECT_TRUE(result.mainLoopRanWhileWaiting) << "the loop waited for the source";
    EXPECT_EQ(result.accepted, (std::vector<bool>{c.accepted, c.accepted}));
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.dropAccepted, c.accepted);
    std::vector<Report> got = reportsNow();
    ASSERT_EQ(got.size(), c.accepted ? 3u : 0u);
    if (c.accepted)
      EXPECT_EQ(got[2].urls, (std::vector<std::string>{url("/tmp/first file.txt"), url("/tmp/second.png")}));
  }
}

}  // namespace
