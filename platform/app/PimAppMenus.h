#pragma once
// The menu bar's model as a Linux user reaches it: every item by its key equivalent, and the
// whole bar as a GTK popup menu at the pointer. Main thread only.
//
//   if (PimApp_performKeyEquivalent("e", true, true, false)) return;   // Ctrl+Alt+E
//   PimApp_popUpMenu(xWindow, 120, 80);                                 // a right-click there
#include <cstdint>
#include <string>

#include "platform/app/PimApp.h"

// Runs the action of the current menu's item whose key equivalent is the key with exactly these
// modifiers (Control stands for Command, Alt for Option; Shift never matches). False when none.
bool PimApp_performKeyEquivalent(const std::string &key, bool control, bool alternate, bool shift);

// Sets the title of the item tagged itemTag in the submenu of the top-level item tagged menuTag;
// false when the current menu has no such item.
bool PimApp_setMenuItemTitle(int menuTag, int itemTag, const std::string &title);

// Pops the current menu bar up as a GTK menu at (x, y) pixels in the X window; the chosen item's
// action runs later on the main queue. False (nothing shown) without GTK. Every title shows a
// mnemonic (an underlined letter: the first of the title not taken by an item above it).
bool PimApp_popUpMenu(uint64_t xWindow, int32_t x, int32_t y);

// Alt and a letter, as a menu bar takes it: pops up the top-level menu whose mnemonic is the
// letter at the X window's top-left corner. False when no menu has it, or without GTK.
bool PimApp_popUpMenuWithMnemonic(uint64_t xWindow, char letter);

// The title with GTK's mnemonic mark before the letter chosen as above ('_' doubled); `taken`
// holds the letters (lower case) of the titles above it and gets this one's.
std::string PimApp_mnemonicLabel(const std::string &title, std::string *taken);

// Whether a popup menu made by PimApp_popUpMenu is showing.
bool PimApp_isMenuShowing();
