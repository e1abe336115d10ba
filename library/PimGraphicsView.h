#pragma once
// The content view of a graphics window: it carries the drawing layer, keeps the viewport the
// layer last drew into (pixels once drawn) and shows the window's cursor over the content.
#include <memory>
#include <mutex>

#include "library/PimGraphicsLayer.h"

class PimGraphicsWindow;

class PimGraphicsView {
 public:
  explicit PimGraphicsView(PimGraphicsWindow &window) : window_(window) {}

  void setLayer(std::shared_ptr<PimGraphicsLayer> layer) { layer_ = std::move(layer); }
  const std::shared_ptr<PimGraphicsLayer> &layer() const { return layer_; }

  PimGraphicsViewport viewport() const;
  void setViewport(const PimGraphicsViewport &viewport);

  // Main thread: the view's frame in points, as the window last saw it; the layer follows.
  void setFrameSize(double width, double height);
  // Main thread: the view is the window's content: the viewport starts as its frame.
  void viewDidMoveToWindow(double width, double height);
  void viewDidChangeBackingProperties();
  // Main thread: shows the window's cursor over the view; values beyond the known shapes
  // leave the default cursor.
  void resetCursorRects();

 private:
  PimGraphicsWindow &window_;
  std::shared_ptr<PimGraphicsLayer> layer_;
  mutable std::mutex mutex_;
  PimGraphicsViewport viewport_;
};
