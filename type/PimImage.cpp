#include "type/PimImage.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/PimHeap.h"
#include "platform/core/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

// The CPU copies of an image's pixels, one per format key, each freed by its own callback.
// Every access runs on the image's serial queue.
struct PimImageCpuCache {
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

std::string constantName(uint32_t value) {
  char *name = PimGl_stringForConstant(value);
  std::string text = name;
  std::free(name);
  return text;
}

PimImageCpuCache &cacheOf(PimImage image) {
  std::call_once(image->cpuCacheOnce, [image] { image->cpuCache = new PimImageCpuCache; });
  return *image->cpuCache;
}

void freeImage(void *record) {
  auto *image = static_cast<PimImage>(record);
  // The pool recycles the texture, or hands it to its client, once no image counts it.
  PimGlTexture_release(PimGlTexturePool_Allocate, static_cast<uint32_t>(image->textureTarget), image->internalFormat,
                       image->pixelsWide, image->pixelsHigh, image->textureName);
  if (image->cpuCache) {
    for (auto &[key, buffer] : image->cpuCache->buffers) buffer.free(buffer.pixels);
    delete image->cpuCache;
  }
  delete image;
}

PimImage makeRecord(uint32_t textureName, uint32_t internalFormat, uint64_t textureTarget, uint64_t pixelsWide,
                    uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback, void *freeContext) {
  if (!textureName || !pixelsWide || !pixelsHigh) return nullptr;
  uint64_t maximum = PimGlTexture_getMaximumSize(static_cast<uint32_t>(textureTarget));
  if (pixelsWide > maximum || pixelsHigh > maximum) {
    PIM_LOG("Error: A %llux%llu image can't be on a texture (the sides must be up to %llu pixels).",
            (unsigned long long)pixelsWide, (unsigned long long)pixelsHigh, (unsigned long long)maximum);
    return nullptr;
  }
  auto *image = new PimImage_struct{textureName, internalFormat, textureTarget, pixelsWide, pixelsHigh,
                                    1.f,         freeContext,    {},            nullptr};
  PimRegister(image, freeImage);
  PimGlTexture_retain(textureName, freeCallback, freeContext);
  return image;
}

struct ReadFormat {
  uint32_t channels, bytesPerChannel, format, type;
};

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
    glGetIntegerv(binding, &previousTexture);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindTexture(target, image->textureName);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
    GLenum error = glGetError();
    if (error == GL_NO_ERROR && width > 0 && height > 0) {
      const std::size_t rowBytes = pixelBytes * image->pixelsWide;
      const bool sameSize = uint64_t(width) == image->pixelsWide && uint64_t(height) == image->pixelsHigh;
      std::vector<unsigned char> other;  // what GL writes when the record's size isn't the texture's
      if (sameSize)
        result = static_cast<unsigned char *>(std::malloc(rowBytes * image->pixelsHigh));
      else
        other.resize(pixelBytes * std::size_t(width) * std::size_t(height));
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      if (!sameSize || result) {
        glGetTexImage(target, 0, read.format, read.type, sameSize ? static_cast<void *>(result) : other.data());
        error = glGetError();
      }
      if (error != GL_NO_ERROR) {
        std::free(result);
        result = nullptr;
      } else if (!sameSize) {
        result = static_cast<unsigned char *>(std::calloc(image->pixelsHigh, rowBytes));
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
  int alignment = 1;
  int rowLength = 0;  // 0: the width
};

bool unpackLayout(uint64_t width, uint64_t bytesPerPixel, uint64_t bytesPerRow, Unpack *out) {
  const uint64_t tight = width * bytesPerPixel;
  if (bytesPerRow == 0 || bytesPerRow == tight) return true;
  if (bytesPerRow < tight) return false;
  if (bytesPerRow % bytesPerPixel == 0) {
    out->rowLength = static_cast<int>(bytesPerRow / bytesPerPixel);
    return true;
  }
  // Not a whole number of pixels: GL rounds a row of L pixels up to the alignment a, so the
  // stride must be a multiple of a that whole pixels fill up to less than a.
  const uint64_t pixels = bytesPerRow / bytesPerPixel;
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
  return makeRecord(textureName, internalFormat, GL_TEXTURE_2D, pixelsWide, pixelsHigh, nullptr, nullptr);
}

PimImage PimImage_makeClientOwned(uint32_t textureName, uint32_t internalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, PimGlTextureFreeCallback freeCallback, void *freeContext) {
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
  return makeRecord(textureName, internalFormat, GL_TEXTURE_RECTANGLE, pixelsWide, pixelsHigh, freeCallback,
                    freeContext);
}

PimImage PimImage_makeFromBuffer(const void *pixels, uint32_t format, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 PimImageColorDepth colorDepth, PimImageBufferFreeCallback freeCallback) {
  return PimImage_makeFromBufferWithStride(pixels, format, pixelsWide, pixelsHigh, 0, colorDepth,
                                           std::move(freeCallback));
}

PimImage PimImage_makeFromBufferWithStride(const void *pixels, uint32_t format, uint64_t pixelsWide,
                                           uint64_t pixelsHigh, uint64_t bytesPerRow, PimImageColorDepth colorDepth,
                                           PimImageBufferFreeCallback freeCallback) {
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
  const uint64_t bytesPerPixel = PimGlTexture_getChannelCount(format) * bytesPerChannel;
  const GLenum type = colorDepth == PimImageColorDepth_16   ? GL_HALF_FLOAT
                      : colorDepth == PimImageColorDepth_32 ? GL_FLOAT
                                                            : PimGlTexture_getType(format);
  Unpack unpack;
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
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (error != GL_NO_ERROR) {
      PIM_LOG("OpenGL Error: %d", error);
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
  if (unpack.alignment != 1) key += " alignment=" + std::to_string(unpack.alignment);
  if (unpack.rowLength) key += " rowLength=" + std::to_string(bytesPerRow);
  cacheOf(image).buffers[key] = {const_cast<void *>(pixels), std::move(freeCallback)};
  return image;
}

// --- queries ---

PimImageColorDepth PimImage_getColorDepth(PimImage image) {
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
    glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(target, 0);
  });
  switch (wrap) {
    case GL_CLAMP_TO_EDGE: return PimImageWrapMode_ClampEdgePixels;
    case GL_REPEAT: return PimImageWrapMode_Repeat;
    case GL_MIRRORED_REPEAT: return PimImageWrapMode_MirroredRepeat;
    default: return PimImageWrapMode_None;
  }
}

void PimImage_setWrapMode(PimImage image, PimImageWrapMode mode) {
  if (!image) return;
  PimGlContext_perform([&](PimGlContextRef context) {
    GLenum target = static_cast<GLenum>(image->textureTarget);
    GLint wrap = static_cast<GLint>(PimImageWrapMode_getGlWrap(mode));
    glBindTexture(target, image->textureName);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(target, 0);
    PimGlContext_flush(context);
  });
}

const unsigned char *PimImage_getBuffer(PimImage image, uint32_t requestedFormat) {
  if (!image) return nullptr;
  if (image->internalFormat == GL_DEPTH_COMPONENT && requestedFormat != GL_DEPTH_COMPONENT16) {
    PIM_LOG("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16.");
    return nullptr;
  }
  PimImageCpuCache &cache = cacheOf(image);
  const unsigned char *result = nullptr;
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
    cache.buffers[key] = {pixels, [](void *p) { std::free(p); }};
    result = pixels;
  });
  return result;
}

bool PimImage_areEqualWithinTolerance(PimImage a, PimImage b, unsigned char tolerance) {
  if (!a || !b) return !a && !b;
  if (a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh) return false;
  if (a->textureName == b->textureName) return true;
  const unsigned char *pa = PimImage_getBuffer(a, GL_BGRA);
  const unsigned char *pb = PimImage_getBuffer(b, GL_BGRA);
  if (!pa || !pb) return false;
  const uint32_t channelsA = PimGlTexture_getChannelCount(a->internalFormat);
  const uint32_t channelsB = PimGlTexture_getChannelCount(b->internalFormat);
  const uint64_t width = a->pixelsWide, pixels = a->pixelsWide * a->pixelsHigh;
  auto near = [&](int x, int y) { return std::abs(x - y) <= tolerance; };

  if ((channelsA == 4 && channelsB == 1) || (channelsA == 1 && channelsB == 4)) {
    const unsigned char *four = channelsA == 4 ? pa : pb, *one = channelsA == 4 ? pb : pa;
    for (uint64_t i = 0; i < pixels; ++i) {
      const unsigned char *f = four + 4 * i, *o = one + 4 * i;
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
  if (!a || !b) return a && !b;
  if (a->pixelsWide != b->pixelsWide) return a->pixelsWide < b->pixelsWide;
  return a->pixelsHigh < b->pixelsHigh;
}

bool PimImage_isEmpty(PimImage image) {
  if (!image || !image->pixelsWide || !image->pixelsHigh) return true;
  const unsigned char *pixels = PimImage_getBuffer(image, GL_BGRA);
  if (!pixels) return true;
  for (uint64_t i = 0; i < image->pixelsWide * image->pixelsHigh; ++i)
    if (pixels[4 * i + 3]) return false;
  return true;
}

bool PimImage_isBlackOrTransparent(PimImage image, unsigned char threshold) {
  if (!image || !image->pixelsWide || !image->pixelsHigh) return false;
  const unsigned char *pixels = PimImage_getBuffer(image, GL_LUMINANCE);
  if (!pixels) return false;
  for (uint64_t i = 0; i < image->pixelsWide * image->pixelsHigh; ++i)
    if (pixels[i] > threshold) return false;
  return true;
}

bool PimImage_isPopulated(PimImage image) { return image && image->pixelsWide && image->pixelsHigh; }

PimRectangle PimImage_getRectangle(PimImage image) {
  if (!image || !image->pixelsWide) return PimRectangle{};
  return PimRectangle_make(0, 0, 2, float(2. * double(image->pixelsHigh) / double(image->pixelsWide)));
}

char *PimImage_getSummary(PimImage image) {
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
  json_object_object_add(js, "pointer", json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(image))));
  return js;
}

char *PimImage_getString(PimImage image) { return pim::type::toString(PimImage_getJson(image)); }

PimImage PimImage_makeFromJson(json_object *js) { return PimImage_makeFromJsonWithDimensions(js, 0, 0); }

PimImage PimImage_makeFromJsonWithDimensions(json_object *js, uint64_t requestedWidth, uint64_t requestedHeight) {
  json_object *pointer = nullptr;
  if (!js || !json_object_object_get_ex(js, "pointer", &pointer)) return nullptr;
  auto *image = reinterpret_cast<PimImage>(static_cast<intptr_t>(json_object_get_int64(pointer)));
  if (!PimHeap_isLive(image, freeImage)) return nullptr;  // not an image of this process, or gone
  uint64_t width = requestedWidth ? requestedWidth : image->pixelsWide;
  uint64_t height = requestedHeight ? requestedHeight : image->pixelsHigh;
  if (width == image->pixelsWide && height == image->pixelsHigh) return image;
  // Another size on the same texture: only the label changes.
  PimImage relabelled = PimImage_make(image->textureName, image->internalFormat, width, height);
  if (!relabelled) return nullptr;
  relabelled->textureTarget = image->textureTarget;
  relabelled->scaleFactor = image->scaleFactor;
  return relabelled;
}

PimImage PimImage_makeFromString(const char *text) { return pim::type::fromString(text, PimImage_makeFromJson); }

json_object *PimImage_getInterprocessJson(PimImage image) {
  if (!image) return nullptr;
  uint32_t id = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    uint32_t texture = 0;
    PimIoSurface surface = PimIoSurfacePool_use(context, image->pixelsWide, image->pixelsHigh, &texture);
    if (!surface) return;
    // Framebuffers belong to one context: two short-lived ones copy and convert to 8-bit BGRA.
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    GLuint framebuffers[2];
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, static_cast<GLenum>(image->textureTarget),
                           image->textureName, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                    glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      const GLint w = static_cast<GLint>(image->pixelsWide), h = static_cast<GLint>(image->pixelsHigh);
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glDeleteFramebuffers(2, framebuffers);
    if (!complete || !PimIoSurfacePool_publish(context, surface)) {
      PIM_LOG("Error: Couldn't copy the image into a surface.");
      PimIoSurfacePool_disuse(surface, false);
      return;
    }
    id = PimIoSurfacePool_getId(surface);
    PimIoSurfacePool_disuse(surface, true);  // until the consumer signals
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
