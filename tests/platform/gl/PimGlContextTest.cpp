/*
 * Checks how blocks of GL work are given a context: each block runs with an EGL context current,
 * nested blocks reuse the outer one, and threads inside blocks at the same time get different
 * contexts from a pool. Some tests switch the process between blocks that overlap and blocks that
 * take turns, and put the earlier setting back at the end. Others cover texture sharing between
 * contexts, exceptions thrown in a block, the logging of GL errors and the program remembered for
 * each context. GL is only valid inside a block, so the GL queries here are made from within one.
 */
#include "platform/gl/PimGlContext.h"

#include <EGL/egl.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimGlContextTest : public PimGlTest {};

// Looks names up by index, as a compatibility context of version 3 or later offers. Needs a
// current context, so call it inside a block.
bool hasExtension(const char *name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i)
    if (!std::strcmp(reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name)) return true;
  return false;
}

TEST_F(PimGlContextTest, BlocksRunHereOnACompatibilityContextAndNestedBlocksShareIt) {
  EXPECT_STREQ(PimGlContext_getPlatformName(), "surfaceless");
  std::thread::id caller = std::this_thread::get_id();
  perform([&](PimGlContextRef outer) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(glGetString(GL_VERSION))).find("Compatibility"),
              std::string::npos);
    EXPECT_FALSE(PimGlContext_isOpenGL32Core(outer));
    EXPECT_GE(PimGlContext_getMaximumSupportedMultisampling(outer), 4);
    // What the system's graphics rely on.
    for (const char *extension : {"GL_ARB_texture_rectangle", "GL_ARB_texture_float", "GL_ARB_framebuffer_object",
                                  "GL_ARB_vertex_array_object", "GL_ARB_copy_image", "GL_ARB_sync"})
      EXPECT_TRUE(hasExtension(extension)) << extension;
    EXPECT_FALSE(hasExtension("GL_APPLE_client_storage"));

    // The write to inner can be checked straight away because the nested block has run by the time
    // the call returns.
    PimGlContextRef inner = nullptr;
    EXPECT_TRUE(PimGlContext_perform([&](PimGlContextRef c) { inner = c; }));
    EXPECT_EQ(inner, outer);
  });
  // Leaving the outermost block must also unbind its context, otherwise later GL calls outside a
  // block would silently work on this thread.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

// Blocks on several threads at once, as on drivers whose scenes don't race.
class BlocksAtOnce {
 public:
  // The destructor restores the setting, so it comes back even when a failed assertion leaves the
  // test early.
  BlocksAtOnce() : was_(PimGlContext_blocksTakeTurns()) { PimGlContext_setBlocksTakeTurns(false); }
  ~BlocksAtOnce() { PimGlContext_setBlocksTakeTurns(was_); }

 private:
  bool was_;
};

TEST_F(PimGlContextTest, ThreadsInsideBlocksAtOnceGetDistinctContextsThatAreReused) {
  BlocksAtOnce atOnce;
  constexpr int threads = 6;
  auto round = [&] {
    // The barrier opens only when all six threads are inside their blocks. Were the blocks taking
    // turns, the first thread would wait here for five that can't enter, and the test would hang;
    // hence BlocksAtOnce above.
    std::barrier together(threads);
    std::vector<PimGlContextRef> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        PimGlContext_perform([&](PimGlContextRef c) {
          seen[t] = c;
          together.arrive_and_wait();  // every thread is inside a block now
        });
      });
    for (auto &w : workers) w.join();
    return std::set<PimGlContextRef>(seen.begin(), seen.end());
  };
  EXPECT_EQ(round().size(), std::size_t(threads));
  // The count after the first round is the baseline: a second round of six must find its contexts
  // in the pool and make none.
  int made = PimGlContext_getContextCount();
  EXPECT_EQ(round().size(), std::size_t(threads));
  EXPECT_EQ(PimGlContext_getContextCount(), made);
}

// Only a renderer named llvmpipe together with a Mesa version below 25 counts as racing. The
// Radeon row has both an LLVM and an old Mesa version in its strings and must still give false, as
// must a version without "Mesa" and a null string.
TEST(PimGlContextDriver, BlocksTakeTurnsOnlyOnLlvmpipeBeforeMesa25) {
  struct Case {
    const char *renderer, *version;
    bool race;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", true},
      {"llvmpipe (LLVM 17.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 24.0.9-0ubuntu0.1", true},
      {"llvmpipe (LLVM 19.1.7, 256 bits)", "4.5 (Compatibility Profile) Mesa 25.0.7-2~bpo12+1", false},
      {"llvmpipe (LLVM 20.1.2, 256 bits)", "4.5 (Compatibility Profile) Mesa 25.2.8", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "4.6 (Compatibility Profile) Mesa 22.3.6",
       false},
      {"NVIDIA GeForce RTX 3070/PCIe/SSE2", "4.6.0 NVIDIA 535.183.01", false},
      {"llvmpipe", "4.5", false},
      {nullptr, "4.5 (Compatibility Profile) Mesa 22.3.6", false},
      {"llvmpipe", nullptr, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PimGlContext_scenesRaceAcrossContexts(c.renderer, c.version), c.race)
        << (c.renderer ? c.renderer : "(null)") << " / " << (c.version ? c.version : "(null)");
}

TEST_F(PimGlContextTest, WhenBlocksTakeTurnsNoTwoOverlapAndNestedBlocksAndFlushesStillRun) {
  // The setting in force must agree with the driver actually running. The strings are read inside
  // a block because glGetString needs a current context.
  perform([](PimGlContextRef) {
    EXPECT_EQ(PimGlContext_blocksTakeTurns(),
              PimGlContext_scenesRaceAcrossContexts(reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                                                    reinterpret_cast<const char *>(glGetString(GL_VERSION))));
  });
  const bool was = PimGlContext_blocksTakeTurns();
  PimGlContext_setBlocksTakeTurns(true);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        PimGlContext_perform([&](PimGlContextRef c) {
          int now = ++inside;
          // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
          // once seen is at least now. With blocks taking turns now is 1 each time, so most stays
          // at 1; an overlap of two threads would leave 2.
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // The nested block must not wait for a turn, since its own thread is the one holding it.
          PimGlContext_perform([&](PimGlContextRef nested) { EXPECT_EQ(nested, c); });
          glClear(GL_COLOR_BUFFER_BIT);
          PimGlContext_flush(c);
          --inside;
        });
    });
  for (auto &w : workers) w.join();
  PimGlContext_setBlocksTakeTurns(was);
  EXPECT_EQ(most.load(), 1);
}

TEST_F(PimGlContextTest, ATextureFlushedInOneContextIsCompleteInAnother) {
  BlocksAtOnce atOnce;  // the producer's block stays open while the consumer reads
  const int w = 64, h = 64;
  std::vector<uint8_t> pixels(w * h * 4);
  // Neighbouring bytes differ by 7, modulo 256 (byte 37 is 259, stored as 3), so swapped channels
  // show up in the comparison.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
  GLuint name = 0;
  // Used for two meetings. The first lets the consumer start once the texture is flushed and name
  // is written; the second keeps the producer inside its block until the consumer has read.
  std::barrier handOver(2);
  std::vector<uint8_t> read(pixels.size());
  // The first thread keeps its context busy, so the second one reads through another.
  std::thread producer([&] {
    PimGlContext_perform([&](PimGlContextRef c) {
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      // Without the flush, the upload could still be queued in this context when the other one
      // reads the texture.
      PimGlContext_flush(c);
      handOver.arrive_and_wait();
      handOver.arrive_and_wait();
    });
  });
  std::thread consumer([&] {
    handOver.arrive_and_wait();
    PimGlContext_perform([&](PimGlContextRef) {
      glBindTexture(GL_TEXTURE_2D, name);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, read.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    });
    handOver.arrive_and_wait();
  });
  producer.join();
  consumer.join();
  EXPECT_TRUE(BytesNear(read.data(), pixels.data(), pixels.size(), 0));
  deleteTexture(name);
}

TEST_F(PimGlContextTest, AThrowingBlockIsLoggedAndLeavesThePoolUsable) {
  PimLogCapture log;
  // The result is true although the block threw: the exception stops at the pool and reaches the
  // caller only as a log message.
  EXPECT_TRUE(PimGlContext_perform([](PimGlContextRef) { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(log.contains("Error: A GL block threw: boom"));
  perform([](PimGlContextRef) { EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT); });
}

TEST_F(PimGlContextTest, ErrorsAreLoggedAtTheCallersLocation) {
  PimLogCapture log;
  perform([](PimGlContextRef c) {
    // An invalid target raises exactly one error, 0x0500, which is the 1280 in the expected
    // message. PGL then has to report it once, with this file as the location.
    glBindTexture(0x1234, 1);  // GL_INVALID_ENUM
    PGL(c);
  });
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "OpenGL error 1280 (GL_INVALID_ENUM)");
  EXPECT_NE(std::string(records[0].file).find("PimGlContextTest.cpp"), std::string::npos);
}

TEST_F(PimGlContextTest, WindowPixelFormatsAreOfferedOnlyForTheCompatibilityProfile) {
  EXPECT_NE(PimGlContext_makePlatformPixelFormat(false, false, -1), nullptr);
  EXPECT_NE(PimGlContext_makePlatformPixelFormat(true, false, -1), nullptr);
  // The same request with the second flag set is refused with a null format.
  EXPECT_EQ(PimGlContext_makePlatformPixelFormat(false, true, -1), nullptr);
}

TEST_F(PimGlContextTest, TheProgramMapRemembersPerContext) {
  perform([](PimGlContextRef c) {
    uint32_t program = 99;
    PimShaderContextMap_set(c, 7);
    EXPECT_TRUE(PimShaderContextMap_get(c, &program));
    EXPECT_EQ(program, 7u);
    // The address of a local variable stands in for a context that was never set. It is only
    // compared as a key, and the null output pointer must be accepted.
    EXPECT_FALSE(PimShaderContextMap_get(reinterpret_cast<PimGlContextRef>(&program), nullptr));
  });
}

}  // namespace
