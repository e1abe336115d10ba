#include "platform/app/PimApp.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/core/PimCompositionState.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimRuntimeState.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayWindow.h"

extern "C" const double PimApp_windowFadeSeconds = 0.25;
extern "C" const int PimGraphicsWindowDefaultWidth = 1024;

namespace {

// All of the shell's state.
struct App {
  std::mutex mutex;
  bool initialised = false;
  std::shared_ptr<PimMenu> menu;
  // GTK: touched on the main thread only.
  bool gtkTried = false;
  bool gtkReady = false;
  std::atomic<uint32_t> presentationOptions{0};  // recorded only
};

App &app() {
  static App instance;
  return instance;
}

std::string executablePath() {
  std::string path(PATH_MAX, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::string applicationName() {
  std::string path = executablePath();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The application's own menu, the first of the menu bar.
std::shared_ptr<PimMenu> applicationMenu() {
  auto menu = std::make_shared<PimMenu>();
  auto own = std::make_shared<PimMenu>();
  own->title = applicationName();
  menu->items.push_back(PimMenuItem{own->title, "", false, false, {}, own});
  return menu;
}

}  // namespace

extern "C" void PimApp_init(bool forWindows) {
  App &a = app();
  {
    std::lock_guard guard(a.mutex);
    if (a.initialised) return;
    a.initialised = true;
    a.menu = applicationMenu();
  }
  if (!forWindows) return;
  // GTK belongs to the thread that serves GLib's main context: the main thread's event loop.
  if (dispatch::isMainThread())
    PimApp_useGtk();
  else
    dispatch::async(dispatch::mainQueue(), [] { PimApp_useGtk(); });
}

namespace {

// GTK's windows (the save panel, alerts, and its hidden leader, made as GTK starts) are the
// program's as ours are. GTK sets its own class while starting, so this comes after.
void giveGtkTheClass(pim::display::ApplicationIdentity &identity) {
  gdk_set_program_class(identity.className.c_str());
  GdkDisplay *gdkDisplay = gdk_display_get_default();
  GdkWindow *leader = gdkDisplay ? gdk_display_get_default_group(gdkDisplay) : nullptr;
  if (!leader) return;
  XClassHint hint{identity.name.data(), identity.className.data()};
  XSetClassHint(gdk_x11_display_get_xdisplay(gdkDisplay), gdk_x11_window_get_xid(leader), &hint);
}

}  // namespace

bool PimApp_useGtk() {
  App &a = app();
  if (a.gtkTried) return a.gtkReady;
  a.gtkTried = true;
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  // Our own connection first: it is the one that asks Xlib for threads.
  pim::display::connectionNumber();
  XInitThreads();
  pim::display::ApplicationIdentity identity = pim::display::applicationIdentity();
  if (!identity.name.empty() && !g_get_prgname()) g_set_prgname(identity.name.c_str());
  // Our windows are X windows, through Xwayland on a Wayland desktop: GTK's panels and menus
  // must be on the same X display, and its Wayland backend can't take our window ids.
  gdk_set_allowed_backends("x11");
  a.gtkReady = gtk_init_check(nullptr, nullptr);
  if (!a.gtkReady) {
    PIM_LOG("Error: Couldn't start GTK on the X display \"%s\": menus and dialogs won't show.", display);
    return false;
  }
  if (!identity.className.empty()) giveGtkTheClass(identity);
  pim::display::keepErrorHandlers(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
  return true;
}

extern "C" char *PimApp_getName(void) { return strdup(applicationName().c_str()); }

void PimApp_executeOnMainThread(const std::function<void()> &block) {
  if (dispatch::isMainThread()) {
    block();
    return;
  }
  dispatch::sync(dispatch::mainQueue(), block);
}

std::shared_ptr<PimMenu> PimApp_setMenuItems(std::vector<PimMenuItem> items) {
  auto menu = applicationMenu();
  for (PimMenuItem &item : items) menu->items.push_back(std::move(item));
  App &a = app();
  std::lock_guard guard(a.mutex);
  return std::exchange(a.menu, std::move(menu));
}

void PimApp_setMenu(std::shared_ptr<PimMenu> menu) {
  App &a = app();
  std::lock_guard guard(a.mutex);
  a.menu = menu ? std::move(menu) : applicationMenu();
}

std::shared_ptr<const PimMenu> PimApp_getMenu() {
  App &a = app();
  std::lock_guard guard(a.mutex);
  return a.menu;
}

extern "C" void PimAddCompositionFiniCallback(void (*function)(void)) {
  // Inside an event the thread's composition state names the runtime; outside, the current one.
  const PimCompositionState *state = pimGetCompositionStateFromThreadLocalStorage();
  PimRuntimeState *runtime = state && state->runtimeState ? state->runtimeState : PimRuntimeState::getCurrent();
  if (!runtime) {
    PIM_LOG("Error: No composition is running to call the function when it stops.");
    return;
  }
  runtime->getPersistentState()->addFiniCallback(function);
}

extern "C" const char *PimGetFrameworkPath(void) {
  static const std::string path = [] {
    std::string program = executablePath();
    std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string frameworks = program.substr(0, slash) + "/Frameworks";
    struct stat info;
    return stat(frameworks.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? frameworks : std::string();
  }();
  return path.c_str();
}

extern "C" const char *PimGetWorkingDirectory(void) {
  static const std::string directory = PimRuntimeState::getCurrentWorkingDirectory();
  return directory.c_str();
}

// Nothing to do on Linux.

// The program's runner framework: there is no separate runner installation here.
extern "C" const char *PimGetRunnerFrameworkPath(void) { return ""; }

// Hiding the dock and the menu bar while a window is in kiosk mode: there are none to hide.
void PimApp_setPresentationOptions(uint32_t options) { app().presentationOptions = options; }

uint32_t PimApp_getPresentationOptions() { return app().presentationOptions; }
