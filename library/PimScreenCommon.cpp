/*
 * Reads the online outputs from the display layer, turns them into screens measured in points and
 * resolves selectors against them. No output list is cached: lookups read it afresh, and an
 * output's position in it becomes the screen's mask bit. A display change enters at
 * displaysChanged, which arms a timer; when that expires, notify reads a new list and fires the
 * trigger set. Changes arrive from the display layer only between PimScreen_use and its balancing
 * PimScreen_disuse. The use count, listening flag and pending timer are shared by all threads
 * through library().
 */
#include "library/PimScreenCommon.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "library/PimPnpId.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/display/PimEdid.h"
#include "platform/dispatch/PimDispatch.h"
#include "type/PimText.h"

const char *PimScreenCommon__moduleDetails =
    "{ \"title\" : \"PimScreenCommon\", \"dependencies\" : [ \"PimApp\", \"PimPnpId\", \"PimScreen\", "
    "\"PimList_PimScreen\" ] }";

namespace {

constexpr std::size_t maximumDisplays = 256;
constexpr auto coalescing = std::chrono::milliseconds(250);
constexpr auto coalescingLeeway = std::chrono::milliseconds(25);

// All of the library's state besides the trigger set.
struct Library {
  // Changed without a lock, so whoever starts or stops the listener reads it again while holding
  // listening.
  std::atomic<int32_t> useCount{0};
  std::mutex listening;  // serialises starting and stopping the change listener
  bool listeningStarted = false;
  // Guards timer and generation, which change together.
  std::mutex timerMutex;
  std::shared_ptr<dispatch::Timer> timer;  // the coalescing timer, while a burst lasts
  uint64_t generation = 0;                 // of the latest change; older timers fire nothing
};

Library &library() {
  static Library instance;
  return instance;
}

// A placeholder: zero-initialization leaves isRealized false and the name null.
PimScreen unrealized(PimScreenType type) {
  PimScreen screen{};
  screen.type = type;
  screen.id = -1;
  screen.displayMask = -1;
  return screen;
}

// The index must be the output's position in the full list, since the mask is derived from it. The
// name is a new text that nothing holds yet.
PimScreen makeFromOutput(const pim::display::Output &output, std::size_t index) {
  std::string vendor, product;
  uint32_t serial = 0;
  int32_t year = 0, week = 0;
  if (std::optional<pim::display::Edid> edid = pim::display::parseEdid(output.edid)) {
    char *name = PimPnpId_getString(edid->vendorId);
    vendor = name;
    free(name);
    product = edid->productName;
    serial = edid->serial;
    year = edid->year;
    week = edid->week;
  } else {
    product = output.name;  // a connector without EDID is known by its own name
  }
  PimScreen screen{};
  screen.type = PimScreenType_MatchId;
  screen.id = int64_t(output.id);
  // Index 0 gives 1 and index 2 gives 4. From 63 on the mask is 0, because bit 63 is the sign bit
  // and larger shifts are undefined; the list may be longer than that.
  screen.displayMask = index < 63 ? int64_t(1) << index : 0;
  screen.name = PimText_make(pim::screen::displayName(vendor, product, serial, year, week).c_str());
  screen.isRealized = true;
  // Outputs are in pixels; screens are in points.
  double scale = pim::display::backingScale();
  // At a scale of 2, an output 3840 pixels wide becomes 1920 points. Sizes lose their fraction,
  // positions keep it.
  screen.topLeftPosition = PimPoint2d{float(output.x / scale), float(output.y / scale)};
  screen.width = int64_t(std::trunc(output.width / scale));
  screen.height = int64_t(std::trunc(output.height / scale));
  screen.dpiHorizontal = screen.dpiVertical = pim::screen::dpi(output.width, screen.width);
  return screen;
}

// The online outputs, logging why when they can't be read.
pim::display::OutputList readOutputs() {
  pim::display::OutputList list = pim::display::getOutputs();
  if (!list.ok) PIM_LOG("Error: Couldn't get display info: %s", list.error.c_str());
  if (list.outputs.size() > maximumDisplays) list.outputs.resize(maximumDisplays);
  return list;
}

// The secondary screen, and whether the displays could be read at all.
PimScreen secondary(bool &readable) {
  pim::display::OutputList list = readOutputs();
  readable = list.ok;
  // The caller still gets a usable screen here, and learns from readable that it is only a
  // fallback.
  if (!list.ok) return PimScreen_getPrimary();
  if (list.outputs.size() < 2) return unrealized(PimScreenType_MatchName);
  return makeFromOutput(list.outputs[1], 1);
}

// Flags 0x12 log the moved and add names, being 0x2 + 0x10. Bits outside the table show only in
// the hexadecimal value.
void logChange(uint64_t displayId, uint32_t flags) {
  static constexpr std::pair<uint32_t, const char *> names[] = {
      {0x1, "kCGDisplayBeginConfigurationFlag"}, {0x2, "kCGDisplayMovedFlag"},
      {0x4, "kCGDisplaySetMainFlag"},            {0x8, "kCGDisplaySetModeFlag"},
      {0x10, "kCGDisplayAddFlag"},               {0x20, "kCGDisplayRemoveFlag"},
      {0x100, "kCGDisplayEnabledFlag"},          {0x200, "kCGDisplayDisabledFlag"},
      {0x400, "kCGDisplayMirrorFlag"},           {0x800, "kCGDisplayUnMirrorFlag"},
      {0x1000, "kCGDisplayDesktopShapeChangedFlag"},
  };
  PIM_LOG("display %x, flags %x", unsigned(displayId), flags);
  for (auto [flag, name] : names)
    if (flags & flag) PIM_LOG("    %s", name);
}

void notify(uint64_t generation) {
  Library &l = library();
  {
    std::lock_guard lock(l.timerMutex);
    // Cancelling can come too late for a timer whose block is already waiting for this mutex; the
    // number tells it that it has been replaced.
    if (generation != l.generation) return;  // a later change has armed a timer of its own
    l.timer.reset();
  }
  // Done after the mutex is released, so a new change can arm its timer while triggers run. The
  // list is held for the whole fire because the trigger set doesn't retain it.
  pim::Held<PimList_PimScreen> screens(PimScreen_getList());
  PimScreen_callbacks().fire(screens);
}

}  // namespace

namespace pim::screen {

// Vendor "ABC", product "Panel", serial 12, year 2019 and week 7 give "ABC: Panel (12, 2019-W07)".
// Without a year the week is dropped too.
std::string displayName(const std::string &vendor, const std::string &product, uint32_t serial, int32_t year,
                        int32_t week) {
  std::string name = product.empty() ? vendor : vendor.empty() ? product : vendor + ": " + product;
  char *decorated = nullptr;
  // Serials print as signed numbers: 4294967295 appears as -1.
  int32_t signedSerial = int32_t(serial);
  if (serial != 0 && year != 0)
    decorated = PimText_format("%s (%d, %d-W%02d)", name.c_str(), signedSerial, year, week);
  else if (serial != 0)
    decorated = PimText_format("%s (%d)", name.c_str(), signedSerial);
  else if (year != 0)
    decorated = PimText_format("%s (%d-W%02d)", name.c_str(), year, week);
  if (!decorated) return name;
  std::string result = decorated;
  free(decorated);
  return result;
}

// The division comes first and drops the fraction: 3840 over 1920 gives 144, but 2880 over 1920
// gives 72.
int64_t dpi(int64_t pixelWidth, int64_t pointWidth) {
  if (pointWidth <= 0) return 72;
  return pixelWidth / pointWidth * 72;
}

void displaysChanged(uint64_t displayId, uint32_t flags) {
  // Only the exact value is skipped; 0x1 combined with other flags counts as a change.
  if (flags == 0x1) return;  // called again when the change is done
  if (PimIsDebugEnabled()) logChange(displayId, flags);
  Library &l = library();
  std::lock_guard lock(l.timerMutex);
  // Each change arms a timer of its own; the one it replaces never fires.
  uint64_t generation = ++l.generation;
  if (l.timer) l.timer->cancel();
  // Changes at 0, 100 and 200 ms lead to one notification at about 450 ms. The block carries its
  // generation by value, to compare with the latest when it runs.
  l.timer = dispatch::Timer::make(dispatch::globalQueue(), coalescing, dispatch::Duration::zero(), coalescingLeeway,
                                  [generation] { notify(generation); });
  l.timer->resume();
}

}  // namespace pim::screen

bool PimScreen_realize(const PimScreen screen, PimScreen *realizedScreen) {
  if (!realizedScreen) return false;
  if (screen.isRealized) {
    *realizedScreen = screen;
    // The result gets a name text of its own, so its owner can release it independently of the
    // selector's.
    realizedScreen->name = screen.name ? PimText_make(screen.name) : nullptr;
    return true;
  }
  switch (screen.type) {
    // Like the secondary selector, these give what the library finds, realized or not.
    case PimScreenType_Active:
      *realizedScreen = PimScreen_getActive();
      return true;
    case PimScreenType_Primary:
      *realizedScreen = PimScreen_getPrimary();
      return true;
    case PimScreenType_Secondary: {
      bool readable = false;
      *realizedScreen = secondary(readable);
      // On false the target has still been written, with the primary screen as fallback.
      return readable;
    }
    case PimScreenType_MatchId:
    case PimScreenType_MatchName: {
      pim::Held<PimList_PimScreen> screens(PimScreen_getList());
      bool found = false;
      // A missing name becomes the empty pattern, which strstr finds in every name, so a
      // match-name selector without a name gives the first screen.
      const char *pattern = screen.name ? screen.name : "";
      PimListForeach_PimScreen(screens, [&](PimScreen item) {
        const char *name = item.name ? item.name : "";
        found = screen.type == PimScreenType_MatchId ? item.id == screen.id : std::strstr(name, pattern) != nullptr;
        if (found) {
          *realizedScreen = item;
          realizedScreen->type = PimScreenType_MatchId;
          // The item's name belongs to the list, which is let go on return, hence a new text.
          realizedScreen->name = PimText_make(name);
        }
        // Returning false ends the iteration, so the first match in list order wins. Without a
        // match the target stays untouched.
        return !found;
      });
      return found;
    }
  }
  return false;
}

PimScreen PimScreen_makeFromOutputId(int64_t displayId) {
  pim::display::OutputList list = readOutputs();
  for (std::size_t i = 0; i < list.outputs.size(); ++i)
    if (int64_t(list.outputs[i].id) == displayId) return makeFromOutput(list.outputs[i], i);
  // A failed read was already logged by readOutputs, so only a truly absent id is reported here.
  if (list.ok) PIM_LOG("Warning: There is no online display with id %lld.", static_cast<long long>(displayId));
  PimScreen screen = unrealized(PimScreenType_MatchId);
  // Keeping the id lets the result serve as a selector that can be realized once the display is
  // online.
  screen.id = displayId;
  return screen;
}

PimScreen PimScreen_makeFromOutput(const pim::display::Output &screen) {
  // Looked up again by id because the mask needs the position in the current list; an output that
  // has since gone gives an unrealized screen.
  return PimScreen_makeFromOutputId(int64_t(screen.id));
}

PimList_PimScreen PimScreen_getList(void) {
  PimList_PimScreen screens = PimListCreate_PimScreen();
  pim::display::OutputList list = readOutputs();
  for (std::size_t i = 0; i < list.outputs.size(); ++i)
    PimListAppendValue_PimScreen(screens, makeFromOutput(list.outputs[i], i));
  return screens;
}

PimScreen PimScreen_getActive(void) {
  PimApp_init(false);
  std::optional<uint64_t> active = pim::display::getActiveOutput();
  if (!active) return PimScreen_getPrimary();
  pim::display::OutputList list = readOutputs();
  for (std::size_t i = 0; i < list.outputs.size(); ++i)
    if (list.outputs[i].id == *active) return makeFromOutput(list.outputs[i], i);
  // Reached when the active output is not in the list, for instance because it vanished between
  // the two reads.
  return PimScreen_getPrimary();
}

PimScreen PimScreen_getPrimary(void) {
  pim::display::OutputList list = readOutputs();
  if (list.outputs.empty()) return unrealized(PimScreenType_Primary);
  // Relies on the display layer listing the primary output first.
  return makeFromOutput(list.outputs.front(), 0);
}

PimScreen PimScreen_getSecondary(void) {
  bool readable = false;
  return secondary(readable);
}

std::optional<pim::display::Output> PimScreen_getOutput(const PimScreen screen) {
  PimScreen realized;
  if (!PimScreen_realize(screen, &realized)) return std::nullopt;
  // Releases the realized screen's name text on every return below.
  const pim::Held<PimScreen, pim::CountedBy<PimScreen_retain, PimScreen_release>> held(realized);
  std::optional<pim::display::Output> found;
  // Placeholders count as realized by PimScreen_realize but stand for no output, so they give
  // nothing.
  if (realized.isRealized)
    for (pim::display::Output &output : pim::display::getOutputs().outputs)
      if (int64_t(output.id) == realized.id) found = std::move(output);
  return found;
}

void PimScreen_use(void) {
  Library &l = library();
  if (l.useCount.fetch_add(1) != 0) return;
  PimApp_init(false);
  std::lock_guard lock(l.listening);
  // Between the count and the lock another thread may have dropped the last use, or already
  // started the listener; either way nothing is left to do.
  if (l.useCount.load() == 0 || l.listeningStarted) return;
  l.listeningStarted = pim::display::setChangeHandler(pim::screen::displaysChanged);
  if (l.listeningStarted) pim::display::attachToEventLoop();
}

void PimScreen_disuse(void) {
  Library &l = library();
  int32_t count = l.useCount.load();
  // The loop lowers the count only if it is still the value just checked, so it never goes below
  // 0. A failed exchange reloads count and the check runs again.
  do {
    if (count <= 0) {
      PIM_LOG("Error: Unbalanced PimScreen_use() / _disuse() calls.");
      return;
    }
  } while (!l.useCount.compare_exchange_weak(count, count - 1));
  if (count != 1) return;
  std::lock_guard lock(l.listening);
  // A new use may have arrived before the lock was taken; the listener then keeps running for it.
  if (l.useCount.load() != 0 || !l.listeningStarted) return;
  pim::display::setChangeHandler(nullptr);
  l.listeningStarted = false;
}

void PimScreen_addDevicesChangedTriggers(PimScreen_DevicesChangedTrigger trigger) {
  if (!trigger) return;
  // Added before the screens are read, so a change announced in between still reaches the trigger.
  // Adding the same function twice keeps one entry, but each call reports the current screens.
  PimScreen_callbacks().addTrigger(trigger);
  pim::Held<PimList_PimScreen> screens(PimScreen_getList());
  // Runs on the caller's thread, before this function returns, unlike later calls, which run on
  // the set's queue.
  trigger(screens);
}

void PimScreen_removeDevicesChangedTriggers(PimScreen_DevicesChangedTrigger trigger) {
  PimScreen_callbacks().removeTrigger(trigger);
}

PimTriggerSet<PimList_PimScreen> &PimScreen_callbacks() {
  // Never destroyed: a coalescing timer may still fire while the process exits.
  static auto *callbacks = new PimTriggerSet<PimList_PimScreen>;
  return *callbacks;
}
