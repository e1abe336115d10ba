/*
 * Turns a change of window rectangle into flags saying whether the user resized it and which
 * triggers to fire, and separately keeps content sizes above a minimum.
 */
#include "library/PimGraphicsWindowDelegate.h"

#include <algorithm>

// Each side is raised on its own, so the aspect ratio can change.
void PimGraphicsWindowDelegate::limitSize(double *width, double *height) {
  *width = std::max(*width, minimumContentSize);
  *height = std::max(*height, minimumContentSize);
}

PimGraphicsWindowDelegate::Outcome PimGraphicsWindowDelegate::configured(const Change &c) {
  Outcome outcome;
  bool resized = c.now.width != c.old.width || c.now.height != c.old.height;
  bool moved = c.now.x != c.old.x || c.now.y != c.old.y;
  bool programmaticResize = c.requestedByWindow || c.programmaticallyResizingWindow;
  if (resized && !programmaticResize) {
    outcome.userResizedWindow = true;
    outcome.fireUpdatedWindow = outcome.fireShowedWindow = true;
  }
  if (moved) {
    outcome.fireUpdatedWindow = true;
    // requestedByWindow doesn't count here: with it alone set, x going from 10 to 20 still fires
    // both triggers.
    if (!c.programmaticallyResizingWindow) outcome.fireShowedWindow = true;
  }
  // A size the window gave itself still tells the composition the size it now has.
  if (resized && programmaticResize) outcome.fireUpdatedWindow = true;
  return outcome;
}
