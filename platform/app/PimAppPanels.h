#pragma once
// GTK's save panel and alerts, run modally: the runtime core's event loop goes on serving the
// main queue, the X connection and GTK until the user answers, or until the program is ending
// (a signal or a stop: nobody may be there to answer), which answers as a cancel. One at a
// time: while one shows, PimApp_isModalShowing is true and another isn't shown. Main thread only.
//
//   if (auto path = PimApp_runSavePanel({"Save Movie", "Save", "Save To:", "mov", "pim", xWindow})) move(*path);
//   PimApp_runAlert("Couldn't save the movie.", error, xWindow);
#include <cstdint>
#include <optional>
#include <string>

struct PimSavePanel {
  std::string title;        // the panel's title
  std::string prompt;       // the accepting button's label
  std::string nameLabel;    // the label of the file-name field; empty keeps GTK's
  std::string fileType;     // the one allowed extension, without the dot
  std::string initialName;  // the suggested file name, without the extension
  uint64_t parentWindow = 0;  // the X window the panel belongs to (transient for it); 0 for none
};

// The path the user chose, ending in the file type's extension; none when cancelled, without
// GTK or while another panel shows (then logged). The panel starts in the folder of the path
// chosen last, else the user's Videos folder, else the home folder.
std::optional<std::string> PimApp_runSavePanel(const PimSavePanel &panel);

// An error alert with an OK button, transient for the X window when one is given; logged as
// well. Without GTK, or while another panel shows, it is only logged.
void PimApp_runAlert(const std::string &message, const std::string &detail, uint64_t parentWindow = 0);

// Whether a save panel or an alert is showing; its window's own input waits meanwhile.
bool PimApp_isModalShowing();

// Files the panels lead to.

enum PimFileMoveResult { PimFileMove_Done, PimFileMove_Exists, PimFileMove_Failed };

// Moves a file, to another file system too. Without replace, an existing file at the destination
// is left alone and PimFileMove_Exists returned; with it, that file is replaced. A failure's
// reason goes to error.
PimFileMoveResult PimApp_moveFile(const std::string &from, const std::string &to, bool replace, std::string *error);

// The temporary folder (TMPDIR, else /tmp), without a trailing slash.
std::string PimApp_temporaryDirectory();

// A text unique to this call among all processes and machines (a random UUID).
std::string PimApp_globallyUniqueString();
