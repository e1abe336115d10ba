#pragma once
// The online displays as screens, with their names, sizes and resolutions; selectors turned
// into real screens; and notifications when the displays change.
//
//   PimList_PimScreen screens = PimScreen_getList();   // new, unheld
//   PimScreen_use(); PimScreen_addDevicesChangedTriggers(onScreens);  ...
//   PimScreen_removeDevicesChangedTriggers(onScreens); PimScreen_disuse();
//
// A display is a RandR output of the X display; its id is the output's. Sizes are in points,
// which are pixels here. Names come from the EDID (vendor: product, with serial and date) or,
// for an output without one, from its connector. Screens returned are new and unheld: their
// names start with no reference.

#include <cstdint>
#include <optional>
#include <string>

#include "library/PimTriggerSet.h"
#include "platform/display/PimDisplay.h"
#include "type/PimScreen.h"
#include "type/list/PimList_PimScreen.h"

extern const char *PimScreenCommon__moduleDetails;

// The screen that the selector stands for, in *realizedScreen (with a new name text). False
// when there is none: no display matches the id or name, or (for those and the secondary
// selector) no display can be read at all. The active and primary selectors always give true,
// with an unrealized screen when there is no display; a secondary selector with a single display
// gives the unrealized placeholder and true.
bool PimScreen_realize(const PimScreen screen, PimScreen *realizedScreen);

// The realized screen of the online display with the id; an unrealized match-id screen (logged)
// when there is no such display.
PimScreen PimScreen_makeFromOutputId(int64_t displayId);
// The same for a RandR output.
PimScreen PimScreen_makeFromOutput(const pim::display::Output &screen);

// A new list with one realized screen per online display (at most 256), the primary first;
// empty (logged) when the displays can't be read.
PimList_PimScreen PimScreen_getList(void);
// The screen holding the active window, else the primary screen.
PimScreen PimScreen_getActive(void);
// The primary screen; without displays an unrealized primary selector (logged).
PimScreen PimScreen_getPrimary(void);
// The second online display; with fewer than two an unrealized match-name placeholder with id
// -1 and no name; when the displays can't be read, PimScreen_getPrimary().
PimScreen PimScreen_getSecondary(void);
// The RandR output that the selector stands for, if any.
std::optional<pim::display::Output> PimScreen_getOutput(const PimScreen screen);

// Counted: the first use starts listening for display changes, the last disuse stops it.
void PimScreen_use(void);
void PimScreen_disuse(void);

using PimScreen_DevicesChangedTrigger = void (*)(PimList_PimScreen);
// Adds the trigger, then calls it at once with the current screens. Display changes closer
// than 250 ms to each other give one call, 250 ms after the last, on the global queue.
void PimScreen_addDevicesChangedTriggers(PimScreen_DevicesChangedTrigger trigger);
void PimScreen_removeDevicesChangedTriggers(PimScreen_DevicesChangedTrigger trigger);

// The process-wide set of display-change triggers.
PimTriggerSet<PimList_PimScreen> &PimScreen_callbacks();

namespace pim::screen {

// The reconfiguration callback: one change of a display (flags as pim::display::ChangeFlags,
// 0x1 alone meaning a change has begun). Public for tests.
void displaysChanged(uint64_t displayId, uint32_t flags);

// "vendor: product", or whichever of the two there is, decorated with the serial and the
// year and week of manufacture where they are not 0.
std::string displayName(const std::string &vendor, const std::string &product, uint32_t serial, int32_t year,
                        int32_t week);

// 72 × the whole number of pixels per point (72 for a width of 0).
int64_t dpi(int64_t pixelWidth, int64_t pointWidth);

}  // namespace pim::screen
