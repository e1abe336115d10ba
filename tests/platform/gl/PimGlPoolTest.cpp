/*
 * Checks the pools that hand out GL textures, buffers and shared surfaces and take them back for
 * reuse. Taking an object adds no count: users retain and release it, and the last release returns
 * it to its pool, while disuse gives back one that was not counted. Surfaces can also be given
 * back into quarantine, where they wait for a consumer's signal or a time limit. Idle objects are
 * deleted at the start of a later block, so tests of deletion open an empty block afterwards.
 * Objects are taken inside a block, as the pools need its context.
 */
#include "platform/gl/PimGlPool.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimGlPoolTest : public PimGlTest {
 protected:
  // Some tests set these times to 0. The settings belong to the process and not to the test
  // object, so they are put back here for the tests that follow.
  void TearDown() override {
    PimGlPool_setIdleSeconds(30);
    PimIoSurfacePool_setQuarantineSeconds(5);
  }
};

// Leaves the target with no texture bound, so a caller that relies on its own binding has to bind
// again afterwards.
GLint textureParameter(GLenum target, GLuint name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(target, name);
  glGetTexParameteriv(target, parameter, &value);
  glBindTexture(target, 0);
  return value;
}

TEST_F(PimGlPoolTest, AReleasedTextureIsReusedWithItsSamplingReset) {
  perform([&](PimGlContextRef c) {
    GLuint t = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 7, GL_BGRA, nullptr);
    ASSERT_NE(t, 0u);
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 13);
    // A user leaves the state that would make the next one sample black or repeat.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Taking the texture left its count at 0, so one retain and one release bring it back to 0 and
    // return it to the pool.
    PimGlTexture_retain(t, nullptr, nullptr);
    PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 7, t);
    EXPECT_EQ(PimGlTexture_getCount(t), 0);

    // The same target, format and size must give the same texture, with the filter and wrap mode
    // changed above set back to linear and clamped.
    GLuint again = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 7, GL_BGRA, nullptr);
    EXPECT_EQ(again, t);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, again, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, again, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    // The first texture is out again at this point, so this request has to get a different one.
    GLuint other = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 8, GL_BGRA, nullptr);
    EXPECT_NE(other, t);
    // Neither texture was retained since it was taken, so both go back through disuse instead of
    // release.
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 7, again);
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 13, 8, other);
  });
}

TEST_F(PimGlPoolTest, SizesThatATextureCantHaveGiveNoTexture) {
  uint64_t maximum = PimGlTexture_getMaximumSize(GL_TEXTURE_2D);
  ASSERT_GT(maximum, 0u);
  // Besides zero and just over the limit, the sizes include ones that would pass if narrowed:
  // 65536 + 16 cut to 16 bits is 16. Negative sizes arrive as huge unsigned ones, -640 as 2^64 -
  // 640, and must be refused rather than wrap in a size calculation.
  struct Case {
    uint64_t width, height;
  } cases[] = {{0, 10}, {10, 0}, {maximum + 1, 1}, {1, 65536 + 16}, {uint64_t(int64_t(-1)), 4}, {uint64_t(int64_t(-640)), 480}};
  perform([&](PimGlContextRef c) {
    for (const Case &k : cases) {
      // A fresh capture for each case, so that a message from an earlier size can't satisfy the
      // check.
      PimLogCapture log;
      EXPECT_EQ(PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, k.width, k.height, GL_BGRA,
                                     nullptr),
                0u)
          << k.width << "x" << k.height;
      EXPECT_TRUE(log.contains("Error: Can't make a")) << k.width << "x" << k.height;
      EXPECT_EQ(PimIoSurfacePool_use(c, k.width, k.height, nullptr), nullptr);
    }
    PimLogCapture log;
    // The size is fine here, so only the format can be the reason for the refusal, and it has its
    // own message.
    EXPECT_EQ(PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, 0x1234, 4, 4, GL_BGRA, nullptr), 0u);
    EXPECT_TRUE(log.contains("Error: Unknown internal format"));
  });
}

// The free callback is a plain function without captures, so it leaves its results in these
// variables. A test that uses it resets the counter first.
std::atomic<int> freedCalls{0};
PimGlTextureDescription lastFreed{};
void recordFreed(const PimGlTextureDescription *texture) {
  lastFreed = *texture;
  ++freedCalls;
}

TEST_F(PimGlPoolTest, AClientsTextureGoesToItsFreeCallbackAfterTheLastCount) {
  GLuint t = makeTexture(GL_TEXTURE_2D, GL_RGBA, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Only the address matters: it has to come back unchanged as freeContext.
  int context = 0;
  freedCalls = 0;
  PimGlTexture_retain(t, recordFreed, &context);
  // A second retain without a callback must not replace the one given first.
  PimGlTexture_retain(t, nullptr, nullptr);
  EXPECT_EQ(PimGlTexture_getCount(t), 2);
  PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 2, 2, t);
  EXPECT_EQ(freedCalls, 0);
  // The count goes from 1 to 0, so the callback runs, with a description made up of the values
  // passed to release and the context passed to retain.
  PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 2, 2, t);
  EXPECT_EQ(freedCalls, 1);
  EXPECT_EQ(lastFreed.textureName, t);
  EXPECT_EQ(lastFreed.internalFormat, uint32_t(GL_RGBA));
  EXPECT_EQ(lastFreed.textureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_EQ(lastFreed.pixelsWide, 2u);
  EXPECT_EQ(lastFreed.pixelsHigh, 2u);
  EXPECT_EQ(lastFreed.freeContext, &context);

  // One release too many: it is reported, and the callback must not run a second time for the same
  // texture.
  PimLogCapture log;
  PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 2, 2, t);
  EXPECT_TRUE(log.contains("Error: Texture"));
  EXPECT_EQ(freedCalls, 1);
  // The pool handed the texture back to its owner instead of deleting or keeping it, so the test
  // deletes it.
  deleteTexture(t);
}

TEST_F(PimGlPoolTest, BuffersAreCountedRecycledBySizeAndAccounted) {
  perform([&](PimGlContextRef c) {
    // Amounts are compared with this starting value because objects of earlier tests may still be
    // counted.
    int64_t before = PimGlPool_getVRAMAllocated();
    GLuint b = PimGlPool_use(c, 0, 4096 + 12);
    ASSERT_NE(b, 0u);
    // The exact size is accounted, 4108 bytes, with no rounding up.
    EXPECT_EQ(PimGlPool_getVRAMAllocated(), before + 4096 + 12);
    PimGlPool_retain(b);
    PimGlPool_retain(b);
    // The type and size passed on release must be those of the request, since a buffer is found
    // again by them.
    PimGlPool_release(0, 4096 + 12, b);
    EXPECT_EQ(PimGlPool_getCount(b), 1);
    PimGlPool_release(0, 4096 + 12, b);
    EXPECT_EQ(PimGlPool_getCount(b), 0);
    // Back at a count of 0, the buffer is handed out again for the same type and size.
    EXPECT_EQ(PimGlPool_use(c, 0, 4096 + 12), b);
    GLuint empty = PimGlPool_use(c, 1, 0);  // meshes without elements still take one
    EXPECT_NE(empty, 0u);
    EXPECT_NE(empty, b);
    PimGlPool_retain(b);
    PimGlPool_release(0, 4096 + 12, b);
    PimGlPool_retain(empty);
    PimGlPool_release(1, 0, empty);

    // Memory allocated outside the pool can be added to the account by hand. The sum of 4108 + 96
    // also shows that a released buffer stays counted while it is idle, and that the empty one
    // adds nothing.
    PimGlPool_logVRAMAllocated(96);
    EXPECT_EQ(PimGlPool_getVRAMAllocated(), before + 4096 + 12 + 96);
    PimGlPool_logVRAMFreed(96);

    PimLogCapture log;
    // Type 2 is refused, and the release below names a buffer the pool never handed out. Each must
    // log one message, which makes two.
    EXPECT_EQ(PimGlPool_use(c, 2, 16), 0u);
    PimGlPool_release(0, 16, 0xFFFFFF);
    EXPECT_EQ(log.count(), 2u);
  });
}

TEST_F(PimGlPoolTest, IdleObjectsAreDeletedOnceTheyHaveWaitedLongEnough) {
  int64_t before = 0;
  perform([&](PimGlContextRef c) {
    before = PimGlPool_getVRAMAllocated();
    GLuint t = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA16F, 31, 17, GL_BGRA, nullptr);
    GLuint b = PimGlPool_use(c, 1, 1000);
    // A GL_RGBA16F pixel has four channels of 2 bytes, so the texture counts 31 * 17 * 8 = 4216
    // bytes, and with the buffer 5216.
    EXPECT_EQ(PimGlPool_getVRAMAllocated(), before + 31 * 17 * 8 + 1000);
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA16F, 31, 17, t);
    PimGlPool_retain(b);
    PimGlPool_release(1, 1000, b);
  });
  // With a limit of 0, an object given back is old enough for the next collection.
  PimGlPool_setIdleSeconds(0);
  perform([](PimGlContextRef) {});  // a block's start collects
  // The amount may end up below the start, as the collection also deletes idle objects left by
  // earlier tests.
  EXPECT_LE(PimGlPool_getVRAMAllocated(), before);
}

// Text and data-sized layers give a texture of a new size nearly every frame: once those are
// deleted, the pool must not keep a record of each size.
TEST_F(PimGlPoolTest, SizesSeenOnceLeaveNothingBehindOnceCollected) {
  // Takes and gives back one texture and one buffer for each size from first to first + count - 1.
  // The second, empty block is needed because the objects become idle only during the first.
  auto roundTrip = [](int first, int count) {
    perform([&](PimGlContextRef c) {
      for (int i = first; i < first + count; ++i) {
        GLuint t = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 1, uint64_t(i), GL_BGRA,
                                        nullptr);
        PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, 1, uint64_t(i), t);
        GLuint b = PimGlPool_use(c, 0, uint64_t(i));
        PimGlPool_retain(b);
        PimGlPool_release(0, uint64_t(i), b);
      }
    });
    perform([](PimGlContextRef) {});  // collects
  };
  PimGlPool_setIdleSeconds(0);
  roundTrip(1, 2000);  // warms the pool and GL up
  // Bytes in use on the malloc heap. The second trip covers the 4000 sizes from 2001 to 6000, none
  // seen before, so records that were kept would show as growth: 4000 * 2 * 100 bytes is 800000,
  // over the 500000 allowed.
  std::size_t before = mallinfo2().uordblks;
  roundTrip(2001, 4000);
  std::size_t after = mallinfo2().uordblks;
  // A record per size kept is over 100 bytes, twice per size here: about 1 MB. GL itself adds
  // some 40 bytes a size.
  EXPECT_LT(after, before + 500000) << "the pool grew by " << (after - before) << " bytes";
}

TEST_F(PimGlPoolTest, QuarantinedSurfacesWaitForTheirSignalOrTheTimeLimit) {
  perform([&](PimGlContextRef c) {
    uint32_t texture = 0;
    PimIoSurface first = PimIoSurfacePool_use(c, 33, 21, &texture);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(texture, PimIoSurfacePool_getTexture(first));
    EXPECT_EQ(PimIoSurfacePool_getWidth(first), 33u);
    EXPECT_EQ(PimIoSurfacePool_getHeight(first), 21u);
    EXPECT_NE(PimIoSurfacePool_getId(first), 0u);
    EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE, texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    // Given back plainly: reused at once.
    PimIoSurfacePool_disuse(first, false);
    EXPECT_EQ(PimIoSurfacePool_use(c, 33, 21, nullptr), first);

    // In quarantine: another one until the consumer signals.
    PimIoSurfacePool_disuse(first, true);
    // The only surface of this size is in quarantine, so the pool has to make another instead of
    // waiting.
    PimIoSurface second = PimIoSurfacePool_use(c, 33, 21, nullptr);
    EXPECT_NE(second, first);
    // The lookup by id finds the same surface and gives the caller a reference of its own, which
    // is released below after the signal.
    PimSurfaceRef looked = PimSurface_lookup(PimIoSurfacePool_getId(first));
    EXPECT_EQ(looked, PimIoSurfacePool_getIOSurfaceRef(first));
    PimIoSurfacePool_signal(looked);
    PimSurface_release(looked);
    EXPECT_EQ(PimIoSurfacePool_use(c, 33, 21, nullptr), first);

    // A signal through the shared form, from whichever process, counts as well.
    ASSERT_TRUE(PimIoSurfacePool_publish(c, first));
    PimIoSurfacePool_disuse(first, true);
    // The second surface is still out and the first is in quarantine again, hence a third.
    PimIoSurface third = PimIoSurfacePool_use(c, 33, 21, nullptr);
    EXPECT_NE(third, first);
    EXPECT_TRUE(PimSurface_signalShared(PimIoSurfacePool_getId(first)));
    EXPECT_EQ(PimIoSurfacePool_use(c, 33, 21, nullptr), first);

    // A consumer that never signals: back after the time limit.
    PimIoSurfacePool_setQuarantineSeconds(0);
    PimIoSurfacePool_disuse(first, true);
    EXPECT_EQ(PimIoSurfacePool_use(c, 33, 21, nullptr), first);

    // The surface is in use at this point, and a late or stray signal must not make it available
    // to someone else.
    PimIoSurfacePool_signal(first);  // not in quarantine: ignored
    PimIoSurfacePool_disuse(first, false);
    PimIoSurfacePool_disuse(second, false);
    PimIoSurfacePool_disuse(third, false);
  });
}

TEST_F(PimGlPoolTest, SurfacesThatAreNeverSignalledDontPileUp) {
  // A host that reads every frame's shared form and never signals: without a bound each frame
  // would keep another surface (and its shared memory) for the quarantine's time.
  std::set<PimIoSurface> handedOut;
  perform([&](PimGlContextRef c) {
    for (int frame = 0; frame < 60; ++frame) {
      PimIoSurface surface = PimIoSurfacePool_use(c, 37, 19, nullptr);
      ASSERT_NE(surface, nullptr);
      ASSERT_TRUE(PimIoSurfacePool_publish(c, surface));
      // A set, so a surface that comes round again is counted once. With at most 17 different ones
      // in 60 frames, at least 43 frames reused one.
      handedOut.insert(surface);
      PimIoSurfacePool_disuse(surface, true);
    }
  });
  EXPECT_LE(handedOut.size(), 17u);
  EXPECT_LE(PimSurface_getLiveCount(), 17u);
}

TEST_F(PimGlPoolTest, ASurfacesTextureIsHandedOutForItsSizeOnlyAndStaysTheSurfaces) {
  perform([&](PimGlContextRef c) {
    uint32_t texture = 0;
    PimIoSurface s = PimIoSurfacePool_use(c, 8, 8, &texture);
    // Asking the texture pool for a surface's texture returns the one the surface already has,
    // provided the size matches.
    EXPECT_EQ(PimGlTexturePool_use(c, PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, 8, 8, GL_BGRA,
                                   PimIoSurfacePool_getIOSurfaceRef(s)),
              texture);
    {
      PimLogCapture log;
      // One row more than the surface has: the request is refused with an error instead of giving
      // a texture of the wrong size.
      EXPECT_EQ(PimGlTexturePool_use(c, PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, 8, 9,
                                     GL_BGRA, PimIoSurfacePool_getIOSurfaceRef(s)),
                0u);
      EXPECT_TRUE(log.contains("Error:"));
    }
    // The count drops to 0 here, which would put an ordinary texture into the pool. A surface's
    // texture must stay with its surface, or two users could draw into the same memory.
    PimGlTexture_retain(texture, nullptr, nullptr);
    PimGlTexture_release(PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, 8, 8, texture);
    // Not taken into the texture pool: a rectangle texture of that size is a new one.
    GLuint plain = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_RECTANGLE, GL_RGBA8, 8, 8, GL_BGRA,
                                        nullptr);
    EXPECT_NE(plain, texture);
    PimGlTexturePool_disuse(PimGlTexturePool_Allocate, GL_TEXTURE_RECTANGLE, GL_RGBA8, 8, 8, plain);
    PimIoSurfacePool_disuse(s, false);
  });
}

TEST_F(PimGlPoolTest, APublishedSurfaceIsReadInAnotherProcess) {
  PimIoSurface s = nullptr;
  perform([&](PimGlContextRef c) {
    uint32_t texture = 0;
    s = PimIoSurfacePool_use(c, 3, 2, &texture);
    // Pixel k holds 10 + k, 20 + k, 30 + k and 40 + k, so the last of the 3 * 2 pixels ends in 45
    // at byte 23. The child checks that byte and two of the first pixel.
    const uint8_t bgra[] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42,
                            13, 23, 33, 43, 14, 24, 34, 44, 15, 25, 35, 45};
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    ASSERT_TRUE(PimIoSurfacePool_publish(c, s));
  });
  // The surface is kept out of the pool until the child has finished, so nothing can draw over it
  // while it is read.
  uint32_t id = PimIoSurfacePool_getId(s);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // touches no GL: only the shared memory
    PimSurfaceSharedReader mapping(id);
    uint8_t pixels[24] = {};
    bool ok = mapping.copyPixels(pixels) && pixels[0] == 10 && pixels[3] == 40 && pixels[23] == 45;
    // The exit status is the only result the parent sees. _exit skips the destructors and exit
    // handlers, which would otherwise act on the child's copy of the parent's GL state.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so WIFEXITED is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  PimIoSurfacePool_disuse(s, false);
}

TEST_F(PimGlPoolTest, ManyThreadsTakeAndGiveBackAtOnce) {
  constexpr int threads = 8, rounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r)
        PimGlContext_perform([&](PimGlContextRef c) {
          // Only three widths, 16 to 18, two buffer types and one surface size for eight threads,
          // so that they compete for the same pooled objects.
          uint64_t w = 16 + (r % 3), h = 16;
          GLuint tex = PimGlTexturePool_use(c, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, GL_BGRA, nullptr);
          GLuint buf = PimGlPool_use(c, t % 2, 256);
          PimIoSurface s = PimIoSurfacePool_use(c, 16, 16, nullptr);
          if (!tex || !buf || !s) ++failures;
          PimGlTexture_retain(tex, nullptr, nullptr);
          PimGlPool_retain(buf);
          PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, tex);
          PimGlPool_release(t % 2, 256, buf);
          // Even rounds go through quarantine and are signalled right away, odd ones return
          // directly, so both ways back run at the same time.
          PimIoSurfacePool_disuse(s, r % 2 == 0);
          if (r % 2 == 0) PimIoSurfacePool_signal(s);
        });
    });
  for (auto &w : workers) w.join();
  EXPECT_EQ(failures, 0);
}

// These facts follow from the constants alone, so no block is opened. GL_RGBA32F is four channels
// of 4 bytes, 16 in all; a depth pixel is 2 bytes, in line with its unsigned short type.
TEST(PimGlTexture, FormatFacts) {
  EXPECT_EQ(PimGlTexture_getChannelCount(GL_BGRA), 4u);
  EXPECT_EQ(PimGlTexture_getChannelCount(GL_BGR), 3u);
  EXPECT_EQ(PimGlTexture_getChannelCount(GL_LUMINANCE_ALPHA), 2u);
  EXPECT_EQ(PimGlTexture_getChannelCount(GL_LUMINANCE8), 1u);
  EXPECT_EQ(PimGlTexture_getChannelCount(GL_RGBA16F), 4u);
  EXPECT_EQ(PimGlTexture_getBytesPerPixel(GL_RGBA32F, GL_BGRA), 16u);
  EXPECT_EQ(PimGlTexture_getBytesPerPixel(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT), 2u);
  EXPECT_EQ(PimGlTexture_getType(GL_BGRA), uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(PimGlTexture_getType(GL_DEPTH_COMPONENT), uint32_t(GL_UNSIGNED_SHORT));
  EXPECT_TRUE(PimGlTexture_formatHasAlphaChannel(GL_BGRA));
  EXPECT_FALSE(PimGlTexture_formatHasAlphaChannel(GL_RGB));
}

TEST(PimGlTexture, TheGraphicsMemoryBudgetIsConfigurable) {
  uint64_t initial = PimGlTexture_getMaximumTextureBytes(nullptr);
  EXPECT_GT(initial, 0u);
  // 256 shifted left by 20 is 268435456 bytes, or 256 MiB. The first value is put back at the end
  // because the budget outlives the test.
  PimGlTexture_setMaximumTextureBytes(256u << 20);
  EXPECT_EQ(PimGlTexture_getMaximumTextureBytes(nullptr), 256u << 20);
  PimGlTexture_setMaximumTextureBytes(initial);
}

TEST(PimGl, ConstantNames) {
  struct {
    uint32_t value;
    const char *name;
  } cases[] = {{GL_RGBA, "GL_RGBA"},
               {GL_BGRA, "GL_BGRA"},
               {GL_RGBA16F, "GL_RGBA16F"},
               {GL_LUMINANCE8_ALPHA8, "GL_LUMINANCE8_ALPHA8"},
               {GL_TEXTURE_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
               {GL_DEPTH_COMPONENT16, "GL_DEPTH_COMPONENT16"},
               {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
               {GL_TRIANGLES, "GL_TRIANGLES"},
               {0x1234, "0x1234"}};
  for (const auto &k : cases) {
    // The caller owns the returned string and frees it with std::free, also for a value without a
    // name, which is written in hexadecimal.
    char *name = PimGl_stringForConstant(k.value);
    EXPECT_STREQ(name, k.name);
    std::free(name);
  }
}

}  // namespace
