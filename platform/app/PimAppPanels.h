#pragma once
// GTK's save panel and alerts, run modally: the runtime core's event loop goes on serving the
// main queue, the X connection and GTK until the user answers. Main thread only.
//
//   if (auto path = PimApp_runSavePanel({"Save Movie", "Save", "mov", "pim"})) move(movie, *path);
//   PimApp_runAlert("Couldn't save the movie.", error);
#include <optional>
#include <string>

struct PimSavePanel {
  std::string title;        // the panel's title
  std::string prompt;       // the accepting button's label
  std::string fileType;     // the one allowed extension, without the dot
  std::string initialName;  // the suggested file name, without the extension
};

// The path the user chose, ending in the file type's extension; none when cancelled or without
// GTK (then logged).
std::optional<std::string> PimApp_runSavePanel(const PimSavePanel &panel);

// An error alert with an OK button; logged as well. Without GTK it is only logged.
void PimApp_runAlert(const std::string &message, const std::string &detail);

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
