// Files dragged onto a graphics window, reported through its four drag trigger sets in
// composition units of its view; and the window reference's input queries.
#include <cstring>

#include "library/PimGraphicsWindow.h"
#include "library/PimMouseCoordinates.h"
#include "library/PimScreenCommon.h"
#include "platform/base/PimHeap.h"
#include "platform/display/PimDisplayInput.h"
#include "type/PimText.h"
#include "type/list/PimList_PimUrl.h"

namespace {

// In initDrag 0 refuses the drag and any other value accepts it, since the handler there only
// compares with dragOperationNone.
constexpr int dragOperationNone = 0, dragOperationGeneric = 4;

// The cast checks nothing: the reference has to be non-null and name a window that still exists,
// because the queries below dereference the result at once.
PimGraphicsWindow *live(PimWindowReference window) { return static_cast<PimGraphicsWindow *>(window); }

// Fires the set with the event; the URL list is held while the set's functions run.
bool fireWith(PimGraphicsWindow &window, const pim::display::DropEvent &sender,
              PimTriggerSet<PimDragEvent, void *> *set) {
  // False means that no function ran: the set was missing, or makeDragEvent had nothing to report.
  // In both cases no list was made yet, so there is nothing to release.
  PimDragEvent event;
  if (!set || !window.makeDragEvent(&event, sender)) return false;
  // The list arrives without a hold, so this pair also gives it back. A trigger function that
  // wants the URLs after it returns has to retain them itself.
  PimRetain(event.urls);
  set->fire(event);
  PimRelease(event.urls);
  return true;
}

}  // namespace

// The sets are made before the handler is registered, so an event finds them in place. The handler
// keeps a bare this: closeDrag has to run before the window object goes.
void PimGraphicsWindow::initDrag() {
  dragEntered_ = std::make_unique<DragTriggerSet>();
  dragMovedTo_ = std::make_unique<DragTriggerSet>();
  dragCompleted_ = std::make_unique<DragTriggerSet>();
  dragExited_ = std::make_unique<DragTriggerSet>();
  pim::display::enableFileDrops(xWindowId_, [this](const pim::display::DropEvent &sender) {
    switch (sender.kind) {
      case pim::display::DropEvent::Entered: return draggingEntered(sender) != dragOperationNone;
      case pim::display::DropEvent::Moved: return draggingUpdated(sender) != dragOperationNone;
      case pim::display::DropEvent::Completed: return performDragOperation(sender);
      case pim::display::DropEvent::Exited: draggingExited(sender); return false;
    }
    // Reached by a kind outside the four, which is refused.
    return false;
  });
}

// Stops the events but leaves the trigger sets alone, so callbacks can still be removed
// afterwards.
void PimGraphicsWindow::closeDrag() { pim::display::disableFileDrops(xWindowId_); }

// Needs initDrag first, as the sets are dereferenced unchecked. The four are added together
// because makeDragEvent judges by the entered set alone whether anyone listens.
void PimGraphicsWindow::addDragCallbacks(DragCallback entered, DragCallback movedTo, DragCallback completed,
                                         DragCallback exited) {
  dragEntered_->addTrigger(entered);
  dragMovedTo_->addTrigger(movedTo);
  dragCompleted_->addTrigger(completed);
  dragExited_->addTrigger(exited);
}

// Once the entered set is empty, makeDragEvent turns down events of all four kinds.
void PimGraphicsWindow::removeDragCallbacks(DragCallback entered, DragCallback movedTo, DragCallback completed,
                                            DragCallback exited) {
  dragEntered_->removeTrigger(entered);
  dragMovedTo_->removeTrigger(movedTo);
  dragCompleted_->removeTrigger(completed);
  dragExited_->removeTrigger(exited);
}

// Fills the event and returns true, or returns false and leaves it untouched. The URL list inside
// is unheld; fireWith takes the hold.
bool PimGraphicsWindow::makeDragEvent(PimDragEvent *event, const pim::display::DropEvent &sender) {
  if (!dragEntered_ || dragEntered_->size() == 0) return false;
  if (!sender.offersFiles || sender.paths.empty()) return false;
  PimList_PimUrl urls = PimListCreate_PimUrl();
  for (const std::string &path : sender.paths) {
    PimText text = PimText_make(path.c_str());
    // The text is held just while the URL is made from it.
    PimRetain(text);
    PimListAppendValue_PimUrl(urls, PimUrl_normalize(text, 0));
    PimRelease(text);
  }
  // A point that can't be converted doesn't lose the event: it is reported at (0, 0).
  std::optional<PimPoint2d> position = pim::mouse::windowToPim(this, nullptr, sender.windowX, sender.windowY);
  *event = PimDragEvent_make(position.value_or(PimPoint2d{0, 0}), urls);
  return true;
}

// The answer says that callbacks exist and files were offered, not that a callback approved: the
// functions' own opinion isn't asked.
int PimGraphicsWindow::draggingEntered(const pim::display::DropEvent &sender) {
  return fireWith(*this, sender, dragEntered_.get()) ? dragOperationGeneric : dragOperationNone;
}

int PimGraphicsWindow::draggingUpdated(const pim::display::DropEvent &sender) {
  return fireWith(*this, sender, dragMovedTo_.get()) ? dragOperationGeneric : dragOperationNone;
}

bool PimGraphicsWindow::performDragOperation(const pim::display::DropEvent &sender) {
  return fireWith(*this, sender, dragCompleted_.get());
}

// Leaving has no answer to give, so the result is dropped.
void PimGraphicsWindow::draggingExited(const pim::display::DropEvent &sender) {
  fireWith(*this, sender, dragExited_.get());
}

// The lambdas capture nothing and take the window as an argument, so the same table can serve
// different windows.
void PimGraphicsWindow::addInputQueries(PimWindowQueries &queries) {
  queries.isFocused = [](PimWindowReference window) {
    return pim::display::isWindowFocused(live(window)->xWindow());
  };
  queries.getScreen = [](PimWindowReference window) {
    std::optional<pim::display::Output> screen = live(window)->currentScreen();
    if (screen) return PimScreen_makeFromOutput(*screen);
    PimScreen none{};  // off every screen: the active-screen selector, as for no window
    none.type = PimScreenType_Active;
    none.id = -1;
    none.displayMask = -1;
    return none;
  };
  queries.addDragCallbacks = [](PimWindowReference window, PimWindowReference_DragCallback entered,
                                PimWindowReference_DragCallback movedTo, PimWindowReference_DragCallback completed,
                                PimWindowReference_DragCallback exited) {
    live(window)->addDragCallbacks(entered, movedTo, completed, exited);
  };
  queries.removeDragCallbacks = [](PimWindowReference window, PimWindowReference_DragCallback entered,
                                   PimWindowReference_DragCallback movedTo,
                                   PimWindowReference_DragCallback completed,
                                   PimWindowReference_DragCallback exited) {
    live(window)->removeDragCallbacks(entered, movedTo, completed, exited);
  };
}
