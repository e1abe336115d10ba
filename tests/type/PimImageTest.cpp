/*
 * Drives the image type end to end: pixels are handed over in a heap block, become a GL texture,
 * and are read back in several formats to be compared with bytes worked out by hand. Ownership is
 * checked along the way through a shared counter that the free callback raises, and through
 * texture, reference and live object counts. Because that counter and the texture pool outlast a
 * single test, tests compare the counter with a value saved beforehand and give pool entries back.
 * Later tests cover threads, JSON forms that name a live image or a shared surface, and the
 * conversions of the color depth and wrap mode enumerations.
 */
#include "type/PimImage.h"

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "type/list/PimList_PimImage.h"
#include "type/list/PimList_PimImageColorDepth.h"
#include "type/list/PimList_PimImageWrapMode.h"
#include "tests/support/PimTestSupport.h"

namespace {

// Empty on purpose: it only gives the GL fixture's helpers and setup to the image tests. The
// enumeration tests at the end use plain TEST, since they convert values and make no texture.
class PimImageTest : public PimGlTest {};

using pim::test::taken;

// Pixels in a malloc block, and a free callback that counts what it frees.
std::atomic<int> buffersFreed{0};
// The lambda captures nothing, as the counter is global. It frees first and counts second, so a
// raised count means the block is already gone. The counter is atomic because images are also
// released on worker threads.
PimImageBufferFreeCallback countingFree() {
  return [](void *p) {
    std::free(p);
    ++buffersFreed;
  };
}
// The copy must come from malloc because countingFree ends with std::free. The block passes to the
// image, so callers keep the pointer only to compare addresses. Bytes are copied with memcpy, so T
// has to be trivially copyable.
template <class T>
T *copyToHeap(const std::vector<T> &values) {
  auto *p = static_cast<T *>(std::malloc(values.size() * sizeof(T)));
  std::memcpy(p, values.data(), values.size() * sizeof(T));
  return p;
}

// A held image, released at the end of the scope.
using Held = pim::Held<PimImage>;

// The step of 37 is odd, so values repeat only after 256 bytes and a shifted row or swapped
// channel shows up as a mismatch. Seed 1 starts 11, 48, 85, 122; at index 7, 259 + 11 = 270 wraps
// to 14.
std::vector<uint8_t> pattern(std::size_t bytes, int seed) {
  std::vector<uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = uint8_t((i * 37 + seed * 11) & 0xFF);
  return v;
}

TEST_F(PimImageTest, TightBuffersComeBackAsTheCallersOwnAndOtherFormatsAreReadExactly) {
  const int w = 5, h = 3;
  std::vector<uint8_t> bgra = pattern(w * h * 4, 1);
  for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;  // opaque, so RGB reads need no unpremultiplying
  uint8_t *pixels = copyToHeap(bgra);
  // Ownership of the block moves to the image here. Holding on to the raw pointer is still useful:
  // getting the very same address back for GL_BGRA proves that no copy was made.
  Held held(PimImage_makeFromBuffer(pixels, GL_BGRA, w, h, PimImageColorDepth_8, countingFree()));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->internalFormat, uint32_t(GL_RGBA));
  EXPECT_EQ(held->textureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_EQ(held->scaleFactor, 1.f);
  EXPECT_EQ(PimImage_getBuffer(held, GL_BGRA), pixels);

  std::vector<uint8_t> rgba(bgra.size()), rgb(w * h * 3), luminance(w * h);
  // Builds the expected bytes by swapping blue and red. The first pixel is B 11, G 48, R 85, A
  // 255, so it becomes 85, 48, 11, 255 as RGBA, 85, 48, 11 as RGB and 85 as luminance.
  for (int i = 0; i < w * h; ++i) {
    rgba[4 * i] = bgra[4 * i + 2], rgba[4 * i + 1] = bgra[4 * i + 1], rgba[4 * i + 2] = bgra[4 * i];
    rgba[4 * i + 3] = bgra[4 * i + 3];
    rgb[3 * i] = bgra[4 * i + 2], rgb[3 * i + 1] = bgra[4 * i + 1], rgb[3 * i + 2] = bgra[4 * i];
    luminance[i] = bgra[4 * i + 2];  // a texture read as luminance gives its red
  }
  const unsigned char *readRGBA = PimImage_getBuffer(held, GL_RGBA);
  ASSERT_NE(readRGBA, nullptr);
  EXPECT_TRUE(BytesNear(readRGBA, rgba.data(), rgba.size()));
  EXPECT_EQ(PimImage_getBuffer(held, GL_RGBA), readRGBA);  // cached
  ASSERT_NE(PimImage_getBuffer(held, GL_RGB), nullptr);
  EXPECT_TRUE(BytesNear(PimImage_getBuffer(held, GL_RGB), rgb.data(), rgb.size()));
  ASSERT_NE(PimImage_getBuffer(held, GL_LUMINANCE), nullptr);
  EXPECT_TRUE(BytesNear(PimImage_getBuffer(held, GL_LUMINANCE), luminance.data(), luminance.size()));

  PimLogCapture log;
  // A format that isn't known gives null and a log line with the value in hex. The capture has to
  // exist before this call to see that line.
  EXPECT_EQ(PimImage_getBuffer(held, 0x1234), nullptr);
  EXPECT_TRUE(log.contains("Error: Unknown format 0x1234."));
}

TEST_F(PimImageTest, FloatAndHalfFloatPixelsRoundTrip) {
  const int w = 3, h = 2;
  std::vector<float> rgba(w * h * 4);
  // Runs from -0.25 to 0.46875 in steps of 1/32, which floats hold exactly. A path that clamped to
  // 0..1 or went through 8 bits would lose the negative values or the fine steps.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = float(i) / 32.f - 0.25f;  // beyond 0..1 too
  Held held(PimImage_makeFromBuffer(copyToHeap(rgba), GL_RGBA, w, h, PimImageColorDepth_32, countingFree()));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->internalFormat, uint32_t(GL_RGBA32F));
  EXPECT_EQ(PimImage_getColorDepth(held), PimImageColorDepth_32);
  auto *read = reinterpret_cast<const float *>(PimImage_getBuffer(held, GL_RGBA32F));  // as BGRA floats
  ASSERT_NE(read, nullptr);
  // The pixels went in as RGBA and come out as BGRA, so indexes 0 and 2 trade places while green
  // and alpha stay.
  for (int i = 0; i < w * h; ++i) {
    EXPECT_FLOAT_EQ(read[4 * i], rgba[4 * i + 2]);
    EXPECT_FLOAT_EQ(read[4 * i + 1], rgba[4 * i + 1]);
    EXPECT_FLOAT_EQ(read[4 * i + 2], rgba[4 * i]);
    EXPECT_FLOAT_EQ(read[4 * i + 3], rgba[4 * i + 3]);
  }
  // With the same value in each channel, order can't matter and alpha is opaque, so this half
  // checks only that 16-bit floats survive bit for bit.
  std::vector<uint16_t> half(w * h * 4, 0x3C00);  // 1.0
  Held halfImage(PimImage_makeFromBuffer(copyToHeap(half), GL_BGRA, w, h, PimImageColorDepth_16, countingFree()));
  ASSERT_NE(halfImage, nullptr);
  EXPECT_EQ(halfImage->internalFormat, uint32_t(GL_RGBA16F));
  auto *readHalf = reinterpret_cast<const uint16_t *>(PimImage_getBuffer(halfImage, GL_RGBA16F));
  ASSERT_NE(readHalf, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(readHalf, readHalf + half.size()), half);
}

// Rows bytesPerRow apart with junk after each row: every row must arrive unskewed.
TEST_F(PimImageTest, StridedRowsArriveUnskewed) {
  // GL describes row spacing as a row length in pixels times the pixel size, rounded up to an
  // alignment of 1, 2, 4 or 8. For 5 RGB pixels 20 bytes apart, a row length of 6 gives 18 bytes,
  // which alignment 4 rounds up to 20.
  struct Case {
    uint32_t format;
    int channels, width;
    uint64_t bytesPerRow;
  } cases[] = {
      {GL_RGB, 3, 3, 9},    {GL_RGB, 3, 3, 12},  // whole pixels: a row length of 4
      {GL_RGB, 3, 3, 10},                        // alignment 2
      {GL_RGB, 3, 3, 15},   {GL_RGB, 3, 5, 20},  // wider than the row rounded to 4
      {GL_RGB, 3, 2, 10},                        // alignment 2 and a row length of 3
      {GL_BGRA, 4, 10, 40}, {GL_BGRA, 4, 10, 48}, {GL_BGRA, 4, 7, 64},
      {GL_LUMINANCE, 1, 3, 7}, {GL_LUMINANCE_ALPHA, 2, 3, 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " pixels, " + std::to_string(k.bytesPerRow) + " bytes apart");
    const int h = 4;
    // The padding is filled from the same pattern as the pixels, so a row that starts too early or
    // too late picks up wrong values rather than zeros.
    std::vector<uint8_t> strided = pattern(k.bytesPerRow * h, k.width);
    std::vector<uint8_t> tight;
    // Cuts the padding away to get the expected result. With 3 RGB pixels 10 bytes apart, bytes 0
    // to 8, 10 to 18, 20 to 28 and 30 to 38 are kept, 36 in all.
    for (int row = 0; row < h; ++row)
      tight.insert(tight.end(), strided.begin() + row * k.bytesPerRow,
                   strided.begin() + row * k.bytesPerRow + k.width * k.channels);
    uint8_t *pixels = copyToHeap(strided);
    Held held(PimImage_makeFromBufferWithStride(pixels, k.format, k.width, h, k.bytesPerRow, PimImageColorDepth_8,
                                                countingFree()));
    ASSERT_NE(held, nullptr);
    // Asking for the format that was passed in can return the original block only if that block
    // has no gaps. Otherwise the answer is a separate buffer with the rows packed tightly.
    const unsigned char *read = PimImage_getBuffer(held, k.format);
    ASSERT_NE(read, nullptr);
    // Only a tight layout hands back the caller's own buffer.
    EXPECT_EQ(read == pixels, k.bytesPerRow == uint64_t(k.width * k.channels));
    EXPECT_TRUE(BytesNear(read, tight.data(), tight.size()));
  }
}

// Three RGB pixels take 9 bytes. Spacing 13 is odd, so it would need alignment 1 and a multiple of
// 3; 14 falls between what alignment 2 can reach, 12 and 16. Spacing 8 is shorter than the row
// itself, which has its own message.
TEST_F(PimImageTest, StridesThatCantBeUnpackedGiveNoImageAndFreeThePixels) {
  struct Case {
    int width;
    uint64_t bytesPerRow;
    const char *message;
  } cases[] = {{3, 13, "GL can't unpack rows that far apart."},
               {3, 14, "GL can't unpack rows that far apart."},
               {3, 8, "a row is longer than that."}};
  for (const Case &k : cases) {
    PimLogCapture log;
    // Saved for each case because the counter is never reset and earlier tests have raised it too.
    int before = buffersFreed;
    EXPECT_EQ(PimImage_makeFromBufferWithStride(std::malloc(64), GL_RGB, k.width, 2, k.bytesPerRow,
                                                PimImageColorDepth_8, countingFree()),
              nullptr);
    // A refused call still consumes the pixels: the callback runs exactly once. A caller that also
    // freed them after a null result would free them twice.
    EXPECT_EQ(buffersFreed, before + 1);
    EXPECT_TRUE(log.contains(k.message)) << k.bytesPerRow;
  }
}

TEST_F(PimImageTest, SizesThatATextureCantHaveGiveNoImage) {
  uint64_t maximum = PimGlTexture_getMaximumSize(GL_TEXTURE_2D);
  // The last two pairs catch narrowing. Minus 4 as an unsigned 64-bit number is huge but turns
  // negative in a signed int, and 65540 cut to 16 bits would look like a harmless width of 4, for
  // which the 16-byte block is just large enough.
  const uint64_t sizes[][2] = {{0, 4}, {4, 0}, {maximum + 1, 1}, {uint64_t(int64_t(-4)), 4}, {65536 + 4, 1}};
  for (const auto &size : sizes) {
    PimLogCapture log;
    int before = buffersFreed;
    EXPECT_EQ(PimImage_makeFromBuffer(std::malloc(16), GL_BGRA, size[0], size[1], PimImageColorDepth_8, countingFree()),
              nullptr);
    EXPECT_EQ(buffersFreed, before + 1);
  }
  // Taken before the failing calls so that the comparison at the end shows they left no half-made
  // image on the heap.
  uint64_t live = PimHeap_getLiveCount();
  // Texture name 0 is refused, as GL keeps it for no texture. The following calls use a nonzero
  // name, so there the size alone is the reason for refusal.
  EXPECT_EQ(PimImage_make(0, GL_RGBA, 4, 4), nullptr);
  EXPECT_EQ(PimImage_make(5, GL_RGBA, 0, 4), nullptr);
  EXPECT_EQ(PimGlTexture_getCount(5), 0);  // counts no texture
  EXPECT_EQ(PimImage_make(5, GL_RGBA, maximum + 1, 4), nullptr);
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST_F(PimImageTest, AMissingFreeCallbackGivesNoImageAndWarnsOnce) {
  PimLogCapture log;
  // Here the pixels stay with the vector. Without a callback the image has no way to give them
  // back, so it is refused and the vector's own destructor remains the only release.
  std::vector<uint8_t> pixels(16);
  EXPECT_EQ(PimImage_makeFromBuffer(pixels.data(), GL_BGRA, 2, 2, PimImageColorDepth_8, nullptr), nullptr);
  EXPECT_EQ(PimImage_makeFromBuffer(pixels.data(), GL_BGRA, 2, 2, PimImageColorDepth_8, nullptr), nullptr);
  std::size_t warnings = 0;
  for (const auto &r : log.records())
    if (r.message.find("now take ownership of `pixels`") != std::string::npos) ++warnings;
  EXPECT_LE(warnings, 1u);  // once per process: an earlier test may have had it

  // An image around a client's texture needs a callback just as much, even if the client has
  // nothing to do in it.
  EXPECT_EQ(PimImage_makeClientOwned(1, GL_RGBA, 2, 2, nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Error: freeCallback may not be NULL."));
}

// A failed read is told by a null pointer, never by the content of the first pixel, so any color
// has to be readable.
TEST_F(PimImageTest, AFirstPixelLikeTheOldFailureMarkReadsBack) {
  // Read as RGBA these bytes spell "Pim" and a zero.
  uint8_t *pixels = copyToHeap(std::vector<uint8_t>{'m', 'i', 'P', 0, 1, 2, 3, 4});
  Held held(PimImage_makeFromBuffer(pixels, GL_BGRA, 2, 1, PimImageColorDepth_8, countingFree()));
  const unsigned char *read = PimImage_getBuffer(held, GL_RGBA);
  ASSERT_NE(read, nullptr);
  // The bytes m, i, P, 0 reverse their first three to P, i, m, 0, and 1, 2, 3, 4 become 3, 2, 1,
  // 4. Zero tolerance also shows that color under an alpha of 0 isn't cleared or rescaled.
  const uint8_t expected[] = {'P', 'i', 'm', 0, 3, 2, 1, 4};
  EXPECT_TRUE(BytesNear(read, expected, 8, 0));
}

// Satisfies the required callback while leaving the texture to the test, which deletes it itself.
// The Held image may therefore be released after its texture is gone.
void ignoreTexture(const PimGlTextureDescription *) {}

TEST_F(PimImageTest, ReadBackFailuresComeFromGlAndCacheNothing) {
  PimLogCapture log;
  // A name no texture has: GL reports no pixels.
  GLuint unused = 0;
  // GL calls need a current context, so this runs inside perform. glGenTextures only reserves a
  // name; no texture exists until the name is bound, which is why a read finds nothing.
  perform([&](PimGlContextRef) { glGenTextures(1, &unused); });
  Held missing(PimImage_makeClientOwned(unused, GL_RGBA, 2, 2, ignoreTexture, nullptr));
  EXPECT_EQ(PimImage_getBuffer(missing, GL_BGRA), nullptr);
  EXPECT_TRUE(log.contains("has no pixels to read"));
  deleteTexture(unused);

  // Depth pixels can't be turned into colors, so a GL_BGRA request must fail with a message that
  // names the format to use. The read as GL_DEPTH_COMPONENT16 afterwards shows that the earlier
  // failure does not stick to the image.
  GLuint depth = makeTexture(GL_TEXTURE_2D, GL_DEPTH_COMPONENT, 2, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
  Held depthImage(PimImage_makeClientOwned(depth, GL_DEPTH_COMPONENT, 2, 2, ignoreTexture, nullptr));
  EXPECT_EQ(PimImage_getBuffer(depthImage, GL_BGRA), nullptr);
  EXPECT_TRUE(log.contains("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16."));
  EXPECT_NE(PimImage_getBuffer(depthImage, GL_DEPTH_COMPONENT16), nullptr);
  EXPECT_EQ(PimImage_getColorDepth(depthImage), PimImageColorDepth_16);
  deleteTexture(depth);
}

TEST_F(PimImageTest, ARecordLargerThanItsTextureReadsWithinItsBuffer) {
  std::vector<uint8_t> bgra(2 * 2 * 4, 200);
  GLuint small = makeTexture(GL_TEXTURE_2D, GL_RGBA, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
  // The record claims 4 by 3 pixels over a 2 by 2 texture, so the buffer has to be sized from the
  // record, 4 * 3 * 4 = 48 bytes.
  Held large(PimImage_makeClientOwned(small, GL_RGBA, 4, 3, ignoreTexture, nullptr));
  const unsigned char *read = PimImage_getBuffer(large, GL_BGRA);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read[0], 200);
  // Byte 15 ends the first row of the record. Had the four texture pixels been packed one after
  // another, they would fill bytes 0 to 15 and this would be 200; zero shows that rows keep the
  // record's width.
  EXPECT_EQ(read[4 * 4 - 1], 0);  // the record's pixels beyond the texture are zero
  EXPECT_EQ(read[4 * 4 * 3 - 1], 0);
  deleteTexture(small);
}

TEST_F(PimImageTest, EqualityWithinTolerance) {
  const int w = 4, h = 2;
  std::vector<uint8_t> grey(w * h * 4), lum(w * h), near(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    // Greys run from 0 to 210 in steps of 30, with the same value in the single channel and in
    // blue, green and red, so both layouts describe one picture.
    grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = lum[i] = uint8_t(30 * i);
    grey[4 * i + 3] = 255;
  }
  near = grey;
  // Byte 9 is the green of the third pixel, which goes from 60 to 61. That single step must break
  // exact equality and pass with a tolerance of 1.
  near[9] += 1;
  Held a(PimImage_makeFromBuffer(copyToHeap(grey), GL_BGRA, w, h, PimImageColorDepth_8, countingFree()));
  Held b(PimImage_makeFromBuffer(copyToHeap(near), GL_BGRA, w, h, PimImageColorDepth_8, countingFree()));
  Held l(PimImage_makeFromBuffer(copyToHeap(lum), GL_LUMINANCE, w, h, PimImageColorDepth_8, countingFree()));
  // Same bytes with width and height swapped, so only the dimensions can make it unequal.
  Held other(PimImage_makeFromBuffer(copyToHeap(grey), GL_BGRA, h, w, PimImageColorDepth_8, countingFree()));
  EXPECT_TRUE(PimImage_areEqual(a, a));
  EXPECT_TRUE(PimImage_areEqual(nullptr, nullptr));
  EXPECT_FALSE(PimImage_areEqual(a, nullptr));
  EXPECT_FALSE(PimImage_areEqual(a, b));
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(a, b, 1));
  EXPECT_TRUE(PimImage_areEqual(a, l));  // 4 channels and 1 with the same greys
  EXPECT_TRUE(PimImage_areEqual(l, a));
  EXPECT_FALSE(PimImage_areEqual(a, other));

  // A null image sorts after a real one, and two nulls are not less than each other, as a strict
  // ordering for sorting requires.
  EXPECT_TRUE(PimImage_isLessThan(a, nullptr));
  EXPECT_FALSE(PimImage_isLessThan(nullptr, a));
  EXPECT_FALSE(PimImage_isLessThan(nullptr, nullptr));
  EXPECT_TRUE(PimImage_isLessThan(other, a));  // narrower first
  EXPECT_FALSE(PimImage_isLessThan(a, b));
}

TEST_F(PimImageTest, EmptinessAndDarkness) {
  // The dark image has 3 in alpha as well as in the colors, so it is neither transparent nor
  // empty. The cutoff is inclusive: 3 passes at 3 and fails at 2.
  std::vector<uint8_t> clear(16, 0), dark(16, 3);
  Held transparent(PimImage_makeFromBuffer(copyToHeap(clear), GL_BGRA, 2, 2, PimImageColorDepth_8, countingFree()));
  Held dim(PimImage_makeFromBuffer(copyToHeap(dark), GL_BGRA, 2, 2, PimImageColorDepth_8, countingFree()));
  EXPECT_TRUE(PimImage_isEmpty(nullptr));
  EXPECT_TRUE(PimImage_isEmpty(transparent));
  EXPECT_FALSE(PimImage_isEmpty(dim));
  // Null counts as empty but not as black or transparent, so the two questions can't stand in for
  // each other.
  EXPECT_FALSE(PimImage_isBlackOrTransparent(nullptr, 0));
  EXPECT_TRUE(PimImage_isBlackOrTransparent(dim, 3));
  EXPECT_FALSE(PimImage_isBlackOrTransparent(dim, 2));
  EXPECT_TRUE(PimImage_isPopulated(dim));
  EXPECT_FALSE(PimImage_isPopulated(nullptr));
}

TEST_F(PimImageTest, WrapModeIsTheTexturesAndSharedByItsImages) {
  Held a(PimImage_makeFromBuffer(std::calloc(16, 1), GL_BGRA, 2, 2, PimImageColorDepth_8, countingFree()));
  // A second image with a different size on the same texture. The mode is set through one and read
  // through the other, which works only if it is kept with the texture and not in the record.
  Held b(PimImage_make(a->textureName, a->internalFormat, 1, 2));
  EXPECT_EQ(PimImage_getWrapMode(a), PimImageWrapMode_ClampEdgePixels);  // a new texture clamps
  for (PimImageWrapMode mode : {PimImageWrapMode_None, PimImageWrapMode_Repeat, PimImageWrapMode_MirroredRepeat,
                                PimImageWrapMode_ClampEdgePixels}) {
    PimImage_setWrapMode(a, mode);
    EXPECT_EQ(PimImage_getWrapMode(b), mode);
  }
  // The loop ended on clamping, so reading None here proves that an out-of-range mode is applied
  // as None rather than ignored.
  PimImage_setWrapMode(a, PimImageWrapMode(9));
  EXPECT_EQ(PimImage_getWrapMode(a), PimImageWrapMode_None);
  EXPECT_EQ(PimGlTexture_getCount(a->textureName), 2);
}

TEST_F(PimImageTest, RectangleAndSummary) {
  GLuint t = makeTexture(GL_TEXTURE_2D, GL_RGBA, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // The recorded size differs from the real 4 by 2 texture to show that the rectangle follows the
  // record. Width is fixed at 2 units and height keeps the proportions: 2 * 1080 / 1920 = 1.125.
  Held hd(PimImage_makeClientOwned(t, GL_RGBA, 1920, 1080, ignoreTexture, nullptr));
  PimRectangle r = PimImage_getRectangle(hd);
  EXPECT_FLOAT_EQ(r.center.x, 0);
  EXPECT_FLOAT_EQ(r.center.y, 0);
  EXPECT_FLOAT_EQ(r.size.x, 2);
  EXPECT_FLOAT_EQ(r.size.y, 1.125);
  PimRectangle none = PimImage_getRectangle(nullptr);
  EXPECT_EQ(none.size.x, 0);
  EXPECT_EQ(none.size.y, 0);

  Held small(PimImage_makeClientOwned(t, GL_RGBA, 4, 2, ignoreTexture, nullptr));
  EXPECT_EQ(taken(PimImage_getSummary(small)),
            "<div>4\u00d72 pixels @ 1x</div><div>RGBA, each channel 8-bit unsigned integer</div>"
            "<div>OpenGL: GL_TEXTURE_2D, GL_RGBA, ID " +
                std::to_string(t) + "</div>");
  EXPECT_EQ(taken(PimImage_getSummary(nullptr)), "No image");
  deleteTexture(t);
}

TEST_F(PimImageTest, FreeingGivesBackTheBufferAndTheTexture) {
  int before = buffersFreed;
  // A plain pointer is used instead of Held because the checks must run after the release. The
  // texture name is copied out next, since the record can't be read once it is freed.
  PimImage image = PimImage_makeFromBuffer(std::calloc(64, 1), GL_BGRA, 4, 4, PimImageColorDepth_8, countingFree());
  uint32_t texture = image->textureName;
  PimRetain(image);
  ASSERT_NE(PimImage_getBuffer(image, GL_RGBA), nullptr);  // and a buffer of the image's own
  EXPECT_EQ(PimGlTexture_getCount(texture), 1);
  PimRelease(image);
  // The image held two buffers by now, but the callback counts only the one the caller supplied.
  // The buffer made for the GL_RGBA read is the image's own and must not go through it.
  EXPECT_EQ(buffersFreed, before + 1);
  EXPECT_EQ(PimGlTexture_getCount(texture), 0);
  // The texture is back in the pool.
  perform([&](PimGlContextRef c) {
    // Asking the pool for the same size and format must return the same name. It is handed back
    // straight away so that the test doesn't keep the pool's texture.
    EXPECT_EQ(PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 4, 4, GL_BGRA, nullptr),
              texture);
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 4, 4, texture);
  });
}

TEST_F(PimImageTest, ManyThreadsReadOneImageAndEachFormatIsReadOnce) {
  Held held(PimImage_makeFromBuffer(copyToHeap(pattern(64 * 64 * 4, 3)), GL_BGRA, 64, 64, PimImageColorDepth_8,
                                    countingFree()));
  constexpr int threads = 8;
  // GL_BGRA is left out because it would just return the supplied block. These four all need a
  // conversion, so the threads compete to fill the cache.
  const uint32_t formats[] = {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_BGR};
  // Sized before the threads start, and each thread appends only to its own element, so no lock is
  // needed. The barrier lets all of them begin together to make overlapping first reads likely.
  std::vector<std::vector<const unsigned char *>> seen(threads);
  std::barrier start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (uint32_t f : formats) seen[t].push_back(PimImage_getBuffer(held, f));
    });
  for (auto &w : workers) w.join();
  for (int t = 0; t < threads; ++t) {
    // Equal addresses, not just equal bytes, show that all threads got one shared buffer for each
    // format.
    EXPECT_EQ(seen[t], seen[0]);
    for (const unsigned char *p : seen[t]) EXPECT_NE(p, nullptr);
  }
}

TEST_F(PimImageTest, ManyThreadsMakeCompareAndFreeImages) {
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      for (int r = 0; r < 20; ++r) {
        // Both images get their own heap copy of this vector, since each frees what it was given.
        // A stride of 0 in the second call stands for tightly packed rows, so the two must compare
        // equal.
        std::vector<uint8_t> p = pattern(16 * 8 * 4, t + r);
        PimImage a = PimImage_makeFromBuffer(copyToHeap(p), GL_BGRA, 16, 8, PimImageColorDepth_8, countingFree());
        PimImage b = PimImage_makeFromBufferWithStride(copyToHeap(p), GL_BGRA, 16, 8, 0, PimImageColorDepth_8,
                                                       countingFree());
        PimRetain(a);
        PimRetain(b);
        if (!PimImage_areEqual(a, b) || !PimImage_getBuffer(a, GL_RGBA)) ++failures;
        PimRelease(a);
        PimRelease(b);
      }
    });
  for (auto &w : workers) w.join();
  // Read after the joins, when no worker can still change it.
  EXPECT_EQ(failures, 0);
}

TEST_F(PimImageTest, TheInProcessFormNamesLiveImagesOnly) {
  Held held(PimImage_makeFromBuffer(std::calloc(4 * 6, 1), GL_BGRA, 3, 2, PimImageColorDepth_8, countingFree()));
  // This form carries the image's address, so parsing it returns the very same image rather than a
  // copy. It is meaningful only within this process and while the image is alive.
  json_object *js = PimImage_getJson(held);
  EXPECT_EQ(PimImage_makeFromJson(js), held);
  // A dimension of 0 keeps the recorded one, and 3 is already the width, so nothing changes and
  // the same image comes back. Width 6 below differs, so a new image is made over the same texture
  // with height still 2.
  EXPECT_EQ(PimImage_makeFromJsonWithDimensions(js, 3, 0), held);
  Held relabelled(PimImage_makeFromJsonWithDimensions(js, 6, 0));
  ASSERT_NE(relabelled, nullptr);
  EXPECT_NE(relabelled, held);
  EXPECT_EQ(relabelled->textureName, held->textureName);
  EXPECT_EQ(relabelled->pixelsWide, 6u);
  EXPECT_EQ(relabelled->pixelsHigh, 2u);
  json_object_put(js);

  EXPECT_EQ(PimImage_makeFromString(taken(PimImage_getString(held)).c_str()), held);
  // A valid address that holds no image. The parser must recognize that and give null instead of
  // treating the memory as a record.
  int notAnImage = 0;
  std::string bogus = "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(&notAnImage)) + "}";
  EXPECT_EQ(PimImage_makeFromString(bogus.c_str()), nullptr);
  EXPECT_EQ(PimImage_makeFromString("{}"), nullptr);
  EXPECT_EQ(PimImage_makeFromJson(nullptr), nullptr);
  EXPECT_EQ(PimImage_getJson(nullptr), nullptr);

  PimList_PimImage list = PimListCreate_PimImage();
  PimList_PimImage_retain(list);
  PimListAppendValue_PimImage(list, held);
  // One reference is the Held's and one the list's. The parsing calls above returned this image
  // several times without adding to its count, so a caller who keeps such a result has to retain
  // it.
  EXPECT_EQ(PimHeap_getReferenceCount(held), 2);
  // List positions start at 1.
  EXPECT_EQ(PimListGetValue_PimImage(list, 1), held);
  PimList_PimImage_release(list);
  EXPECT_EQ(PimHeap_getReferenceCount(held), 1);
}

TEST_F(PimImageTest, TheInterprocessFormIsAQuarantinedPublishedSurface) {
  std::vector<uint8_t> bgra = pattern(3 * 2 * 4, 5);
  Held held(PimImage_makeFromBuffer(copyToHeap(bgra), GL_BGRA, 3, 2, PimImageColorDepth_8, countingFree()));
  // Set before the JSON is made, because the scale is written from the record at that moment.
  held->scaleFactor = 2;
  json_object *js = PimImage_getInterprocessJson(held);
  ASSERT_NE(js, nullptr);
  json_object *id = nullptr, *w = nullptr, *h = nullptr, *scale = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(js, "ioSurface", &id));
  ASSERT_TRUE(json_object_object_get_ex(js, "pixelsWide", &w));
  ASSERT_TRUE(json_object_object_get_ex(js, "pixelsHigh", &h));
  ASSERT_TRUE(json_object_object_get_ex(js, "scaleFactor", &scale));
  EXPECT_EQ(json_object_get_int64(w), 3);
  EXPECT_EQ(json_object_get_int64(h), 2);
  EXPECT_EQ(json_object_get_double(scale), 2.0);

  uint32_t surfaceId = uint32_t(json_object_get_int64(id));
  // The published pixels are checked along two routes, through the surface's texture and through a
  // reader that knows only the ID, as another process would. Both demand exact bytes, so the
  // translucent pixels must arrive unaltered.
  PimSurfaceRef surface = PimSurface_lookup(surfaceId);
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(BytesNear(readBGRA(GL_TEXTURE_RECTANGLE, PimSurface_getTexture(surface), 3, 2).data(), bgra.data(),
                        bgra.size(), 0));
  PimSurfaceSharedReader shared(surfaceId);
  std::vector<uint8_t> copy(bgra.size());
  ASSERT_TRUE(shared.copyPixels(copy.data()));
  EXPECT_EQ(copy, bgra);
  // Quarantined until signalled: the pool hands out another surface of that size meanwhile.
  perform([&](PimGlContextRef c) {
    PimIoSurface other = PimIoSurfacePool_use(c, 3, 2, nullptr);
    EXPECT_NE(other, surface);
    PimIoSurfacePool_disuse(other, false);
  });
  // Signalling ends the quarantine and comes first because it still uses the surface; the release
  // then gives back the reference from the lookup.
  PimIoSurfacePool_signal(surface);
  PimSurface_release(surface);
  json_object_put(js);
  EXPECT_EQ(PimImage_getInterprocessJson(nullptr), nullptr);
  EXPECT_EQ(taken(PimImage_getInterprocessString(nullptr)), "null");
}

TEST(PimImageColorDepth, Forms) {
  EXPECT_EQ(PimImageColorDepth_makeFromString("\"16bpc\""), PimImageColorDepth_16);
  EXPECT_EQ(PimImageColorDepth_makeFromString("\"32bpc\""), PimImageColorDepth_32);
  // Text that names no depth, or JSON that isn't a string, falls back to 8 bits. In the other
  // direction an unknown value isn't mapped to 8: it gives an empty string and 0 bits.
  EXPECT_EQ(PimImageColorDepth_makeFromString("\"64bpc\""), PimImageColorDepth_8);
  EXPECT_EQ(PimImageColorDepth_makeFromString("2"), PimImageColorDepth_8);
  EXPECT_EQ(taken(PimImageColorDepth_getString(PimImageColorDepth_16)), "\"16bpc\"");
  EXPECT_EQ(taken(PimImageColorDepth_getString(PimImageColorDepth(7))), "\"\"");
  EXPECT_EQ(taken(PimImageColorDepth_getSummary(PimImageColorDepth_32)), "32 bits per channel");
  EXPECT_EQ(taken(PimImageColorDepth_getSummary(PimImageColorDepth(7))), "0 bits per channel");
  PimList_PimImageColorDepth all = PimImageColorDepth_getAllowedValues();
  EXPECT_EQ(PimListGetCount_PimImageColorDepth(all), 3u);
  PimList_PimImageColorDepth_retain(all);
  PimList_PimImageColorDepth_release(all);
}

TEST(PimImageColorDepth, InternalFormats) {
  // Only the set of channels and the depth decide the result, so GL_BGRA and GL_RGBA share one
  // family. The last row has an unknown depth, which is treated as 8 bits.
  struct {
    uint32_t base;
    PimImageColorDepth depth;
    uint32_t internal;
  } cases[] = {{GL_BGRA, PimImageColorDepth_8, GL_RGBA},
               {GL_RGBA, PimImageColorDepth_16, GL_RGBA16F},
               {GL_BGR, PimImageColorDepth_32, GL_RGB32F},
               {GL_YCBCR_422_APPLE, PimImageColorDepth_8, GL_RGB},
               {GL_LUMINANCE, PimImageColorDepth_8, GL_LUMINANCE8},
               {GL_LUMINANCE_ALPHA, PimImageColorDepth_16, GL_LUMINANCE_ALPHA16F_ARB},
               {GL_LUMINANCE, PimImageColorDepth(5), GL_LUMINANCE8}};
  for (const auto &k : cases) EXPECT_EQ(PimImageColorDepth_getGlInternalFormat(k.base, k.depth), k.internal);
  PimLogCapture log;
  // An unsupported base format is logged yet still yields a usable GL_RGB. The 1903 in the message
  // is the hexadecimal value of GL_RED.
  EXPECT_EQ(PimImageColorDepth_getGlInternalFormat(GL_RED, PimImageColorDepth_8), uint32_t(GL_RGB));
  EXPECT_TRUE(log.contains("Error: Unknown baseFormat 1903 (GL_RED)"));
}

TEST(PimImageWrapMode, Forms) {
  struct {
    PimImageWrapMode mode;
    const char *json, *summary;
  } cases[] = {{PimImageWrapMode_None, "\"none\"", "None"},
               {PimImageWrapMode_ClampEdgePixels, "\"clamp\"", "Clamp Edge"},
               {PimImageWrapMode_Repeat, "\"repeat\"", "Repeat"},
               {PimImageWrapMode_MirroredRepeat, "\"mirror\"", "Mirror Repeat"},
               {PimImageWrapMode(4), "\"\"", ""}};
  for (const auto &k : cases) {
    EXPECT_EQ(taken(PimImageWrapMode_getString(k.mode)), k.json);
    EXPECT_EQ(taken(PimImageWrapMode_getSummary(k.mode)), k.summary);
    // The fifth row is out of range and prints as an empty string, which can't lead back to its
    // mode, so only the four real modes are parsed again.
    if (k.mode < 4) {
      EXPECT_EQ(PimImageWrapMode_makeFromString(k.json), k.mode);
    }
  }
  // Matching is case-sensitive, and unmatched text becomes None.
  EXPECT_EQ(PimImageWrapMode_makeFromString("\"Repeat\""), PimImageWrapMode_None);
  EXPECT_EQ(PimImageWrapMode_getGlWrap(PimImageWrapMode(7)), uint32_t(GL_CLAMP_TO_BORDER));
  PimList_PimImageWrapMode all = PimImageWrapMode_getAllowedValues();
  EXPECT_EQ(PimListGetCount_PimImageWrapMode(all), 4u);
  PimList_PimImageWrapMode_retain(all);
  PimList_PimImageWrapMode_release(all);
}

}  // namespace
