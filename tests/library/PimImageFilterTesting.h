#pragma once
// What the image filter tests share: holding unheld values, images made from CPU pixels, and
// their pixels read back.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "type/PimImage.h"

namespace pim::test {

using pim::Held;

// Premultiplied bytes of a straight colour, as an image of it would hold them.
struct Bgra {
  uint8_t b, g, r, a;
};
inline Bgra premultipliedBytes(double r, double g, double b, double a) {
  auto byte = [](double v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.), 1.) * 255)); };
  return Bgra{byte(b * a), byte(g * a), byte(r * a), byte(a)};
}

// An 8-bit image of the pixels (rows bottom first).
inline PimImage imageOf(const std::vector<Bgra> &pixels, uint64_t width, uint64_t height) {
  auto *copy = static_cast<Bgra *>(std::malloc(pixels.size() * sizeof(Bgra)));
  std::memcpy(copy, pixels.data(), pixels.size() * sizeof(Bgra));
  return PimImage_makeFromBuffer(copy, GL_BGRA, width, height, PimImageColorDepth_8, [](void *p) { std::free(p); });
}

inline PimImage solidImage(Bgra pixel, uint64_t width, uint64_t height) {
  return imageOf(std::vector<Bgra>(width * height, pixel), width, height);
}

// A 32-bit float BGRA image of the pixels (four floats each, rows bottom first).
inline PimImage floatImageOf(const std::vector<float> &bgra, uint64_t width, uint64_t height) {
  auto *copy = static_cast<float *>(std::malloc(bgra.size() * sizeof(float)));
  std::memcpy(copy, bgra.data(), bgra.size() * sizeof(float));
  return PimImage_makeFromBuffer(copy, GL_BGRA, width, height, PimImageColorDepth_32, [](void *p) { std::free(p); });
}

inline std::vector<uint8_t> bytesOf(PimImage image) {
  const unsigned char *p = PimImage_getBuffer(image, GL_BGRA);
  if (!p) return {};
  return std::vector<uint8_t>(p, p + image->pixelsWide * image->pixelsHigh * 4);
}

inline std::vector<float> floatsOf(PimImage image) {
  const unsigned char *p = PimImage_getBuffer(image, GL_RGBA32F);
  if (!p) return {};
  const float *f = reinterpret_cast<const float *>(p);
  return std::vector<float>(f, f + image->pixelsWide * image->pixelsHigh * 4);
}

}  // namespace pim::test
