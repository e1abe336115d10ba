#pragma once
// What the graphics window does when its frame changes under it: the decisions of the window's
// private delegate, kept apart from the X events that bring the changes.
//
//   PimGraphicsWindowDelegate::Outcome o = PimGraphicsWindowDelegate::configured(change);
//   if (o.userResizedWindow) ...; if (o.fireUpdatedWindow) fireUpdatedWindow(); ...
//
// The user can't make the content smaller than 5 × 5 points (the window's size hints carry the
// limit); a resize the system made itself doesn't count as the user's; a move tells the
// updated-window trigger even during a programmatic resize, the showed-window trigger only
// outside one.
#include "library/PimGraphicsWindow.h"

class PimGraphicsWindowDelegate {
 public:
  static constexpr double minimumContentSize = 5;

  struct Change {
    PimGraphicsRect old, now;          // the content before and after
    bool requestedByWindow = false;    // a size the window asked for itself (aspect lock, first size)
    bool programmaticallyResizingWindow = false;  // a full-screen transition is under way
  };
  struct Outcome {
    bool userResizedWindow = false;  // set the window's flag
    bool fireUpdatedWindow = false;
    bool fireShowedWindow = false;
  };

  // The proposed content size, raised to the minimum on each axis.
  static void limitSize(double *width, double *height);
  // A resize and a move, as one ConfigureNotify brings them.
  static Outcome configured(const Change &change);
};
