#pragma once
// The application shell: the main thread, the application's name and menus, window defaults,
// stop-time functions and the places the program is installed in.
//
//   PimApp_executeOnMainThread([&] { size = window.size(); });   // returns after the block ran
//   auto previous = PimApp_setMenuItems({fileMenu});  ...  PimApp_setMenu(previous);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A menu as a model: the display layer draws it and runs the actions.
struct PimMenu;
struct PimMenuItem {
  std::string title;
  std::string keyEquivalent;  // "e", "f", ...; empty for none
  bool control = false;       // the Command key of the original desktop, Ctrl here
  bool alternate = false;     // Option, Alt here
  std::function<void()> action;
  std::shared_ptr<PimMenu> submenu;
  int tag = 0;                // 0 for none
};
struct PimMenu {
  std::string title;
  std::vector<PimMenuItem> items;
};

extern "C" {

// Prepares the shell; later calls do nothing. `forWindows` is true for callers that make windows
// or watch the mouse, false for those that only ask about screens.
void PimApp_init(bool forWindows);

// The application's name (the program's file name); malloc'd, the caller frees it.
char *PimApp_getName(void);

// Seconds that windows take to fade in and out.
extern const double PimApp_windowFadeSeconds;

// Width of a new graphics window in points; also the points that one view width spans.
extern const int PimGraphicsWindowDefaultWidth;

// Runs when the composition stops (after its clean-up), in the order added.
void PimAddCompositionFiniCallback(void (*function)(void));

// "<folder of the program>/Frameworks" when that folder exists, else "". Never freed.
const char *PimGetFrameworkPath(void);
// There is no separate runner installation here: always "".
const char *PimGetRunnerFrameworkPath(void);
// The process's working directory when first asked. Never freed.
const char *PimGetWorkingDirectory(void);
}

// Main thread: starts GTK once, when there is an X display (PimApp_init(true) does it too);
// whether GTK can be used. The event loop serves GTK's main context.
bool PimApp_useGtk();

// Runs the block on the main thread and returns after it; on the main thread it runs at once.
void PimApp_executeOnMainThread(const std::function<void()> &block);

// What the shell does on the original desktop and has nothing to do on Linux (PimApp.cpp, at its
// end; PimGetRunnerFrameworkPath too).
// The application's presentation options, 10 (no dock, no menu bar) in kiosk mode, else 0:
// recorded and answered, as there is no dock or menu bar to hide.
void PimApp_setPresentationOptions(uint32_t options);
uint32_t PimApp_getPresentationOptions();

// Installs the items after the application's own menu; returns the main menu they replace.
std::shared_ptr<PimMenu> PimApp_setMenuItems(std::vector<PimMenuItem> items);
// Makes a menu returned by PimApp_setMenuItems the main menu again; null gives the application's own.
void PimApp_setMenu(std::shared_ptr<PimMenu> menu);
std::shared_ptr<const PimMenu> PimApp_getMenu();
