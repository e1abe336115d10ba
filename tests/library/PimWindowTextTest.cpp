// The console window on a private Xvfb: appended lines show, typing through XTest (xdotool)
// fires the three triggers, the Edit menu's keys copy through the clipboard and clear, and the
// view follows the end only while it shows it. The test's thread is the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "library/PimWindowText.h"
#include "library/PimWindowTextInternal.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/support/PimLogCapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// Typed keys go to the focused window: on a display of this program's own.
pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay({});

// Guards the three vectors, which the triggers fill and the test reads, so the triggers may run on
// another thread.
std::mutex typedMutex;
std::vector<std::string> characters, words, lines;
void onCharacter(PimText t) {
  std::lock_guard lock(typedMutex);
  // The characters are copied into a std::string, so the entry doesn't depend on how long the text
  // lives.
  characters.emplace_back(t);
}
void onWord(PimText t) {
  std::lock_guard lock(typedMutex);
  words.emplace_back(t);
}
void onLine(PimText t) {
  std::lock_guard lock(typedMutex);
  lines.emplace_back(t);
}
// Runs read under the lock and returns its result by value, so what the caller compares is a copy
// that later triggers can't change.
template <class F>
auto typed(F read) {
  std::lock_guard lock(typedMutex);
  return read();
}

// The shell splits the arguments, so text with spaces needs quotes of its own. A failed assertion
// here leaves only this helper, not the test that called it.
void xdotool(const std::string &arguments) {
  std::string command = "xdotool " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class PimWindowTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    // A connection separate from GTK's, so the test acts on the console as another X client would.
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // The vectors are globals and would otherwise carry over what an earlier test typed.
    characters.clear();
    words.clear();
    lines.clear();
    pim::test::offMainThread([&] { console = PimWindowText_make(); });
    ASSERT_NE(console, nullptr);
    // The fixture's own reference, given back in TearDown after the console is closed.
    PimRetain(console);
    // Focusing needs a window that is on screen, so no test starts before it is mapped.
    ASSERT_TRUE(serveUntil([&] { return gtk_widget_get_mapped(console->window()); }));
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the console and the display may still be
    // null.
    if (console) {
      pim::test::offMainThread([&] { PimWindowText_close(console); });
      PimRelease(console);
    }
    // Lets the main loop handle what closing left behind before the next test makes its console.
    serveFor(std::chrono::milliseconds(50));
    if (x) XCloseDisplay(x);
  }
  static bool serveUntil(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }
  // Keeps the main loop running for the whole time, where a plain sleep would leave GTK's events
  // unhandled.
  static void serveFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    serveUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // Valid only once the widget has its GDK window, which SetUp ensures by waiting for it to be
  // mapped.
  unsigned long xid() { return gdk_x11_window_get_xid(gtk_widget_get_window(console->window())); }
  void focus() {
    // Sets the focus directly, without relying on a window manager.
    XSetInputFocus(x, xid(), RevertToParent, CurrentTime);
    XSync(x, False);
    // The server has the new focus after XSync, but GTK learns of it from an event, so the loop
    // has to run.
    ASSERT_TRUE(serveUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(console->window())); }));
  }
  // May return before the line shows, so tests wait for the text before they compare it.
  void append(const char *line) {
    pim::test::offMainThread([&] { PimWindowText_appendLine(console, PimText_make(line)); });
  }
  // Types through XTest and lets GTK handle every key.
  void type(const std::string &keys) {
    // xdotool runs to its end while the main loop stands still; the keys wait in the queue until
    // serveFor() below.
    xdotool(keys);
    XSync(x, False);
    serveFor(std::chrono::milliseconds(150));
  }
  // The CLIPBOARD selection's text, as another application reads it.
  std::string clipboard() {
    // Never mapped: it only gives the selection's owner a place to put its answer.
    Window requestor = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(x, "PIM_TEST_CLIP", False);
    XConvertSelection(x, XInternAtom(x, "CLIPBOARD", False), XInternAtom(x, "UTF8_STRING", False), property,
                      requestor, CurrentTime);
    // Only sends the request. Its owner may be the console in this same process, which can answer
    // only while the main loop runs below.
    XFlush(x);
    std::string text;
    bool answered = false;
    serveUntil([&] {
      XEvent event;
      // Looks for the answer without blocking, as a blocking wait would keep the main loop from
      // producing it.
      if (!XCheckTypedWindowEvent(x, requestor, SelectionNotify, &event)) return false;
      answered = true;
      // No owner, or one that can't give UTF-8, answers with None; the text then stays empty.
      if (event.xselection.property == None) return true;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char *data = nullptr;
      // The length counts 32-bit units, so up to 65536 * 4 = 262144 bytes are read. True deletes
      // the property once it has been read whole.
      XGetWindowProperty(x, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                         &remaining, &data);
      if (data) text.assign(reinterpret_cast<char *>(data), count);
      if (data) XFree(data);
      return true;
    });
    XDestroyWindow(x, requestor);
    EXPECT_TRUE(answered);
    return text;
  }

  Display *x = nullptr;
  PimWindowText console = nullptr;
};

TEST_F(PimWindowTextTest, AppendedLinesShowInTheOrderOfTheCalls) {
  pim::test::offMainThread([&] {
    for (int i = 1; i <= 3; ++i) PimWindowText_appendLine(console, PimText_make(("line " + std::to_string(i)).c_str()));
    // A null text is appended as an empty line, which is the second newline at the end of the
    // expected text.
    PimWindowText_appendLine(console, nullptr);
  });
  ASSERT_TRUE(serveUntil([&] { return console->text() == "line 1\nline 2\nline 3\n\n"; })) << console->text();
  PimLogCapture log;
  // 0xC3 starts a two-byte sequence, but 0x28 is no continuation byte.
  append("bad \xC3\x28 text");
  // Nothing is supposed to change, so there is no condition to wait for, only a time.
  serveFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(log.contains("Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring."));
  EXPECT_EQ(console->text(), "line 1\nline 2\nline 3\n\n");
}

TEST_F(PimWindowTextTest, TypingFiresCharactersWordsAndLines) {
  pim::test::offMainThread([&] { PimWindowText_enableTriggers(console, onLine, onWord, onCharacter); });
  // Appended text fires no trigger: none of these letters are among the expected characters.
  append("ready");
  focus();
  type("type --delay 20 'ab cd'");
  type("key Return");
  std::vector<std::string> expectedCharacters = {"a", "b", " ", "c", "d", "\n"};
  ASSERT_TRUE(serveUntil([&] { return typed([] { return characters.size(); }) >= 6; }));
  EXPECT_EQ(typed([] { return characters; }), expectedCharacters);
  // The space ends "ab" and Return ends "cd", which also completes the line "ab cd".
  EXPECT_EQ(typed([] { return words; }), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(typed([] { return lines; }), std::vector<std::string>{"ab cd"});
  EXPECT_EQ(console->text(), "ready\nab cd\n");

  // Backspace at the end takes the user's own character back and reports nothing.
  type("type x");
  type("key BackSpace");
  EXPECT_EQ(console->text(), "ready\nab cd\n");
  // Appended text can't be taken back, nor what was typed before it.
  append("done");
  ASSERT_TRUE(serveUntil([&] { return console->text() == "ready\nab cd\ndone\n"; }));
  // Two presses, so that neither the appended newline nor the "e" before it goes.
  type("key BackSpace key BackSpace");
  EXPECT_EQ(console->text(), "ready\nab cd\ndone\n");
}

TEST_F(PimWindowTextTest, EmojiAndCombiningMarksStayWhole) {
  pim::test::offMainThread([&] { PimWindowText_enableTriggers(console, onLine, onWord, onCharacter); });
  focus();
  // What an input method commits reaches the buffer as typing does; XTest on Xvfb can't type
  // characters outside the keyboard map reliably.
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(console->textView()));
  for (const char *commit : {"\xF0\x9F\x91\x8D", " ", "e", "\xCC\x81", " "})
    gtk_text_buffer_insert_interactive_at_cursor(buffer, commit, -1, TRUE);
  // The second word ends at the last space, so by then all five characters have been committed.
  ASSERT_TRUE(serveUntil([&] { return typed([] { return words.size(); }) >= 2; }))
      << console->text() << " / " << typed([] { return characters.size(); });
  EXPECT_EQ(typed([] { return words; }), (std::vector<std::string>{"\xF0\x9F\x91\x8D", "e\xCC\x81"}));
  std::vector<std::string> expected = {"\xF0\x9F\x91\x8D", " ", "e", "\xCC\x81", " "};
  // The accent is reported as a character of its own, although it belongs to the word begun by
  // "e".
  EXPECT_EQ(typed([] { return characters; }), expected);
}

TEST_F(PimWindowTextTest, EditingInTheMiddleChangesNothing) {
  append("first line");
  append("second line");
  ASSERT_TRUE(serveUntil([&] { return console->text() == "first line\nsecond line\n"; }));
  focus();
  // Put the cursor into the first line, then type.
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(console->textView()));
  GtkTextIter middle;
  // Offset 3 lies between "fir" and "st line".
  gtk_text_buffer_get_iter_at_offset(buffer, &middle, 3);
  gtk_text_buffer_place_cursor(buffer, &middle);
  type("type zz");
  // Delete would take the character after the cursor, so this covers removal as well as insertion.
  type("key Delete");
  EXPECT_EQ(console->text(), "first line\nsecond line\n");
}

TEST_F(PimWindowTextTest, EditMenuCopiesThroughTheClipboardAndClears) {
  append("copy me");
  ASSERT_TRUE(serveUntil([&] { return console->text() == "copy me\n"; }));
  focus();
  EXPECT_FALSE(console->canCopy()) << "Copy is disabled while nothing is selected";
  // The Edit menu is the application's while the console is the main window.
  std::shared_ptr<const PimMenu> menu = PimApp_getMenu();
  ASSERT_TRUE(menu);
  bool hasEdit = false;
  for (const PimMenuItem &item : menu->items)
    if (item.submenu && item.submenu->title == "Edit") {
      hasEdit = true;
      ASSERT_EQ(item.submenu->items.size(), 3u);
      EXPECT_EQ(item.submenu->items[0].title, "Copy");
      EXPECT_EQ(item.submenu->items[1].title, "Select All");
      EXPECT_EQ(item.submenu->items[2].title, "Clear");
    }
  EXPECT_TRUE(hasEdit);
  type("key ctrl+a");
  EXPECT_TRUE(console->canCopy());
  type("key ctrl+c");
  // The newline that appending added is selected and copied too.
  EXPECT_EQ(clipboard(), "copy me\n");
  // Clear empties appended text as well, which typing can't remove.
  type("key ctrl+k");
  EXPECT_EQ(console->text(), "");
}

TEST_F(PimWindowTextTest, TheViewFollowsTheEndOnlyWhileItShowsIt) {
  pim::test::offMainThread([&] {
    for (int i = 0; i < 200; ++i) PimWindowText_appendLine(console, PimText_make(("line " + std::to_string(i)).c_str()));
  });
  GtkAdjustment *v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(console->scrollView()));
  // Requires more than two pages of text, so that the top and the end are clearly different
  // positions.
  ASSERT_TRUE(serveUntil([&] { return gtk_adjustment_get_upper(v) > 2 * gtk_adjustment_get_page_size(v) && console->atEnd(); }))
      << gtk_adjustment_get_value(v) << " " << gtk_adjustment_get_page_size(v) << " " << gtk_adjustment_get_upper(v);
  serveFor(std::chrono::milliseconds(300));  // the layout settles
  // Scrolled up, reading: appending leaves the position.
  gtk_adjustment_set_value(v, 0);
  // Lets the view take in the new position before the next line arrives.
  serveFor(std::chrono::milliseconds(100));
  append("more");
  serveFor(std::chrono::milliseconds(200));
  EXPECT_EQ(gtk_adjustment_get_value(v), 0);
  // At the end: the end stays in view.
  gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v));
  append("last");
  // A value above 0 rules out a view that counts as at the end while standing at the top.
  EXPECT_TRUE(serveUntil([&] { return console->atEnd() && gtk_adjustment_get_value(v) > 0; }));
}

}  // namespace
