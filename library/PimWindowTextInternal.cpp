/*
 * Builds a console from a GTK window, a scroller and an editable text view, and guards the text
 * already written against the user's edits. Insertions and deletions in the buffer, typed or made
 * here, pass through two signal handlers that ask shouldChange: the window's own edits go through
 * on a flag, the others are judged by decideEdit, which also says which triggers to fire. Gaining
 * focus puts an Edit menu in place of the application's menu, and losing focus or closing restores
 * it. Closing only hides the window; the destructor destroys the widgets.
 */
#include "library/PimWindowTextInternal.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/app/PimAppMenus.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"


namespace {

constexpr int contentWidth = 400, contentHeight = 600;

GtkTextBuffer *bufferOf(GtkWidget *view) { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)); }

void fire(PimWindowTextInternal::Trigger trigger, const std::string &text) {
  if (!trigger) return;
  const pim::Held<PimText> value(PimText_make(text.c_str()));
  trigger(value);
}

}  // namespace

PimWindowTextInternal *PimWindowTextInternal::make() {
  if (!PimApp_useGtk()) {
    PIM_LOG("Error: Couldn't open a console window: GTK couldn't start.");
    return nullptr;
  }
  auto *self = new PimWindowTextInternal;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = window;
  gtk_window_set_default_size(GTK_WINDOW(window), contentWidth, contentHeight);
  gtk_window_set_deletable(GTK_WINDOW(window), FALSE);  // titled, minimisable, resizable: no close button
  char *name = PimApp_getName();
  gtk_window_set_title(GTK_WINDOW(window), name ? name : "");
  std::free(name);
  // The owner closes the window; the window manager's close does nothing.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);

  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  self->scrollView_ = scroll;
  // Lines wrap to the view's width, so there is nothing to scroll sideways.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);  // a scroller that never hides
  gtk_container_add(GTK_CONTAINER(window), scroll);

  GtkWidget *view = gtk_text_view_new();
  self->textView_ = view;
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font-family: Monaco, monospace; }", -1, nullptr);
  // Added to this view's own style context, so other widgets keep their font. The context takes
  // its own reference, which is why ours can be dropped next.
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  // Each scroll, the user's or the window's own to the end, tells whether the end is in view.
  g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll)), "value-changed",
                   G_CALLBACK(+[](GtkAdjustment *v, gpointer self) {
                     // Zero when the last page is in view: value 1400 + page 600 - upper 2000 = 0,
                     // while scrolling back to 1300 gives -100. Truncation lets a gap of less than
                     // one pixel still count as the end.
                     double d = std::trunc(gtk_adjustment_get_value(v) + gtk_adjustment_get_page_size(v) -
                                           gtk_adjustment_get_upper(v));
                     static_cast<PimWindowTextInternal *>(self)->followsEnd_ = std::fabs(d) < 1;
                   }),
                   self);

  // Cut and Paste have no place in a text whose only edits are at its end.
  g_signal_connect(view, "populate-popup", G_CALLBACK(+[](GtkTextView *, GtkWidget *popup, gpointer) {
                     if (!GTK_IS_MENU(popup)) return;
                     GList *items = gtk_container_get_children(GTK_CONTAINER(popup));
                     // The list is a fresh copy of the children, so destroying an item during the
                     // walk doesn't disturb it.
                     for (GList *i = items; i; i = i->next) {
                       if (!GTK_IS_MENU_ITEM(i->data)) continue;
                       const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
                       if (label && (std::strcmp(label, "Cu_t") == 0 || std::strcmp(label, "_Paste") == 0))
                         gtk_widget_destroy(GTK_WIDGET(i->data));
                     }
                     g_list_free(items);
                   }),
                   nullptr);

  GtkTextBuffer *buffer = bufferOf(view);
  // These handlers run before the buffer's default ones, which make the actual edit, so stopping
  // the signal in them cancels the edit.
  g_signal_connect(buffer, "insert-text", G_CALLBACK(onInsertText), self);
  g_signal_connect(buffer, "delete-range", G_CALLBACK(onDeleteRange), self);

  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer self) -> gboolean {
                     static_cast<PimWindowTextInternal *>(self)->becomeMainWindow();
                     return FALSE;
                   }),
                   self);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer self) -> gboolean {
                     static_cast<PimWindowTextInternal *>(self)->resignMainWindow();
                     return FALSE;
                   }),
                   self);
  // The Edit menu's key equivalents: Command is Ctrl here.
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *event, gpointer) -> gboolean {
                     GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
                     if (!(mods & GDK_CONTROL_MASK)) return FALSE;
                     // Lower-cased so that Ctrl+Shift+C is looked up as "c" with Shift passed
                     // separately. Keys that have no character, such as the arrows, give 0 and go
                     // on to the text view.
                     guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
                     if (!c) return FALSE;
                     return PimApp_performKeyEquivalent(std::string(1, char(c)), true, (mods & GDK_MOD1_MASK) != 0,
                                                        (mods & GDK_SHIFT_MASK) != 0);
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  return self;
}

PimWindowTextInternal::~PimWindowTextInternal() {
  // The menu's actions hold this pointer, so the menu must be taken down before the object goes.
  // Once closed, a late focus signal can't install it again.
  close();
  if (window_) gtk_widget_destroy(window_);
}

// Any of the three may be null; fire skips it.
void PimWindowTextInternal::enableTriggers(Trigger typedLine, Trigger typedWord, Trigger typedCharacter) {
  typedLine_ = typedLine;
  typedWord_ = typedWord;
  typedCharacter_ = typedCharacter;
  triggersEnabled_ = true;
}

void PimWindowTextInternal::disableTriggers() {
  triggersEnabled_ = false;
  typedLine_ = typedWord_ = typedCharacter_ = nullptr;
}

bool PimWindowTextInternal::atEnd() const { return followsEnd_; }

void PimWindowTextInternal::appendLine(const char *utf8) {
  if (!textView_) return;
  // Taken before the insertion: a view at the end follows the new line, while a user who has
  // scrolled back to read stays where they are.
  bool wasAtEnd = atEnd();
  const char *text = utf8 ? utf8 : "";
  // GTK text buffers accept only valid UTF-8, so other text is dropped whole and the protected
  // length stays as it was.
  if (!g_utf8_validate(text, -1, nullptr)) {
    PIM_LOG("Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring.");
    return;
  }
  std::string line = std::string(text) + "\n";
  GtkTextBuffer *buffer = bufferOf(textView_);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  // After whatever is there, typed text included, which from now on can't be edited either.
  editingItself_ = true;
  gtk_text_buffer_insert(buffer, &end, line.data(), int(line.size()));
  editingItself_ = false;
  gtk_text_buffer_get_end_iter(buffer, &end);
  // Counted in characters, like the offsets the signal handlers pass, not in bytes: appending "é"
  // to an empty console inserts three bytes with the newline but gives 2.
  protectedLength_ = size_t(gtk_text_iter_get_offset(&end));
  if (wasAtEnd) {
    GtkTextMark *mark = gtk_text_buffer_get_mark(buffer, "pim-end");
    // Right gravity (FALSE) keeps the mark behind text inserted at its place. Scrolling to a mark,
    // unlike an iterator, waits until the new line's height is known.
    if (!mark) mark = gtk_text_buffer_create_mark(buffer, "pim-end", &end, FALSE);
    gtk_text_buffer_move_mark(buffer, mark, &end);
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(textView_), mark, 0, FALSE, 0, 0);
  }
}

void PimWindowTextInternal::clear() {
  if (!textView_) return;
  // Emptying the buffer emits delete-range over protected text, which would be judged as a user's
  // edit without the flag.
  editingItself_ = true;
  gtk_text_buffer_set_text(bufferOf(textView_), "", 0);
  editingItself_ = false;
  // Left at its old value, this would make fresh typing at offset 0 count as inside the protected
  // text.
  protectedLength_ = 0;
}

bool PimWindowTextInternal::canCopy() const {
  return textView_ && gtk_text_buffer_get_has_selection(bufferOf(textView_));
}

void PimWindowTextInternal::copyText() {
  if (canCopy()) g_signal_emit_by_name(textView_, "copy-clipboard");
}

void PimWindowTextInternal::selectAllText() {
  if (!textView_) return;
  GtkTextBuffer *buffer = bufferOf(textView_);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_select_range(buffer, &start, &end);
}

void PimWindowTextInternal::becomeMainWindow() {
  // A second focus-in without a focus-out between them would save our own Edit menu as the old
  // one, and the application's menu would be lost.
  if (isMain_ || closed_) return;
  isMain_ = true;
  auto edit = std::make_shared<PimMenu>();
  edit->title = "Edit";
  auto item = [this](const char *title, const char *key, void (PimWindowTextInternal::*action)()) {
    PimMenuItem i;
    i.title = title;
    i.keyEquivalent = key;
    i.control = true;
    // Captures the bare pointer, so the item must not outlive the window; close restores the old
    // menu for that reason.
    i.action = [this, action] { (this->*action)(); };
    return i;
  };
  edit->items = {item("Copy", "c", &PimWindowTextInternal::copyText),
                 item("Select All", "a", &PimWindowTextInternal::selectAllText),
                 item("Clear", "k", &PimWindowTextInternal::clear)};
  PimMenuItem top;
  top.title = "Edit";
  top.submenu = edit;
  oldMenu_ = PimApp_setMenuItems({top});
}

void PimWindowTextInternal::resignMainWindow() {
  if (!isMain_) return;
  isMain_ = false;
  PimApp_setMenu(std::move(oldMenu_));
  oldMenu_ = nullptr;
}

bool PimWindowTextInternal::isFullScreen() const {
  // The GDK window is null until the widget is realised; such a window counts as not full screen.
  GdkWindow *gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void PimWindowTextInternal::setOpacity(double opacity) {
  if (window_) gtk_widget_set_opacity(window_, opacity);
}

// Runs once, however often it is called. The widgets survive it, so a line still queued can be
// appended to the hidden window without harm.
void PimWindowTextInternal::close() {
  if (closed_) return;
  closed_ = true;
  resignMainWindow();
  if (window_) gtk_widget_hide(window_);
}

std::string PimWindowTextInternal::text() const {
  if (!textView_) return "";
  GtkTextBuffer *buffer = bufferOf(textView_);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

// Positions are character offsets, with start equal to end for an insertion. The text handed to
// decideEdit is the buffer before the edit, because the signal handlers run first.
bool PimWindowTextInternal::shouldChange(size_t start, size_t end, const std::string &replacement) {
  if (editingItself_) return true;
  pim::console::EditDecision decision =
      pim::console::decideEdit(text(), start, end, protectedLength_, replacement, triggersEnabled_);
  // Triggers run here on the main thread, in the order of the reports, before the edit reaches the
  // buffer. A line that a trigger appends through PimWindowText_appendLine is only queued, so it
  // lands after this edit.
  for (const pim::console::Report &report : decision.reports) {
    switch (report.kind) {
      case pim::console::Report::Character: fire(typedCharacter_, report.text); break;
      case pim::console::Report::Word: fire(typedWord_, report.text); break;
      case pim::console::Report::Line: fire(typedLine_, report.text); break;
    }
  }
  return decision.allowed;
}

void PimWindowTextInternal::onInsertText(GtkTextBuffer *buffer, GtkTextIter *location, char *text, int length,
                                         void *self) {
  auto *console = static_cast<PimWindowTextInternal *>(self);
  size_t at = size_t(gtk_text_iter_get_offset(location));
  // The length is in bytes and the text need not end in a null, so the string is built from both.
  if (!console->shouldChange(at, at, std::string(text, size_t(length))))
    g_signal_stop_emission_by_name(buffer, "insert-text");
}

void PimWindowTextInternal::onDeleteRange(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end, void *self) {
  auto *console = static_cast<PimWindowTextInternal *>(self);
  size_t from = size_t(gtk_text_iter_get_offset(start)), to = size_t(gtk_text_iter_get_offset(end));
  // Puts the two ends in ascending order: offsets 8 and 5 are checked as the range 5 to 8. The
  // empty replacement marks a pure deletion.
  if (!console->shouldChange(std::min(from, to), std::max(from, to), ""))
    g_signal_stop_emission_by_name(buffer, "delete-range");
}
