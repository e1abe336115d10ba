/*
 * Puts up a save panel or an error alert as a modal GTK dialog, and moves files and makes
 * temporary names besides. Both dialogs take the same path: check that GTK is there and no other
 * dialog shows, build, attach to the X window, wait in runModal, destroy. Because runModal serves
 * the event loop, other main-queue work can run while the caller is still on the stack;
 * modalShowing is what keeps such work from nesting a second dialog. The folder of an accepted
 * path is kept for the next panel. The file functions at the end use none of this state.
 */
#include "platform/app/PimAppPanels.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimRuntimeState.h"

namespace {

// Main thread only.
bool modalShowing = false;
// Empty until a save panel is accepted, and kept only as long as the process runs.
std::string lastChosenFolder;

// A signal or a stop ends the program: a panel left waiting for an answer would hold it.
bool programIsEnding() {
  if (PimEventLoop_isTerminating()) return true;
  PimRuntimeState *runtime = PimRuntimeState::getCurrent();
  // Without a current runtime there is no composition to stop, so only the event loop's flag
  // counts.
  return runtime && runtime->getPersistentState()->isStopRequested();
}

// stat follows symbolic links, so a link to a folder passes; an empty or vanished path doesn't.
bool isFolder(const std::string &path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Never the working directory, which GTK would offer otherwise.
std::string initialFolder() {
  // Checked again at each panel, since the folder may have been removed or unmounted since it was
  // chosen.
  if (isFolder(lastChosenFolder)) return lastChosenFolder;
  const char *videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  if (videos && isFolder(videos)) return videos;
  return g_get_home_dir();
}

// Keeps the dialog above its window and tells the window manager it belongs to it.
void makeTransientFor(GtkWidget *dialog, uint64_t parentWindow) {
  if (!parentWindow) return;
  // Realizing creates the dialog's GdkWindow before it is shown; without it there would be nothing
  // to set the parent on below.
  gtk_widget_realize(dialog);
  GdkWindow *parent = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), Window(parentWindow));
  if (!parent) return;  // the window has gone
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
  g_object_unref(parent);
}

// Shows the dialog and serves the event loop until the user answers: the main queue, the X
// connection and GTK go on being served meanwhile, as in any modal session.
int runModal(GtkWidget *dialog) {
  // Lives on this stack frame and the response handler holds its address, so the handler must be
  // disconnected before returning.
  struct Answer {
    bool given = false;
    int response = GTK_RESPONSE_NONE;
  } answer;
  // Our own reference keeps the dialog valid for the disconnects below, even if something destroys
  // it while events are served.
  g_object_ref(dialog);
  gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *, gint response, gpointer data) {
                                      auto *a = static_cast<Answer *>(data);
                                      a->given = true;
                                      a->response = response;
                                    }),
                                    &answer);
  // Closing the dialog (Escape, the window manager's close) answers it; the caller destroys it.
  gulong closing = g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  // Set before the first event is served, since a block run by the loop may ask for a panel
  // itself.
  modalShowing = true;
  while (!answer.given && !programIsEnding()) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  modalShowing = false;
  g_signal_handler_disconnect(dialog, handler);
  g_signal_handler_disconnect(dialog, closing);
  g_object_unref(dialog);
  // Still GTK_RESPONSE_NONE when the loop ended because the program is ending; the save panel
  // takes anything but ACCEPT as a cancel.
  return answer.response;
}

// The label that names the file-name field: the one whose mnemonic leads to a text entry.
void relabelNameField(GtkWidget *widget, const char *text) {
  if (GTK_IS_LABEL(widget)) {
    GtkWidget *target = gtk_label_get_mnemonic_widget(GTK_LABEL(widget));
    if (target && GTK_IS_ENTRY(target)) gtk_label_set_text(GTK_LABEL(widget), text);
  }
  // forall also visits a container's internal children, which foreach would skip; the chooser's
  // name field lies among such nested widgets.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget *child, gpointer data) { relabelNameField(child, static_cast<const char *>(data)); },
        const_cast<char *>(text));
}

}  // namespace

std::optional<std::string> PimApp_runSavePanel(const PimSavePanel &panel) {
  if (!PimApp_useGtk()) {
    PIM_LOG("Error: There is no display to ask where to save: \"%s\" is left out.", panel.title.c_str());
    return std::nullopt;
  }
  if (modalShowing) {
    PIM_LOG("Error: Another panel is showing: \"%s\" is left out.", panel.title.c_str());
    return std::nullopt;
  }
  GtkWidget *dialog = gtk_file_chooser_dialog_new(panel.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, panel.prompt.c_str(),
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, initialFolder().c_str());
  // With fileType "mov" and initialName "pim", this gives ".mov", the suggested name "pim.mov" and
  // the filter pattern "*.mov".
  std::string extension = "." + panel.fileType;
  gtk_file_chooser_set_current_name(chooser, (panel.initialName + extension).c_str());
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, panel.fileType.c_str());
  gtk_file_filter_add_pattern(filter, ("*" + extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  if (!panel.nameLabel.empty()) relabelNameField(dialog, panel.nameLabel.c_str());
  makeTransientFor(dialog, panel.parentWindow);
  std::optional<std::string> chosen;
  if (runModal(dialog) == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path; the result then stays empty, as for a cancel.
    if (char *name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
      // The one allowed type: a name without it gets it, as the panel promised.
      if (chosen->size() < extension.size() ||
          chosen->compare(chosen->size() - extension.size(), extension.size(), extension) != 0)
        *chosen += extension;
      // "/home/a/pim.mov" leaves "/home/a"; for "/pim.mov" the slash is at 0, so one character is
      // kept and the folder is "/", not an empty string.
      std::size_t slash = chosen->rfind('/');
      if (slash != std::string::npos) lastChosenFolder = chosen->substr(0, slash ? slash : 1);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool PimApp_isModalShowing() { return modalShowing; }

void PimApp_runAlert(const std::string &message, const std::string &detail, uint64_t parentWindow) {
  // Logged before the checks, so the message is kept even when no alert can be shown.
  PIM_LOG("Error: %s %s", message.c_str(), detail.c_str());
  if (!PimApp_useGtk() || modalShowing || programIsEnding()) return;
  // The text goes through "%s" so that a percent sign in a message or path isn't read as a format.
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  if (!detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  char *name = PimApp_getName();
  gtk_window_set_title(GTK_WINDOW(dialog), name ? name : "");
  std::free(name);
  makeTransientFor(dialog, parentWindow);
  runModal(dialog);
  gtk_widget_destroy(dialog);
}

PimFileMoveResult PimApp_moveFile(const std::string &from, const std::string &to, bool replace, std::string *error) {
  GFile *source = g_file_new_for_path(from.c_str());
  GFile *destination = g_file_new_for_path(to.c_str());
  GError *failure = nullptr;
  PimFileMoveResult result = PimFileMove_Done;
  // GIO copies and then deletes the source when a plain rename can't cross file systems, so this
  // call can block for as long as a large file takes.
  if (!g_file_move(source, destination, replace ? G_FILE_COPY_OVERWRITE : G_FILE_COPY_NONE, nullptr, nullptr,
                   nullptr, &failure)) {
    result = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS) ? PimFileMove_Exists : PimFileMove_Failed;
    // Filled for PimFileMove_Exists as well as for PimFileMove_Failed, and left untouched on
    // success.
    if (error) *error = failure ? failure->message : "the file couldn't be moved";
    g_clear_error(&failure);
  }
  g_object_unref(source);
  g_object_unref(destination);
  return result;
}

// Stops at one character: "/tmp//" becomes "/tmp", while "/" stays as it is.
std::string PimApp_temporaryDirectory() {
  std::string directory = g_get_tmp_dir();
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

std::string PimApp_globallyUniqueString() {
  char *uuid = g_uuid_string_random();
  std::string text = uuid;
  g_free(uuid);
  // GLib writes the UUID's hex digits in lower case; they are made capitals here, and the hyphens
  // pass through unchanged.
  for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
