#include "platform/app/PimAppMenus.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "platform/dispatch/PimDispatch.h"

namespace {

// The popup showing now, if any; main thread only.
GtkWidget *showingMenu = nullptr;

PimMenuItem *findTagged(PimMenu &menu, int tag) {
  for (PimMenuItem &item : menu.items)
    if (item.tag == tag) return &item;
  return nullptr;
}

guint keyvalOf(const std::string &key) {
  if (key.size() != 1) return 0;
  return gdk_unicode_to_keyval(static_cast<unsigned char>(key[0]));
}

// The action goes to the main queue: it runs after GTK has finished with the menu and outside
// GLib's dispatch, so it may run a modal panel of its own.
void onActivate(GtkMenuItem *, gpointer data) {
  auto action = *static_cast<std::function<void()> *>(data);
  if (action) dispatch::async(dispatch::mainQueue(), std::move(action));
}

// The menu bar's top-level items are untitled: their menus' titles name them.
const std::string &titleOf(const PimMenuItem &item) {
  return item.title.empty() && item.submenu ? item.submenu->title : item.title;
}

GtkWidget *makeGtkMenu(const PimMenu &menu) {
  GtkWidget *gtkMenu = gtk_menu_new();
  std::string taken;
  for (const PimMenuItem &item : menu.items) {
    GtkWidget *gtkItem = gtk_menu_item_new_with_mnemonic(PimApp_mnemonicLabel(titleOf(item), &taken).c_str());
    if (item.submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(gtkItem), makeGtkMenu(*item.submenu));
    } else {
      if (guint keyval = keyvalOf(item.keyEquivalent)) {
        auto modifiers = GdkModifierType((item.control ? GDK_CONTROL_MASK : 0) | (item.alternate ? GDK_MOD1_MASK : 0));
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(gtkItem))), keyval, modifiers);
      }
      g_signal_connect_data(gtkItem, "activate", G_CALLBACK(onActivate), new std::function<void()>(item.action),
                            [](gpointer data, GClosure *) { delete static_cast<std::function<void()> *>(data); },
                            GConnectFlags(0));
      gtk_widget_set_sensitive(gtkItem, bool(item.action));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), gtkItem);
  }
  return gtkMenu;
}

}  // namespace

bool PimApp_performKeyEquivalent(const std::string &key, bool control, bool alternate, bool shift) {
  if (key.empty() || shift) return false;
  std::function<void()> action;
  std::shared_ptr<const PimMenu> menu = PimApp_getMenu();
  for (const PimMenuItem &top : menu->items) {
    if (!top.submenu) continue;
    for (const PimMenuItem &item : top.submenu->items)
      if (item.keyEquivalent == key && item.control == control && item.alternate == alternate && item.action) {
        action = item.action;
        break;
      }
    if (action) break;
  }
  if (!action) return false;
  action();
  return true;
}

bool PimApp_setMenuItemTitle(int menuTag, int itemTag, const std::string &title) {
  // The model is changed on the main thread only; the menu is shared with whoever installed it.
  auto menu = std::const_pointer_cast<PimMenu>(PimApp_getMenu());
  PimMenuItem *top = findTagged(*menu, menuTag);
  if (!top || !top->submenu) return false;
  PimMenuItem *item = findTagged(*top->submenu, itemTag);
  if (!item) return false;
  item->title = title;
  return true;
}

namespace {

// The menu bar's menus, leaving out those with nothing in them (the application's own, so far).
PimMenu shownBar() {
  PimMenu bar;
  for (const PimMenuItem &top : PimApp_getMenu()->items)
    if (top.submenu && !top.submenu->items.empty()) bar.items.push_back(top);
  return bar;
}

bool popUp(const PimMenu &bar, uint64_t xWindow, int32_t x, int32_t y);

}  // namespace

std::string PimApp_mnemonicLabel(const std::string &title, std::string *taken) {
  std::string label;
  bool marked = false;
  for (char c : title) {
    auto lower = char(std::tolower(static_cast<unsigned char>(c)));
    if (!marked && std::isalnum(static_cast<unsigned char>(c)) && taken->find(lower) == std::string::npos) {
      label += '_';
      *taken += lower;
      marked = true;
    }
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

bool PimApp_popUpMenu(uint64_t xWindow, int32_t x, int32_t y) {
  if (!PimApp_useGtk()) return false;
  return popUp(shownBar(), xWindow, x, y);
}

bool PimApp_popUpMenuWithMnemonic(uint64_t xWindow, char letter) {
  if (!PimApp_useGtk()) return false;
  PimMenu bar = shownBar();
  std::string taken;
  auto wanted = char(std::tolower(static_cast<unsigned char>(letter)));
  for (const PimMenuItem &top : bar.items) {
    std::size_t before = taken.size();
    PimApp_mnemonicLabel(titleOf(top), &taken);
    if (taken.size() > before && taken.back() == wanted) return popUp(*top.submenu, xWindow, 0, 0);
  }
  return false;
}

namespace {

bool popUp(const PimMenu &bar, uint64_t xWindow, int32_t x, int32_t y) {
  if (showingMenu) gtk_menu_popdown(GTK_MENU(showingMenu));
  if (bar.items.empty()) return false;
  GdkWindow *anchor = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), Window(xWindow));
  if (!anchor) return false;
  GtkWidget *menu = makeGtkMenu(bar);
  gtk_widget_show_all(menu);
  showingMenu = menu;
  // Destroyed once GTK has finished with it: the chosen item is activated after "deactivate".
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell *shell, gpointer) {
                     if (showingMenu == GTK_WIDGET(shell)) showingMenu = nullptr;
                     g_idle_add(
                         [](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // The click came on our own connection: GTK gets a press of its own to pop up and grab with.
  GdkEvent *trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
  trigger->button.button = 3;
  trigger->button.x = x;
  trigger->button.y = y;
  trigger->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  g_object_unref(anchor);
  return true;
}

}  // namespace

bool PimApp_isMenuShowing() { return showingMenu != nullptr; }
