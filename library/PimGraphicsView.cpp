/*
 * Passes size, scale and cursor changes on to the layer and the native window, and guards the
 * viewport with a mutex because the draw queue writes it.
 */
#include "library/PimGraphicsView.h"

#include "library/PimGraphicsWindow.h"

PimGraphicsViewport PimGraphicsView::viewport() const {
  std::lock_guard lock(mutex_);
  return viewport_;
}

void PimGraphicsView::setViewport(const PimGraphicsViewport &viewport) {
  std::lock_guard lock(mutex_);
  viewport_ = viewport;
}

void PimGraphicsView::setFrameSize(double width, double height) {
  if (layer_) layer_->setBounds(width, height);
}

void PimGraphicsView::attachToWindow(double width, double height) {
  setViewport({0, 0, int32_t(width), int32_t(height)});
  setFrameSize(width, height);
}

void PimGraphicsView::backingScaleChanged() {
  if (!layer_) return;
  layer_->backingScaleChanged();
  // The bounds in points may be unchanged, in which case setBounds asks for no redraw.
  layer_->setNeedsDisplay();
}

void PimGraphicsView::applyCursor() {
  pim::display::Window *native = window_.nativeWindow();
  if (native) native->setCursor(uint32_t(window_.cursor()));
}
