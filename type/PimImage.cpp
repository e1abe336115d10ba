/*
 * Wraps GL textures in counted image records and moves their pixels between the CPU, GL and other
 * processes. Each record is made by makeRecord, which counts its texture, and ends in freeImage,
 * which gives that count back and frees the CPU copies. JSON has two forms: a record's address,
 * good only inside this process, and a surface id that another process can open. Receivers of the
 * second form go through ReceivedSurface and signal once they are done with the pixels, or hand
 * the surface to their caller.
 */
#include "type/PimImage.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "platform/surface/PimSurface.h"
#include "type/PimImageRenderer.h"
#include "type/PimShader.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

// The CPU copies of an image's pixels, one per format key, each freed by its own callback.
// Every access runs on the image's serial queue.
struct PimImageCpuCache {
  // The callback travels with the pixels because their origins differ: uploaded buffers bring the
  // caller's own, while read-backs come from malloc or calloc and use std::free.
  struct Buffer {
    void *pixels;
    PimImageBufferFreeCallback free;
  };
  dispatch::QueueRef queue = dispatch::makeSerialQueue("org.pim.image.cpu");
  std::map<std::string, Buffer> buffers;
};

const char *PimImage__moduleDetails =
    "{ \"title\" : \"Image\", \"description\" : \"An image residing in GPU memory (GL Texture Object).\", "
    "\"keywords\" : [ \"image\", \"texture\", \"picture\", \"gpu\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimImageColorDepth\", \"PimImageWrapMode\", \"PimGlContext\", \"PimGlPool\" ] }";

namespace {

// Copies the heap name into a std::string and frees it, so callers own nothing extra. The name
// serves both log messages and the keys of the CPU cache.
std::string constantName(uint32_t value) {
  char *name = PimGl_stringForConstant(value);
  std::string text = name;
  std::free(name);
  return text;
}

PimImageCpuCache &cacheOf(PimImage image) {
  // The cache is made on first use. The once flag in the record makes threads that arrive together
  // share one cache instead of each making its own.
  std::call_once(image->cpuCacheOnce, [image] { image->cpuCache = new PimImageCpuCache; });
  return *image->cpuCache;
}

// Runs when the last holder lets go. PimHeap_isLive is also given this function when an address
// from JSON is checked, so it marks a record as an image.
void freeImage(void *record) {
  auto *image = static_cast<PimImage>(record);
  // The pool recycles the texture, or hands it to its client, once no image counts it.
  PimGlTexture_release(PimGlTexturePool_Allocate, static_cast<uint32_t>(image->textureTarget), image->internalFormat,
                       image->pixelsWide, image->pixelsHigh, image->textureName);
  // An image whose pixels were never asked for or uploaded has no cache. Pointers from
  // PimImage_getBuffer end here, since the cache owns what they point to.
  if (image->cpuCache) {
    for (auto &[key, buffer] : image->cpuCache->buffers) buffer.free(buffer.pixels);
    delete image->cpuCache;
  }
  delete image;
}

PimImage makeRecord(uint32_t textureName, uint32_t internalFormat, uint64_t textureTarget, uint64_t pixelsWide,
                    uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback, void *freeContext) {
  // A texture name of 0 is GL's "no texture", and a zero side would leave nothing to draw or read,
  // so neither gets a record.
  if (!textureName || !pixelsWide || !pixelsHigh) return nullptr;
  // The limit depends on the target. A side equal to the maximum is accepted; one pixel more is
  // refused.
  uint64_t maximum = PimGlTexture_getMaximumSize(static_cast<uint32_t>(textureTarget));
  if (pixelsWide > maximum || pixelsHigh > maximum) {
    PIM_LOG("Error: A %llux%llu image can't be on a texture (the sides must be up to %llu pixels).",
            (unsigned long long)pixelsWide, (unsigned long long)pixelsHigh, (unsigned long long)maximum);
    return nullptr;
  }
  auto *image = new PimImage_struct{textureName, internalFormat, textureTarget, pixelsWide, pixelsHigh,
                                    1.f,         freeContext,    {},            nullptr};
  PimRegister(image, freeImage);
  // Counted only after the checks have passed, so a refused request leaves the texture's count
  // alone. freeImage gives this count back.
  PimGlTexture_retain(textureName, freeCallback, freeContext);
  return image;
}

// Describes one read-back: channels times bytesPerChannel is the size of a pixel in memory, while
// format and type are the arguments for glGetTexImage.
struct ReadFormat {
  uint32_t channels, bytesPerChannel, format, type;
};

// Maps a requested constant to what GL should write, or returns false without touching the output.
// The float, half-float and 16-bit four-channel requests come back in BGRA order although their
// constants say RGBA, so callers must take blue from the first channel.
bool readFormatOf(uint32_t requested, ReadFormat *out) {
  switch (requested) {
    case GL_RGB: case GL_BGR: *out = {3, 1, requested, GL_UNSIGNED_BYTE}; return true;
    case GL_RGBA: case GL_BGRA: *out = {4, 1, requested, GL_UNSIGNED_BYTE}; return true;
    case GL_LUMINANCE: *out = {1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE}; return true;
    case GL_LUMINANCE_ALPHA: *out = {2, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE}; return true;
    case GL_RGBA32F: *out = {4, 4, GL_BGRA, GL_FLOAT}; return true;
    case GL_RGBA16F: *out = {4, 2, GL_BGRA, GL_HALF_FLOAT}; return true;
    case GL_RGBA16I: *out = {4, 2, GL_BGRA, GL_UNSIGNED_SHORT}; return true;
    case GL_DEPTH_COMPONENT16: *out = {1, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}; return true;
    case GL_R16: *out = {1, 2, GL_RED, GL_UNSIGNED_SHORT}; return true;
    default: return false;
  }
}

// Reads level 0 of the image's texture into a new buffer of the record's size, or null. GL
// writes as many rows and columns as the texture has, which a relabelled record may not, so
// the read goes into a buffer of the texture's own size first.
unsigned char *readBack(PimImage image, const ReadFormat &read) {
  const std::size_t pixelBytes = read.channels * read.bytesPerChannel;
  unsigned char *result = nullptr;
  PimGlContext_perform([&](PimGlContextRef context) {
    PGL(context);  // whatever went wrong before is not this read's failure
    const GLenum target = static_cast<GLenum>(image->textureTarget);
    const GLenum binding = target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
    GLint previousTexture = 0, previousAlignment = 4, width = 0, height = 0;
    // The binding and pack alignment belong to the context, which other code shares, so both are
    // saved here and put back at the end.
    glGetIntegerv(binding, &previousTexture);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindTexture(target, image->textureName);
    // Asks GL for the real size, because the record's size may be only a label.
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
    GLenum error = glGetError();
    if (error == GL_NO_ERROR && width > 0 && height > 0) {
      // The row size of the result follows the record, not the texture; callers index the buffer
      // by the record's width.
      const std::size_t rowBytes = pixelBytes * image->pixelsWide;
      const bool sameSize = uint64_t(width) == image->pixelsWide && uint64_t(height) == image->pixelsHigh;
      std::vector<unsigned char> other;  // what GL writes when the record's size isn't the texture's
      // With matching sizes GL can write straight into the result and no second copy is needed.
      if (sameSize)
        result = static_cast<unsigned char *>(std::malloc(rowBytes * image->pixelsHigh));
      else
        other.resize(pixelBytes * std::size_t(width) * std::size_t(height));
      // Packs rows without padding. Under the usual alignment of 4, a row of five 3-byte pixels
      // would take 16 bytes instead of 15 and run past a buffer sized for 15.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // If malloc failed there is nowhere to write, so the read is skipped and null is returned.
      if (!sameSize || result) {
        glGetTexImage(target, 0, read.format, read.type, sameSize ? static_cast<void *>(result) : other.data());
        error = glGetError();
      }
      if (error != GL_NO_ERROR) {
        std::free(result);
        result = nullptr;
      } else if (!sameSize) {
        // Zeroed memory, because a record larger than its texture has rows and columns that
        // nothing fills.
        result = static_cast<unsigned char *>(std::calloc(image->pixelsHigh, rowBytes));
        // For a 4×4 texture labelled 6×2 with 4-byte pixels, rowBytes is 24, copyBytes 16 and rows
        // 2, so each result row ends in 8 zero bytes.
        const std::size_t copyBytes = pixelBytes * std::min<uint64_t>(image->pixelsWide, uint64_t(width));
        const uint64_t rows = std::min<uint64_t>(image->pixelsHigh, uint64_t(height));
        for (uint64_t row = 0; result && row < rows; ++row)
          std::memcpy(result + row * rowBytes, other.data() + row * pixelBytes * std::size_t(width), copyBytes);
      }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindTexture(target, static_cast<GLuint>(previousTexture));
    if (error != GL_NO_ERROR)
      PIM_LOG("OpenGL Error: %d", error);
    else if (width <= 0 || height <= 0)
      PIM_LOG("Error: Texture %u of the image has no pixels to read.", image->textureName);
  });
  return result;
}

// The layout GL needs to unpack rows bytesPerRow apart, or false when it can't express it.
struct Unpack {
  // The starting values describe tightly packed rows: no padding, and as many pixels per row as
  // the image is wide.
  int alignment = 1;
  int rowLength = 0;  // 0: the width
};

// Chooses between three cases: tight rows, a stride of whole pixels, and a stride that only row
// alignment can reach. A stride of 0 means tight. A stride shorter than a row is refused, since
// rows would overlap.
bool unpackLayout(uint64_t width, uint64_t bytesPerPixel, uint64_t bytesPerRow, Unpack *out) {
  const uint64_t tight = width * bytesPerPixel;
  if (bytesPerRow == 0 || bytesPerRow == tight) return true;
  if (bytesPerRow < tight) return false;
  if (bytesPerRow % bytesPerPixel == 0) {
    // Three 4-byte pixels need 12 bytes; with rows 16 bytes apart the row length becomes 4 pixels
    // and GL skips the fourth.
    out->rowLength = static_cast<int>(bytesPerRow / bytesPerPixel);
    return true;
  }
  // Not a whole number of pixels: GL rounds a row of L pixels up to the alignment a, so the
  // stride must be a multiple of a that whole pixels fill up to less than a.
  const uint64_t pixels = bytesPerRow / bytesPerPixel;
  // Five 3-byte pixels need 15 bytes. A stride of 16 is a multiple of 8 and leaves 1 byte over, so
  // alignment 8 fits and the row length stays 0. A stride of 17 divides by none of these and is
  // refused.
  for (int alignment : {8, 4, 2}) {
    if (bytesPerRow % alignment != 0 || bytesPerRow - pixels * bytesPerPixel >= uint64_t(alignment)) continue;
    out->alignment = alignment;
    out->rowLength = pixels == width ? 0 : static_cast<int>(pixels);
    return true;
  }
  return false;
}

}  // namespace

// --- makers ---

PimImage PimImage_make(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide, uint64_t pixelsHigh) {
  // No callback: the texture goes back to the pool once no image counts it.
  return makeRecord(textureName, internalFormat, GL_TEXTURE_2D, pixelsWide, pixelsHigh, nullptr, nullptr);
}

PimImage PimImage_makeClientOwned(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback, void *freeContext) {
  // The callback is how the owner learns that the texture is free again. A null one would make the
  // texture count as the pool's, so it is refused before any record exists.
  if (!freeCallback) {
    PIM_LOG("Error: freeCallback may not be NULL.");
    return nullptr;
  }
  return makeRecord(textureName, internalFormat, GL_TEXTURE_2D, pixelsWide, pixelsHigh, freeCallback, freeContext);
}

PimImage PimImage_makeClientOwnedGlTextureRectangle(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide,
                                                    uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback,
                                                    void *freeContext) {
  if (!freeCallback) {
    PIM_LOG("Error: freeCallback may not be NULL.");
    return nullptr;
  }
  // Differs from the 2D maker only in its target, which later decides the binding point, the
  // shader for copies and the size limit.
  return makeRecord(textureName, internalFormat, GL_TEXTURE_RECTANGLE, pixelsWide, pixelsHigh, freeCallback,
                    freeContext);
}

PimImage PimImage_makeFromBuffer(const void *pixels, uint32_t format, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 PimImageColorDepth colorDepth, PimImageBufferFreeCallback freeCallback) {
  // A stride of 0 stands for tightly packed rows.
  return PimImage_makeFromBufferWithStride(pixels, format, pixelsWide, pixelsHigh, 0, colorDepth,
                                           std::move(freeCallback));
}

PimImage PimImage_makeFromBufferWithStride(const void *pixels, uint32_t format, uint64_t pixelsWide,
                                           uint64_t pixelsHigh, uint64_t bytesPerRow, PimImageColorDepth colorDepth,
                                           PimImageBufferFreeCallback freeCallback) {
  // Without a callback nothing here could ever free the pixels, so they are left untouched. The
  // warning and backtrace appear once per process, however many calls follow.
  if (!freeCallback) {
    static std::once_flag warned;
    std::call_once(warned, [] {
      PIM_LOG("PimImage_makeFromBuffer() and PimImage_makeFromBufferWithStride() now take ownership of `pixels`, and "
              "therefore `freeCallback` is required.  Since there's no `freeCallback`, I'm giving up and outputting an "
              "empty image.  Please update the plugin listed in the backtrace below.");
      PimLog_backtrace();
    });
    return nullptr;
  }
  // Whatever fails from here on, the pixels were handed over: give them back to be freed.
  auto giveUp = [&]() -> PimImage {
    // Reads freeCallback by reference, so it works only until the callback is moved into the cache
    // at the end; no failure path comes after that move.
    if (pixels) freeCallback(const_cast<void *>(pixels));
    return nullptr;
  };
  if (!pixels || !pixelsWide || !pixelsHigh) return giveUp();
  if (format == GL_YCBCR_422_APPLE) {
    PIM_LOG("Error: YCbCr pixels (GL_YCBCR_422_APPLE) can't be uploaded: GL here has no such textures.");
    return giveUp();
  }
  const uint32_t internalFormat = PimImageColorDepth_getGlInternalFormat(format, colorDepth);
  const uint64_t bytesPerChannel = colorDepth == PimImageColorDepth_16 ? 2 : colorDepth == PimImageColorDepth_32 ? 4 : 1;
  // A four-channel format at 32-bit depth takes 4 × 4 = 16 bytes per pixel, so a tight row of 640
  // pixels is 10240 bytes.
  const uint64_t bytesPerPixel = PimGlTexture_getChannelCount(format) * bytesPerChannel;
  const GLenum type = colorDepth == PimImageColorDepth_16   ? GL_HALF_FLOAT
                      : colorDepth == PimImageColorDepth_32 ? GL_FLOAT
                                                            : PimGlTexture_getType(format);
  Unpack unpack;
  // Checked before a texture is taken from the pool, so a bad stride has nothing to undo in GL.
  if (!unpackLayout(pixelsWide, bytesPerPixel, bytesPerRow, &unpack)) {
    PIM_LOG("Error: Can't upload a %llux%llu image whose rows are %llu bytes apart (%llu bytes per pixel): %s",
            (unsigned long long)pixelsWide, (unsigned long long)pixelsHigh, (unsigned long long)bytesPerRow,
            (unsigned long long)bytesPerPixel,
            bytesPerRow < pixelsWide * bytesPerPixel ? "a row is longer than that."
                                                     : "GL can't unpack rows that far apart.");
    return giveUp();
  }

  uint32_t texture = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    // The pool's texture already has storage of this size and format, which is why the upload
    // below only replaces its contents with glTexSubImage2D.
    texture = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide,
                                   pixelsHigh, format, nullptr);
    if (!texture) return;
    PGL(context);  // earlier errors aren't this upload's
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack.alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack.rowLength);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(pixelsWide), static_cast<GLsizei>(pixelsHigh), format,
                    type, pixels);
    GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Back to GL's defaults, so the next upload in this context isn't read with this image's
    // stride.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (error != GL_NO_ERROR) {
      PIM_LOG("OpenGL Error: %d", error);
      // A failed upload returns the texture under the same allocation, target, format and size it
      // was taken with, and the zero name then makes the caller give the pixels back.
      PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, internalFormat, pixelsWide, pixelsHigh, texture);
      texture = 0;
      return;
    }
    PimGlContext_flush(context);  // other contexts may use the texture at once
  });
  if (!texture) return giveUp();

  PimImage image = PimImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (!image) return giveUp();
  std::string key = constantName(format);
  // Only tight buffers keep the plain format name as key, the one PimImage_getBuffer looks up. A
  // padded buffer gets a suffix, such as " rowLength=16" for a 16-byte stride, so it isn't handed
  // out as tight pixels; a later request reads the texture instead.
  if (unpack.alignment != 1) key += " alignment=" + std::to_string(unpack.alignment);
  if (unpack.rowLength) key += " rowLength=" + std::to_string(bytesPerRow);
  // The cache owns the caller's pixels from here and runs their callback when the image is freed.
  cacheOf(image).buffers[key] = {const_cast<void *>(pixels), std::move(freeCallback)};
  return image;
}

// --- queries ---

PimImageColorDepth PimImage_getColorDepth(PimImage image) {
  // No image and unlisted formats both count as 8 bits, so copies of them render at that depth.
  // Only an unlisted format is logged.
  if (!image) return PimImageColorDepth_8;
  switch (image->internalFormat) {
    case GL_RGB: case GL_RGBA: case GL_BGRA: case GL_LUMINANCE8: case GL_LUMINANCE8_ALPHA8: case GL_RGBA8:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
      return PimImageColorDepth_8;
    case GL_DEPTH_COMPONENT: case GL_RGB16: case GL_RGBA16: case GL_RGBA16F: case GL_RGB16F:
    case GL_LUMINANCE16F_ARB: case GL_LUMINANCE_ALPHA16F_ARB:
      return PimImageColorDepth_16;
    case GL_RGBA32F: case GL_RGB32F: case GL_LUMINANCE32F_ARB: case GL_LUMINANCE_ALPHA32F_ARB:
      return PimImageColorDepth_32;
    default:
      PIM_LOG("Error: Unknown glInternalFormat %x (%s)", image->internalFormat, constantName(image->internalFormat).c_str());
      return PimImageColorDepth_8;
  }
}

PimImageWrapMode PimImage_getWrapMode(PimImage image) {
  if (!image) return PimImageWrapMode_None;
  GLint wrap = 0;
  PimGlContext_perform([&](PimGlContextRef) {
    GLenum target = static_cast<GLenum>(image->textureTarget);
    glBindTexture(target, image->textureName);
    // The horizontal mode stands for both, since PimImage_setWrapMode sets the two together.
    glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(target, 0);
  });
  switch (wrap) {
    case GL_CLAMP_TO_EDGE: return PimImageWrapMode_ClampEdgePixels;
    case GL_REPEAT: return PimImageWrapMode_Repeat;
    case GL_MIRRORED_REPEAT: return PimImageWrapMode_MirroredRepeat;
    // Covers modes without a counterpart here, and the initial 0 if the query wrote nothing.
    default: return PimImageWrapMode_None;
  }
}

void PimImage_setWrapMode(PimImage image, PimImageWrapMode mode) {
  if (!image) return;
  // Wrapping is a property of the texture, so it changes for all images that share this one,
  // including relabelled records.
  PimGlContext_perform([&](PimGlContextRef context) {
    GLenum target = static_cast<GLenum>(image->textureTarget);
    GLint wrap = static_cast<GLint>(PimImageWrapMode_getGlWrap(mode));
    glBindTexture(target, image->textureName);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(target, 0);
    // Submits the change so that other contexts using the texture can see it.
    PimGlContext_flush(context);
  });
}

const unsigned char *PimImage_getBuffer(PimImage image, uint32_t requestedFormat) {
  // Returns the image's pixels in the requested format, from the cache or by one read-back. The
  // pointer belongs to the image: the caller mustn't free it or use it after the image is gone.
  // Entries aren't replaced or removed before then, so it stays valid until that point.
  if (!image) return nullptr;
  if (image->internalFormat == GL_DEPTH_COMPONENT && requestedFormat != GL_DEPTH_COMPONENT16) {
    PIM_LOG("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16.");
    return nullptr;
  }
  PimImageCpuCache &cache = cacheOf(image);
  const unsigned char *result = nullptr;
  // Lookup, read-back and insertion form one step on the serial queue. A second thread asking for
  // the same format waits, then finds the first one's copy.
  dispatch::sync(cache.queue, [&] {
    std::string key = constantName(requestedFormat);
    auto found = cache.buffers.find(key);
    if (found != cache.buffers.end()) {
      result = static_cast<const unsigned char *>(found->second.pixels);
      return;
    }
    ReadFormat read;
    if (!readFormatOf(requestedFormat, &read)) {
      PIM_LOG("Error: Unknown format %s.", key.c_str());
      return;
    }
    unsigned char *pixels = readBack(image, read);
    if (!pixels) return;  // nothing cached: a later call tries again
    // The lambda gives std::free the callback's type and matches the malloc or calloc in readBack.
    cache.buffers[key] = {pixels, [](void *p) { std::free(p); }};
    result = pixels;
  });
  return result;
}

bool PimImage_areEqualWithinTolerance(PimImage a, PimImage b, unsigned char tolerance) {
  // Two missing images are equal; a missing one never equals a present one.
  if (!a || !b) return !a && !b;
  if (a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh) return false;
  // Both records show the same texture at the same size, so reading the pixels would prove nothing
  // more.
  if (a->textureName == b->textureName) return true;
  const unsigned char *pa = PimImage_getBuffer(a, GL_BGRA);
  const unsigned char *pb = PimImage_getBuffer(b, GL_BGRA);
  // Pixels that can't be read count as a difference.
  if (!pa || !pb) return false;
  const uint32_t channelsA = PimGlTexture_getChannelCount(a->internalFormat);
  const uint32_t channelsB = PimGlTexture_getChannelCount(b->internalFormat);
  const uint64_t width = a->pixelsWide, pixels = a->pixelsWide * a->pixelsHigh;
  // Works in int so that the difference can be negative before std::abs. With a tolerance of 2, 10
  // and 12 match but 10 and 13 don't.
  auto near = [&](int x, int y) { return std::abs(x - y) <= tolerance; };

  // Lets a gray image match its colour version. Both buffers are BGRA, but a one-channel texture
  // reads back with its value in red and nothing in green and blue, so a byte-by-byte comparison
  // would fail.
  if ((channelsA == 4 && channelsB == 1) || (channelsA == 1 && channelsB == 4)) {
    const unsigned char *four = channelsA == 4 ? pa : pb, *one = channelsA == 4 ? pb : pa;
    for (uint64_t i = 0; i < pixels; ++i) {
      const unsigned char *f = four + 4 * i, *o = one + 4 * i;
      // Byte 2 is red in BGRA: the one-channel value is held against blue, green and red in turn,
      // then alpha against alpha.
      if (near(o[2], f[0]) && near(o[2], f[1]) && near(o[2], f[2]) && near(o[3], f[3])) continue;
      if (PimIsDebugEnabled()) {
        const unsigned char *p = pa + 4 * i, *q = pb + 4 * i;
        int pr = channelsA == 1 ? p[2] : p[2], pg = channelsA == 1 ? p[2] : p[1], pbl = channelsA == 1 ? p[2] : p[0];
        int qr = channelsB == 1 ? q[2] : q[2], qg = channelsB == 1 ? q[2] : q[1], qb = channelsB == 1 ? q[2] : q[0];
        PIM_LOG("Difference found at pixel coordinate (%ld,%ld): RGBA %d,%d,%d,%d vs %d,%d,%d,%d", long(i % width),
                long(i / width), pr, pg, pbl, p[3], qr, qg, qb, q[3]);
      }
      return false;
    }
    return true;
  }
  // With other channel counts, all four bytes of each pixel are compared in place. The loop stops
  // at the first difference, so the log names at most one pixel.
  for (uint64_t i = 0; i < pixels * 4; ++i) {
    if (near(pa[i], pb[i])) continue;
    if (PimIsDebugEnabled()) {
      uint64_t pixel = i / 4;
      const unsigned char *p = pa + 4 * pixel, *q = pb + 4 * pixel;
      PIM_LOG("Difference found at pixel coordinate (%ld,%ld): abs(%d - %d) > %d (RGBA %d,%d,%d,%d vs %d,%d,%d,%d)",
              long(pixel % width), long(pixel / width), pa[i], pb[i], tolerance, p[2], p[1], p[0], p[3], q[2], q[1],
              q[0], q[3]);
    }
    return false;
  }
  return true;
}

bool PimImage_areEqual(PimImage a, PimImage b) { return PimImage_areEqualWithinTolerance(a, b, 0); }

bool PimImage_isLessThan(PimImage a, PimImage b) {
  // A present image sorts before a missing one, and a missing one before nothing.
  if (!a || !b) return a && !b;
  // Compares sizes only, width before height, without reading pixels. 100×900 comes before 200×50,
  // and two images of the same size are unordered whatever they show.
  if (a->pixelsWide != b->pixelsWide) return a->pixelsWide < b->pixelsWide;
  return a->pixelsHigh < b->pixelsHigh;
}

bool PimImage_isEmpty(PimImage image) {
  if (!image || !image->pixelsWide || !image->pixelsHigh) return true;
  const unsigned char *pixels = PimImage_getBuffer(image, GL_BGRA);
  // Unreadable pixels count as empty here, whereas PimImage_isBlackOrTransparent answers false for
  // them.
  if (!pixels) return true;
  // Byte 3 of each BGRA pixel is alpha. A single nonzero alpha makes the image non-empty, whatever
  // its colours.
  for (uint64_t i = 0; i < image->pixelsWide * image->pixelsHigh; ++i)
    if (pixels[4 * i + 3]) return false;
  return true;
}

bool PimImage_isBlackOrTransparent(PimImage image, unsigned char threshold) {
  if (!image || !image->pixelsWide || !image->pixelsHigh) return false;
  const unsigned char *pixels = PimImage_getBuffer(image, GL_LUMINANCE);
  if (!pixels) return false;
  // One luminance byte per pixel. The threshold itself still passes: with 10, a value of 10 is
  // dark enough and 11 isn't.
  for (uint64_t i = 0; i < image->pixelsWide * image->pixelsHigh; ++i)
    if (pixels[i] > threshold) return false;
  return true;
}

bool PimImage_isPopulated(PimImage image) { return image && image->pixelsWide && image->pixelsHigh; }

PimRectangle PimImage_getRectangle(PimImage image) {
  // Also guards the division by the width below.
  if (!image || !image->pixelsWide) return PimRectangle{};
  // The width is always 2 units and the height follows the aspect ratio: 400×100 pixels give a
  // rectangle 2 wide and 0.5 high.
  return PimRectangle_make(0, 0, 2, float(2. * double(image->pixelsHigh) / double(image->pixelsWide)));
}

char *PimImage_getSummary(PimImage image) {
  // Copied to the heap so that the caller can free the result the same way in both cases.
  if (!image) return strdup("No image");
  const char *description;
  switch (image->internalFormat) {
    case GL_RGB: description = "RGB, each channel 8-bit unsigned integer"; break;
    case GL_RGBA: description = "RGBA, each channel 8-bit unsigned integer"; break;
    case GL_LUMINANCE8: description = "intensity, 8-bit unsigned integer"; break;
    case GL_LUMINANCE8_ALPHA8: description = "intensity+alpha, each channel 8-bit unsigned integer"; break;
    case GL_RGBA32F: description = "RGBA, each channel 32-bit signed float"; break;
    case GL_RGB32F: description = "RGB, each channel 32-bit signed float"; break;
    case GL_LUMINANCE32F_ARB: description = "intensity, 32-bit signed float"; break;
    case GL_LUMINANCE_ALPHA32F_ARB: description = "intensity+alpha, each channel 32-bit signed float"; break;
    case GL_RGBA16F: description = "RGBA, each channel 16-bit signed float"; break;
    case GL_RGB16F: description = "RGB, each channel 16-bit signed float"; break;
    case GL_DEPTH_COMPONENT: case GL_LUMINANCE16F_ARB: description = "intensity, 16-bit signed float"; break;
    case GL_LUMINANCE_ALPHA16F_ARB: description = "intensity+alpha, each channel 16-bit signed float"; break;
    default: description = "(unknown)";
  }
  return PimText_format("<div>%lu\u00d7%lu pixels @ %gx</div><div>%s</div><div>OpenGL: %s, %s, ID %u</div>",
                        static_cast<unsigned long>(image->pixelsWide), static_cast<unsigned long>(image->pixelsHigh),
                        double(image->scaleFactor), description,
                        constantName(static_cast<uint32_t>(image->textureTarget)).c_str(),
                        constantName(image->internalFormat).c_str(), image->textureName);
}

void PimImage_retain(PimImage image) { PimRetain(image); }
void PimImage_release(PimImage image) { PimRelease(image); }

// --- serial forms ---

json_object *PimImage_getJson(PimImage image) {
  if (!image) return nullptr;
  json_object *js = json_object_new_object();
  // The address isn't a hold on the image. Whoever passes this JSON on must keep the image
  // retained until the reader has taken it.
  json_object_object_add(js, "pointer", json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(image))));
  return js;
}

char *PimImage_getString(PimImage image) { return pim::type::toString(PimImage_getJson(image)); }

// Zeros ask for the size the JSON describes.
PimImage PimImage_makeFromJson(json_object *js) { return PimImage_makeFromJsonWithDimensions(js, 0, 0); }

namespace {

// The reader's view of a surface id: one of this process's surfaces, or the shared form of
// another process's.
struct ReceivedSurface {
  PimSurfaceRef local = nullptr;  // retained
  std::unique_ptr<PimSurfaceSharedReader> shared;
  uint32_t id = 0;

  // Looks for a surface of this process first and maps the shared form only if there is none.
  // Failure shows in isValid(), which callers check before using anything else.
  explicit ReceivedSurface(uint32_t surfaceId) : id(surfaceId) {
    local = PimSurface_lookup(id);
    if (!local) {
      auto mapping = std::make_unique<PimSurfaceSharedReader>(id);
      if (mapping->isValid()) shared = std::move(mapping);
    }
    if (!local && !shared) PIM_LOG("Error: IOSurfaceLookup(%d) failed.", int(id));
  }
  // Balances the hold from the lookup. It doesn't signal; each receiver does that itself, or
  // leaves it to its caller along with the surface.
  ~ReceivedSurface() { PimSurface_release(local); }
  bool isValid() const { return local || shared; }
  // Needs isValid(): with neither form open, the shared pointer would be null here.
  uint64_t width() const { return local ? PimSurface_getWidth(local) : shared->layout().width; }
  uint64_t height() const { return local ? PimSurface_getHeight(local) : shared->layout().height; }

  // Tells the sender the pixels are taken.
  void signal() const {
    if (local)
      PimIoSurfacePool_signal(local);
    else if (shared)
      PimSurface_signalShared(id);
  }

  // The shared form's pixels into the bound rectangle texture (8-bit BGRA, bottom row first).
  bool upload() const {
    // Four bytes per pixel with no padding between rows, the layout the upload below expects.
    std::vector<uint8_t> pixels(std::size_t(shared->layout().width) * 4 * shared->layout().height);
    if (!shared->copyPixels(pixels.data())) return false;
    // Defines the texture's storage as well as its contents, so the caller's texture needs no
    // earlier allocation.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(width()), GLsizei(height()), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return true;
  }

  // Puts the pixels into a rectangle texture of the surface's size.
  bool copyInto(uint32_t texture) const {
    // Works for both forms: a local surface is copied texture to texture on the GPU, a shared one
    // goes through CPU memory in upload(). Either way the texture's previous storage is replaced.
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    bool ok = true;
    if (local) {
      // Allocates storage without contents first, because glCopyImageSubData writes only into
      // storage that already exists.
      glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(width()), GLsizei(height()), 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
      glCopyImageSubData(PimSurface_getTexture(local), GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, texture, GL_TEXTURE_RECTANGLE,
                         0, 0, 0, 0, GLsizei(width()), GLsizei(height()), 1);
    } else {
      ok = upload();
    }
    GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    if (error != GL_NO_ERROR) PIM_LOG("Error in CGLTexImageIOSurface2D(): OpenGL error %d", error);
    return ok && error == GL_NO_ERROR;
  }
};

// Accepts an object only if it has all three keys with usable values, and writes the outputs only
// on success.
bool readInterprocessKeys(json_object *js, uint64_t *width, uint64_t *height, uint32_t *id) {
  json_object *w = nullptr, *h = nullptr, *surface = nullptr;
  if (!js || !json_object_object_get_ex(js, "pixelsWide", &w) || !json_object_object_get_ex(js, "pixelsHigh", &h) ||
      !json_object_object_get_ex(js, "ioSurface", &surface))
    return false;
  int64_t wide = json_object_get_int64(w), high = json_object_get_int64(h), surfaceId = json_object_get_int64(surface);
  // Values that don't convert to a number arrive as 0 and fail here. An id of 4294967296 is
  // refused too, since cutting it to 32 bits would give 0.
  if (wide <= 0 || high <= 0 || surfaceId <= 0 || surfaceId > int64_t(UINT32_MAX)) return false;
  *width = uint64_t(wide), *height = uint64_t(high), *id = uint32_t(surfaceId);
  return true;
}

// Reads a received surface into an ordinary 2D image of this process at the size.
PimImage imageFromSurface(uint32_t id, uint64_t jsonWidth, uint64_t jsonHeight, uint64_t width, uint64_t height) {
  // First gets the surface's pixels into a rectangle texture at the size the JSON names, then
  // renders that into a 2D image of the requested size. Only the result outlives the call.
  ReceivedSurface received(id);
  if (!received.isValid()) return nullptr;
  uint32_t texture = 0;
  bool fromPool = false;
  PimGlContext_perform([&](PimGlContextRef context) {
    // A texture of a local surface draws on the surface itself, so no pixels are copied at this
    // point.
    if (received.local) {
      texture = PimGlTexturePool_use(context, PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA,
                                     jsonWidth, jsonHeight, GL_BGRA, received.local);
      fromPool = texture != 0;
    } else if (received.width() == jsonWidth && received.height() == jsonHeight) {
      texture = PimGlTexturePool_use(context, PimGlTexturePool_NoAllocation, GL_TEXTURE_RECTANGLE, GL_RGBA, jsonWidth,
                                     jsonHeight, GL_BGRA, nullptr);
      if (texture) {
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        if (!received.upload()) {
          glBindTexture(GL_TEXTURE_RECTANGLE, 0);
          PimGlTexturePool_disuse(PimGlTexturePool_NoAllocation, GL_TEXTURE_RECTANGLE, GL_RGBA, jsonWidth, jsonHeight,
                                  texture);
          // A zero texture skips the render below, but the signal at the end still runs.
          texture = 0;
          return;
        }
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      }
    } else {
      PIM_LOG("Error: Surface %u isn't %llux%llu.", id, (unsigned long long)jsonWidth, (unsigned long long)jsonHeight);
    }
    PimGlContext_flush(context);
  });
  PimImage result = nullptr;
  if (texture) {
    PimImage wrapped =
        fromPool ? PimImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, jsonWidth, jsonHeight,
                                                              PimImage_IOSurfaceTextureFree, nullptr)
                 : nullptr;
    if (!fromPool) {  // a texture of our own, uploaded from the shared form
      wrapped = PimImage_make(texture, GL_RGBA, jsonWidth, jsonHeight);
      // PimImage_make labels each texture as 2D. The label must be right before the shader below
      // binds the texture.
      if (wrapped) wrapped->textureTarget = GL_TEXTURE_RECTANGLE;
    }
    // The image and the shader are held across the render, and their releases afterwards free
    // both.
    PimRetain(wrapped);
    PimShader shader = PimShader_makeGlTextureRectangleShader(wrapped, 1);
    PimRetain(shader);
    result = PimImageRenderer_render(shader, width, height, PimImage_getColorDepth(wrapped));
    PimRelease(shader);
    PimRelease(wrapped);
  }
  // Comes after the render because the signal says the pixels are taken; given earlier, the sender
  // could overwrite a surface still being read.
  received.signal();
  return result;
}

}  // namespace

PimImage PimImage_makeFromJsonWithDimensions(json_object *js, uint64_t requestedWidth, uint64_t requestedHeight) {
  // Tries the forms in order: an address in this process, a plain colour, then a surface. A
  // requested width or height of 0 keeps that side as it is.
  if (!js || !json_object_is_type(js, json_type_object)) return nullptr;
  json_object *pointer = nullptr;
  if (json_object_object_get_ex(js, "pointer", &pointer)) {
    auto *image = reinterpret_cast<PimImage>(static_cast<intptr_t>(json_object_get_int64(pointer)));
    // The address is only a number until this check passes, so it has to come before the first
    // read of the record. It also requires that the record was registered with freeImage, as
    // images are.
    if (!PimHeap_isLive(image, freeImage)) return nullptr;  // not an image of this process, or gone
    uint64_t width = requestedWidth ? requestedWidth : image->pixelsWide;
    uint64_t height = requestedHeight ? requestedHeight : image->pixelsHigh;
    // Gives back the very same record, not a copy and not retained.
    if (width == image->pixelsWide && height == image->pixelsHigh) return image;
    // Another size on the same texture: only the label changes.
    PimImage relabelled = PimImage_make(image->textureName, image->internalFormat, width, height);
    if (!relabelled) return nullptr;
    // PimImage_make assumes a 2D texture and a scale of 1, so both are carried over. The two
    // records count the texture separately, and it lives until both are gone.
    relabelled->textureTarget = image->textureTarget;
    relabelled->scaleFactor = image->scaleFactor;
    return relabelled;
  }

  json_object *w = nullptr, *h = nullptr, *value = nullptr;
  if (!json_object_object_get_ex(js, "pixelsWide", &w) || !json_object_object_get_ex(js, "pixelsHigh", &h))
    return nullptr;
  const int64_t wide = json_object_get_int64(w), high = json_object_get_int64(h);
  if (wide <= 0 || high <= 0) return nullptr;
  float scaleFactor = 1;
  if (json_object_object_get_ex(js, "scaleFactor", &value)) scaleFactor = float(json_object_get_double(value));

  if (json_object_object_get_ex(js, "color", &value))
    return PimImage_makeColorImage(PimColor_makeFromJson(value), uint64_t(wide), uint64_t(high));

  uint64_t width, height;
  uint32_t id;
  // Reads the size again together with the surface id; without a usable id there is no image.
  if (!readInterprocessKeys(js, &width, &height, &id)) return nullptr;
  PimImage image = imageFromSurface(id, width, height, requestedWidth ? requestedWidth : width,
                                    requestedHeight ? requestedHeight : height);
  if (image) image->scaleFactor = scaleFactor;
  return image;
}

PimImage PimImage_makeFromString(const char *text) { return pim::type::fromString(text, PimImage_makeFromJson); }

// Renders the image into a surface, publishes it for other processes and describes it by id. Each
// successful call makes a new render, so the JSON is meant for one receiver, whose signal ends the
// surface's use.
json_object *PimImage_getInterprocessJson(PimImage image) {
  if (!image) return nullptr;
  uint32_t id = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    // The shader must match the texture's target, because 2D and rectangle textures are sampled
    // through different sampler types.
    PimShader shader = image->textureTarget == GL_TEXTURE_RECTANGLE
                           ? PimShader_makeGlTextureRectangleAlphaPassthruShader(image, false)
                           : PimShader_makeUnlitAlphaPassthruImageShader(image, false);
    PimRetain(shader);
    id = PimImageRenderer_draw_internal(shader, image->pixelsWide, image->pixelsHigh, PimImage_getColorDepth(image), true,
                                        true, 0, nullptr);
    PimRelease(shader);
    // Other processes read the surface from its shared form: without one, the render failed.
    if (PimSurfaceRef surface = id ? PimSurface_lookup(id) : nullptr) {
      if (!PimIoSurfacePool_publish(context, surface)) {
        PIM_LOG("Error: Couldn't publish surface %u.", id);
        // Withdraws the surface: with no JSON going out, no receiver would ever signal it.
        PimIoSurfacePool_signal(surface);  // nobody will read it
        id = 0;
      }
      // Gives back the hold taken by the lookup; the surface stays reachable to receivers by its
      // id.
      PimSurface_release(surface);
    }
    PimGlContext_flush(context);
  });
  if (!id) return nullptr;
  json_object *js = json_object_new_object();
  json_object_object_add(js, "ioSurface", json_object_new_int64(id));
  json_object_object_add(js, "pixelsWide", json_object_new_int64(static_cast<int64_t>(image->pixelsWide)));
  json_object_object_add(js, "pixelsHigh", json_object_new_int64(static_cast<int64_t>(image->pixelsHigh)));
  json_object_object_add(js, "scaleFactor", json_object_new_double(image->scaleFactor));
  return js;
}

char *PimImage_getInterprocessString(PimImage image) {
  return pim::type::toString(PimImage_getInterprocessJson(image));
}

void PimImage_IOSurfaceTextureFree(const PimGlTextureDescription *texture) {
  // The free callback for textures taken from the pool for a surface, as imageFromSurface uses it.
  // It returns them under the same allocation kind they were taken with.
  PimGlTexturePool_disuse(PimGlTexturePool_AllocateIOSurface, uint32_t(texture->textureTarget), texture->internalFormat,
                          texture->pixelsWide, texture->pixelsHigh, texture->textureName);
}

namespace {

// The framebuffer drawer's program and quad (two triangles of x, y, s, t), made once; its
// vertex arrays belong to one context each.
struct Drawer {
  // Guards the one-time setup and the map of vertex arrays, since receivers may draw from several
  // threads.
  std::mutex mutex;
  PimGlProgram program;
  GLuint buffer = 0;
  int textureLocation = -1, offsetAndSizeLocation = -1, textureCoordinate = -1;
  // GL shares programs and buffers between contexts of a group but not vertex arrays, hence one
  // entry per context.
  std::map<PimGlContextRef, GLuint> vertexArrays;
};

Drawer &drawer() {
  // Made on first use and never deleted, so a draw during process exit still finds it.
  static Drawer &d = *new Drawer;
  return d;
}

const char *const drawerVertexSource = "#version 120\n"
                                       "attribute vec2 position;\n"
                                       "attribute vec2 textureCoordinate;\n"
                                       "varying vec2 coordinate;\n"
                                       "void main() { coordinate = textureCoordinate; gl_Position = vec4(position, 0., 1.); }\n";
const char *const drawerFragmentSource =
    "#version 120\n"
    "uniform sampler2DRect receiveTexture;\n"
    "uniform vec4 receiveTextureOffsetAndSize;\n"
    "varying vec2 coordinate;\n"
    "void main() { gl_FragColor = texture2DRect(receiveTexture, receiveTextureOffsetAndSize.xy + coordinate * "
    "receiveTextureOffsetAndSize.zw); }\n";

// Draws the surface into the current framebuffer and viewport: stretched over it, or one pixel
// per pixel, centred horizontally and on the bottom edge.
bool drawSurface(const ReceivedSurface &received, PimGlContextRef context, bool flip, bool stretch) {
  Drawer &d = drawer();
  GLuint vertexArray = 0;
  {
    std::lock_guard lock(d.mutex);
    // The program's name doubles as the "set up" mark. If a shader or the program fails it stays
    // 0, and the next draw tries again.
    if (!d.program.programName) {
      uint32_t vertex = PimGlShader_use(context, GL_VERTEX_SHADER, drawerVertexSource, nullptr);
      uint32_t fragment = PimGlShader_use(context, GL_FRAGMENT_SHADER, drawerFragmentSource, nullptr);
      if (!vertex || !fragment) return false;
      d.program = PimGlProgram_use(context, "PimImage interprocess receiver", vertex, 0, fragment, 0, 0, nullptr);
      if (!d.program.programName) return false;
      // Six corners of four floats each: position from -1 to 1, then texture coordinate from 0 to
      // 1. The two triangles share a diagonal and cover the whole viewport.
      const float vertices[24] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1, -1, 1, 0, 1, 1, -1, 1, 0};
      glGenBuffers(1, &d.buffer);
      glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
      glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      PimGlPool_logVRAMAllocated(sizeof vertices);
      d.textureLocation = PimGlProgram_getUniformLocation(d.program, "receiveTexture");
      d.offsetAndSizeLocation = PimGlProgram_getUniformLocation(d.program, "receiveTextureOffsetAndSize");
      d.textureCoordinate = glGetAttribLocation(d.program.programName, "textureCoordinate");
    }
    // A context seen for the first time gets a new entry of 0, which starts the setup below.
    GLuint &mine = d.vertexArrays[context];
    if (!mine) {
      glGenVertexArrays(1, &mine);
      glBindVertexArray(mine);
      glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
      glEnableVertexAttribArray(0);
      // Each corner takes 16 bytes and its texture coordinate starts after two 4-byte floats, at
      // byte 8.
      glVertexAttribPointer(GLuint(d.textureCoordinate), 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(8));
      glEnableVertexAttribArray(GLuint(d.textureCoordinate));
      glBindVertexArray(0);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Copied while the lock is held, because the map may change under another thread afterwards.
    vertexArray = mine;
  }
  // The surface's own size, not the one in the JSON, because the shader addresses the rectangle
  // texture in pixels.
  const uint64_t width = received.width(), height = received.height();
  uint32_t texture = 0;
  if (received.local) {
    texture = PimGlTexturePool_use(context, PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, width,
                                   height, GL_BGRA, received.local);
  } else {
    texture = PimGlTexturePool_use(context, PimGlTexturePool_NoAllocation, GL_TEXTURE_RECTANGLE, GL_RGBA, width, height,
                                   GL_BGRA, nullptr);
    if (texture) {
      glBindTexture(GL_TEXTURE_RECTANGLE, texture);
      bool uploaded = received.upload();
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      if (!uploaded) {
        PimGlTexturePool_disuse(PimGlTexturePool_NoAllocation, GL_TEXTURE_RECTANGLE, GL_RGBA, width, height, texture);
        return false;
      }
    }
  }
  if (!texture) {
    PIM_LOG("Error: Couldn't allocate texture.");
    PGL(context);
    return false;
  }
  // The pool has to get the texture back under the kind it was taken with, so the kind is kept for
  // the release.
  const int allocation = received.local ? PimGlTexturePool_AllocateIOSurface : PimGlTexturePool_NoAllocation;
  // Takes a count of its own, so that the release after the draw drops it and the texture returns
  // to the pool.
  PimGlTexture_retain(texture, nullptr, nullptr);
  // The shader module's record of the current program would be wrong after this draw.
  PimShader_resetContext(context);
  glBindVertexArray(vertexArray);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture);
  glUseProgram(d.program.programName);
  glUniform1i(d.textureLocation, 0);
  if (stretch) {
    // The shader samples at offset + coordinate × size. With flip and a height of 480 the offset
    // is 480 and the size -480, so the bottom of the viewport shows row 480 and the top row 0.
    glUniform4f(d.offsetAndSizeLocation, 0, flip ? float(height) : 0, float(width), flip ? -float(height) : float(height));
  } else {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An 800-pixel surface in a 1000-pixel viewport gets an offset of 0.5 × (800 - 1000) = -100
    // and a size of 1000. Its left edge therefore lands at pixel 100 and its right edge at 900.
    glUniform4f(d.offsetAndSizeLocation, 0.5f * (float(width) - float(viewport[2])), flip ? float(viewport[3]) : 0,
                float(viewport[2]), flip ? -float(viewport[3]) : float(viewport[3]));
  }
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  PimGlTexture_release(allocation, GL_TEXTURE_RECTANGLE, GL_RGBA, width, height, texture);
  // Program, vertex array and buffer bindings are left at zero, not at what they were before the
  // draw.
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

}  // namespace

// --- receivers ---

uint32_t PimImage_resolveInterprocessJsonUsingTextureProvider(json_object *js,
                                                              const std::function<uint32_t(uint64_t, uint64_t)> &provider,
                                                              uint64_t *outWidth, uint64_t *outHeight,
                                                              PimSurfaceRef *outIOSurface) {
  uint64_t width = 0, height = 0;
  uint32_t id = 0;
  const bool keys = readInterprocessKeys(js, &width, &height, &id);
  // The outputs are set on every path, so the caller can read them without checking the result
  // first.
  if (outWidth) *outWidth = keys ? width : 0;
  if (outHeight) *outHeight = keys ? height : 0;
  if (outIOSurface) *outIOSurface = nullptr;
  if (!keys || !provider) return 0;
  // The provider is asked before the surface is opened, with the size from the JSON.
  uint32_t texture = provider(width, height);
  if (!texture) return 0;
  ReceivedSurface received(id);
  // The texture is returned even when its surface can't be opened, because the provider has
  // already handed it over and the caller needs the name. A nonzero result therefore doesn't prove
  // that pixels were written.
  if (!received.isValid()) return texture;
  PimGlContext_perform([&](PimGlContextRef context) {
    received.copyInto(texture);
    PimGlContext_flush(context);
  });
  if (received.local && outIOSurface) {
    // This extra hold is for the caller, since the receiver's own ends with the function. No
    // signal is sent in this case: the caller has the surface and may still be using it.
    PimSurface_retain(received.local);
    *outIOSurface = received.local;
  } else {
    received.signal();  // nobody else can
  }
  return texture;
}

bool PimImage_resolveInterprocessJsonUsingClientTexture(json_object *js, uint32_t clientTexture, uint64_t clientWidth,
                                                        uint64_t clientHeight, PimSurfaceRef *outIOSurface) {
  uint64_t width = 0, height = 0;
  uint32_t id = 0;
  if (outIOSurface) *outIOSurface = nullptr;
  // Here the JSON's size only has to be valid; the surface's own size decides below whether to
  // copy or to stretch.
  if (!clientTexture || !clientWidth || !clientHeight || !readInterprocessKeys(js, &width, &height, &id)) return false;
  ReceivedSurface received(id);
  if (!received.isValid()) return false;
  bool ok = false;
  PimGlContext_perform([&](PimGlContextRef context) {
    // Equal sizes need no scaling, so the pixels are copied without shaders or a framebuffer.
    if (received.width() == clientWidth && received.height() == clientHeight) {
      ok = received.copyInto(clientTexture);
    } else {
      // Another size: draw the surface stretched into the client's texture.
      PimShader_resetContext(context);
      glBindTexture(GL_TEXTURE_RECTANGLE, clientTexture);
      // The texture needs storage of the client's size before it can serve as a colour attachment.
      glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(clientWidth), GLsizei(clientHeight), 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      GLint previous = 0;
      // The caller's framebuffer is remembered here and bound again after the draw.
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
      GLuint framebuffer = 0;
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, clientTexture, 0);
      glViewport(0, 0, GLsizei(clientWidth), GLsizei(clientHeight));
      ok = drawSurface(received, context, false, true);
      // Detached before the temporary framebuffer goes, so the client gets its texture back
      // unattached.
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
      glDeleteFramebuffers(1, &framebuffer);
    }
    PimGlContext_flush(context);
  });
  if (received.local && outIOSurface) {
    PimSurface_retain(received.local);
    *outIOSurface = received.local;
  } else {
    // Also reached when the draw failed, so the sender is told on every path that opened the
    // surface and keeps it here.
    received.signal();
  }
  return ok;
}

bool PimImage_resolveInterprocessJsonOntoFramebuffer(json_object *js, PimGlContextRef context, bool flip, bool stretch) {
  uint64_t width = 0, height = 0;
  uint32_t id = 0;
  // Draws in the context given, without PimGlContext_perform, so that context must be current with
  // the target framebuffer bound and its viewport set.
  if (!context || !readInterprocessKeys(js, &width, &height, &id)) return false;
  ReceivedSurface received(id);
  if (!received.isValid()) return false;
  bool ok = drawSurface(received, context, flip, stretch);
  // Sent whether or not the draw worked, as this receiver doesn't hand the surface on.
  received.signal();
  return ok;
}

// --- makers that render ---

PimImage PimImage_makeColorImage(PimColor color, uint64_t pixelsWide, uint64_t pixelsHigh) {
  if (!pixelsWide || !pixelsHigh) return nullptr;
  PimShader shader = PimShader_makeUnlitColorShader(color);
  // The hold and its release bracket the render, so the shader lives exactly that long.
  PimRetain(shader);
  PimImage image = PimImageRenderer_render(shader, pixelsWide, pixelsHigh, PimImageColorDepth_8);
  PimRelease(shader);
  return image;
}

// Renders the image through a shader that fits its texture's target, into a new 2D image at the
// source's colour depth. The source stays as it is.
PimImage PimImage_makeCopy(PimImage image, bool flip, uint64_t forcedWidth, uint64_t forcedHeight, bool forceAlpha) {
  if (!image) return nullptr;
  PimShader shader = nullptr;
  if (image->textureTarget == GL_TEXTURE_2D)
    shader = PimShader_makeUnlitAlphaPassthruImageShader(image, flip);
  else if (image->textureTarget == GL_TEXTURE_RECTANGLE)
    shader = PimShader_makeGlTextureRectangleAlphaPassthruShader(image, flip);
  else {
    PIM_LOG("Error: Unknown glTextureTarget %s", constantName(uint32_t(image->textureTarget)).c_str());
    return nullptr;
  }
  PimRetain(shader);
  if (forceAlpha) PimShader_setTransparent(shader, true);
  // Each side falls back on its own and the aspect ratio isn't kept: a 400×100 image with a forced
  // width of 200 and height 0 becomes 200×100.
  PimImage copy = PimImageRenderer_render(shader, forcedWidth ? forcedWidth : image->pixelsWide,
                                          forcedHeight ? forcedHeight : image->pixelsHigh, PimImage_getColorDepth(image));
  PimRelease(shader);
  return copy;
}

PimImage PimImage_makeGlTextureRectangleCopy(PimImage image) {
  // Draws a 2D image into a rectangle texture of the same size. It uses the renderer's inner call
  // because it needs the bare texture name and must label the record itself.
  if (!image) return nullptr;
  PimShader shader = PimShader_makeUnlitImageShader(image, 1);
  PimRetain(shader);
  uint32_t internalFormat = 0;
  uint32_t texture = PimImageRenderer_draw_internal(shader, image->pixelsWide, image->pixelsHigh,
                                                    PimImage_getColorDepth(image), false, true, 0, &internalFormat);
  PimRelease(shader);
  if (!texture) return nullptr;
  // Calls makeRecord directly so that the target is right from the start. The null callback leaves
  // the texture to the pool once the copy is freed.
  PimImage copy = makeRecord(texture, internalFormat, GL_TEXTURE_RECTANGLE, image->pixelsWide, image->pixelsHigh,
                             nullptr, nullptr);
  if (copy) copy->internalFormat = image->internalFormat;
  return copy;
}
