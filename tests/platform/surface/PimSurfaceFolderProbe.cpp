// Publishes one surface and reads it back, as a process that starts fresh under its user: exit 0
// when the interprocess form works, 1 when it was refused. What the layer logs goes to stderr.
#include <cstdint>
#include <cstdio>

#include "platform/surface/PimSurface.h"

int main() {
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  uint8_t pixels[16] = {1, 2, 3, 4};
  bool ok = PimSurface_publish(surface, pixels, 8);
  if (ok) {
    PimSurfaceSharedReader reader(PimSurface_getId(surface));
    uint8_t copy[16] = {};
    ok = reader.isValid() && reader.copyPixels(copy) && copy[3] == 4;
  }
  std::printf("%s\n", PimSurface_getSharedFolder().c_str());
  PimSurface_release(surface);
  return ok ? 0 : 1;
}
