#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/display/PimDisplayInternal.h"

namespace pim::display::internal {

// The circle cursor: a 48 × 48 white disc at 75 % opacity with a black outline at 15 %, one
// point inside the image's edge, the outline a 1-point line on the disc's edge; hot spot at the
// centre. Antialiased by 4 × 4 samples per pixel.
Cursor makeCircleCursor(Display *display) {
  constexpr int size = 48, samples = 4;
  constexpr double centre = size / 2.0, radius = centre - 1, halfLine = 0.5;
  XcursorImage *image = XcursorImageCreate(size, size);
  if (!image) return None;
  image->xhot = size / 2;
  image->yhot = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double fill = 0, stroke = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          double px = x + (sx + 0.5) / samples - centre, py = y + (sy + 0.5) / samples - centre;
          double d = std::sqrt(px * px + py * py);
          if (d <= radius) fill += 1;
          if (std::fabs(d - radius) <= halfLine) stroke += 1;
        }
      fill /= samples * samples;
      stroke /= samples * samples;
      // White at 0.75 under black at 0.15, premultiplied.
      double fillAlpha = 0.75 * fill, strokeAlpha = 0.15 * stroke;
      double alpha = strokeAlpha + fillAlpha * (1 - strokeAlpha);
      double white = fillAlpha * (1 - strokeAlpha);  // premultiplied grey level
      auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      uint32_t a = byte(alpha), g = byte(white);
      image->pixels[y * size + x] = a << 24 | g << 16 | g << 8 | g;
    }
  Cursor cursor = XcursorImageLoadCursor(display, image);
  XcursorImageDestroy(image);
  return cursor;
}

}  // namespace pim::display::internal
