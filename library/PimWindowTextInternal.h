#pragma once
// The console window: lines the composition appends, and typing at the end that is reported
// character by character, word by word and line by line. A GTK window holding a GtkTextView in
// a GtkScrolledWindow, with its Edit menu while it is the main window.
//
//   auto *console = PimWindowTextInternal::make();           // main thread
//   console->enableTriggers(onLine, onWord, onCharacter);
//   console->appendLine("hello");                            // scrolls along when at the end
//
// Everything here runs on the main thread; the triggers are called there, inside the text
// view's edit handling.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/PimApp.h"
#include "type/PimText.h"

namespace pim::console {

// What typing does, decided on the text as it is before the edit (UTF-8), with positions in
// characters (code points): an edit is allowed when it ends at the end of the text and starts
// after what the composition appended (`protectedLength`); each character typed is reported,
// a whitespace character ends the word before it and a newline the line before it.
struct Report {
  enum Kind { Character, Word, Line } kind;
  std::string text;
  bool operator==(const Report &) const = default;
};
struct EditDecision {
  bool allowed = false;
  std::vector<Report> reports;
};
EditDecision decideEdit(const std::string &text, size_t start, size_t end, size_t protectedLength,
                        const std::string &replacement, bool triggersEnabled);

}  // namespace pim::console

struct _GtkWidget;
struct _GtkTextBuffer;
struct _GtkTextIter;

class PimWindowTextInternal {
 public:
  using Trigger = void (*)(PimText);

  // A new window, shown (transparent until faded in by the caller); null without GTK (logged).
  static PimWindowTextInternal *make();
  ~PimWindowTextInternal();
  PimWindowTextInternal(const PimWindowTextInternal &) = delete;
  PimWindowTextInternal &operator=(const PimWindowTextInternal &) = delete;

  void enableTriggers(Trigger typedLine, Trigger typedWord, Trigger typedCharacter);
  void disableTriggers();
  // Not valid UTF-8: warned about, nothing appended.
  void appendLine(const char *utf8);
  void clear();
  void copyText();
  void selectAllText();
  bool canCopy() const;  // the Copy item is enabled: something is selected
  void close();
  bool isFullScreen() const;
  void setOpacity(double opacity);
  void becomeMainWindow();
  void resignMainWindow();

  // For tests: the text, and the widgets.
  std::string text() const;
  _GtkWidget *window() const { return window_; }
  _GtkWidget *textView() const { return textView_; }
  _GtkWidget *scrollView() const { return scrollView_; }
  bool atEnd() const;

 private:
  PimWindowTextInternal() = default;
  static void onInsertText(_GtkTextBuffer *buffer, _GtkTextIter *location, char *text, int length, void *self);
  static void onDeleteRange(_GtkTextBuffer *buffer, _GtkTextIter *start, _GtkTextIter *end, void *self);
  bool shouldChange(size_t start, size_t end, const std::string &replacement);

  bool triggersEnabled_ = false;
  Trigger typedLine_ = nullptr, typedWord_ = nullptr, typedCharacter_ = nullptr;
  std::shared_ptr<PimMenu> oldMenu_;
  bool isMain_ = false;
  _GtkWidget *window_ = nullptr;
  _GtkWidget *scrollView_ = nullptr;
  _GtkWidget *textView_ = nullptr;
  size_t protectedLength_ = 0;  // characters the composition appended (or cleared up to)
  bool editingItself_ = false;  // the window's own appends and clears pass the typing rules
  bool closed_ = false;
  // Whether the view shows the end: GTK lays text out lazily, so the scroll position the user
  // left decides, not a measurement taken while the layout may still grow.
  bool followsEnd_ = true;
};
