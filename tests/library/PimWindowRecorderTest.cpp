/*
 * Paints small surfaces with flat colours or noise, records them to a movie, then decodes the
 * movie and compares its size, frame colours and times. The fixture gives its tests a fresh
 * temporary directory, keeps the surfaces it hands out until teardown, and compares the count of
 * live heap values with the one taken at setup. The first frame goes to make(), later ones to
 * saveSurface(), and a movie is probed only after finish() or finishEncoded(). Recorders live in
 * inner scopes so that they are destroyed, with whatever they do to the file at that point, before
 * the file is examined.
 */
#include "library/PimWindowRecorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/platform/movie/PimMovieProbe.h"
#include "tests/support/PimLogCapture.h"

namespace {

// Laid out as GL_BGRA with GL_UNSIGNED_BYTE expects, so an array of these uploads without
// conversion.
struct Bgra {
  uint8_t b, g, r, a;
};
// The members go blue, green, red, alpha, which is why red has its 255 in third place.
constexpr Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, black{0, 0, 0, 255};

// A decoded pixel within what H.264 at 4:2:0 keeps of a flat colour.
::testing::AssertionResult near(const DecodedFrame &frame, int x, int y, Bgra expected) {
  const std::array<int, 4> p = frame.pixel(x, y);
  const int want[3] = {expected.b, expected.g, expected.r};
  // Alpha isn't compared. A channel may be off by 24: where 255 is expected 231 passes and 230
  // fails.
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - want[c]) > 24)
      return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is BGR " << p[0] << "," << p[1] << ","
                                           << p[2] << ", expected " << want[0] << "," << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}

class PimWindowRecorderTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "pim-recorder-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the directory's
    // name is known only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    // Only the path is set. No file may exist there yet, as make() refuses a path that is taken.
    path_ = directory_ + "/take";
    // Counted after the base fixture's setup, so that what the base makes there isn't taken for a
    // leak of the test.
    live_ = PimHeap_getLiveCount();
  }
  void TearDown() override {
    // The surfaces are given up before the heap count is compared, so a test must have dropped its
    // recorder by then too.
    for (PimIoSurface s : surfaces_) PimIoSurfacePool_disuse(s, false);
    surfaces_.clear();
    EXPECT_EQ(PimHeap_getLiveCount(), live_) << "values leaked";
    std::filesystem::remove_all(directory_);
  }

  // A pooled surface whose texture holds the bottom rows in one colour and the top rows in another
  // (rows bottom first, as GL stores them).
  PimIoSurface surface(int width, int height, Bgra bottom, Bgra top) {
    PimIoSurface result = nullptr;
    // The lambda writes to result by reference, and result is read as soon as perform() returns.
    perform([&](PimGlContextRef context) {
      uint32_t texture = 0;
      result = PimIoSurfacePool_use(context, width, height, &texture);
      if (!result) return;
      std::vector<Bgra> pixels(std::size_t(width) * height);
      // For a height of 48, rows 0 to 23 get the bottom colour and rows 24 to 47 the top one.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[std::size_t(y) * width + x] = y < height / 2 ? bottom : top;
      glBindTexture(GL_TEXTURE_RECTANGLE, texture);
      glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      // Flushed so that the upload is submitted before the surface is handed to code outside this
      // block.
      PimGlContext_flush(context);
    });
    EXPECT_NE(result, nullptr);
    // A null surface isn't kept, as TearDown gives every entry back to the pool.
    if (result) surfaces_.push_back(result);
    return result;
  }
  PimIoSurface surface(int width, int height, Bgra colour) { return surface(width, height, colour, colour); }

  // A surface of random bytes, which the encoder can't shrink much.
  PimIoSurface noiseSurface(int width, int height, unsigned seed) {
    PimIoSurface result = nullptr;
    perform([&](PimGlContextRef context) {
      uint32_t texture = 0;
      result = PimIoSurfacePool_use(context, width, height, &texture);
      if (!result) return;
      // The generator is seeded by the caller, so a given seed makes the same bytes in every run.
      std::minstd_rand random(seed);
      std::vector<uint8_t> pixels(std::size_t(width) * height * 4);
      for (uint8_t &byte : pixels) byte = uint8_t(random());
      glBindTexture(GL_TEXTURE_RECTANGLE, texture);
      glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      PimGlContext_flush(context);
    });
    EXPECT_NE(result, nullptr);
    if (result) surfaces_.push_back(result);
    return result;
  }

  bool fileExists() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
  }

  std::string directory_, path_;
  std::size_t live_ = 0;
  std::vector<PimIoSurface> surfaces_;
};

TEST_F(PimWindowRecorderTest, RecordsEachSurfaceUprightAtTheWindowSize) {
  {
    // The surface given to make() is red below and blue above, so a movie written upside down
    // would show.
    auto recorder = PimWindowRecorder::make(path_, 64, 48, surface(64, 48, red, blue));
    ASSERT_NE(recorder, nullptr);
    recorder->saveSurface(surface(64, 48, green));
    recorder->saveSurface(surface(64, 48, blue));
    // finish() returns an error that converts to false when there is none.
    EXPECT_FALSE(recorder->finish());
    // The surface given to make() counts as a frame: 1 + 2 = 3.
    EXPECT_EQ(recorder->frameCount(), 3);
  }
  ASSERT_TRUE(fileExists());
  MovieProbe movie = probeMovie(path_, true);
  ASSERT_EQ(movie.error, "");
  // The format's name may go on after "mov", so only its start is checked.
  EXPECT_EQ(movie.format.find("mov"), 0u) << movie.format;
  EXPECT_EQ(movie.codec, "h264");
  EXPECT_EQ(movie.width, 64);
  EXPECT_EQ(movie.height, 48);
  ASSERT_EQ(movie.frames.size(), 3u);
  // The surface's top rows (last in GL order) are the movie's top rows.
  EXPECT_TRUE(near(movie.frames[0], 32, 4, blue));
  // Decoded rows count from the top: row 44 of 48 lies in the lower half, which is red.
  EXPECT_TRUE(near(movie.frames[0], 32, 44, red));
  EXPECT_TRUE(near(movie.frames[1], 32, 24, green));
  EXPECT_TRUE(near(movie.frames[2], 32, 24, blue));
  ASSERT_EQ(movie.times.size(), 3u);
  EXPECT_DOUBLE_EQ(movie.times[0], 0);
  // Times must strictly increase: two frames with the same time would fail here.
  for (std::size_t i = 1; i < movie.times.size(); ++i) EXPECT_GT(movie.times[i], movie.times[i - 1]);
}

TEST_F(PimWindowRecorderTest, AResizedWindowIsFittedIntoTheOriginalSize) {
  {
    auto recorder = PimWindowRecorder::make(path_, 64, 48, surface(64, 48, red));
    ASSERT_NE(recorder, nullptr);
    // At full height the 32 columns of green leave (64 - 32) / 2 = 16 black columns on each side,
    // so green covers x = 16 to 47.
    recorder->saveSurface(surface(32, 48, green));  // narrower: pillarboxed
    // The prior size is that of the surface saved last, while the movie stays at 64 by 48.
    EXPECT_EQ(recorder->priorWidth(), 32);
    EXPECT_EQ(recorder->priorHeight(), 48);
    // Halving 128 by 96 gives exactly 64 by 48, so no bars are left.
    recorder->saveSurface(surface(128, 96, blue));  // larger, same shape: fills
    EXPECT_FALSE(recorder->finish());
    EXPECT_EQ(recorder->frameCount(), 3);
  }
  MovieProbe movie = probeMovie(path_, true);
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.width, 64);
  EXPECT_EQ(movie.height, 48);
  ASSERT_EQ(movie.frames.size(), 3u);
  for (const DecodedFrame &frame : movie.frames) {
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
  }
  EXPECT_TRUE(near(movie.frames[0], 32, 24, red));
  EXPECT_TRUE(near(movie.frames[1], 32, 24, green));
  EXPECT_TRUE(near(movie.frames[1], 4, 24, black));
  EXPECT_TRUE(near(movie.frames[1], 59, 24, black));
  // These two columns were black bars in the frame before, so they also show that nothing of it
  // remains.
  EXPECT_TRUE(near(movie.frames[2], 4, 24, blue));
  EXPECT_TRUE(near(movie.frames[2], 59, 24, blue));
}

TEST_F(PimWindowRecorderTest, CancelAndDroppingUnfinishedLeaveNoFile) {
  {
    auto recorder = PimWindowRecorder::make(path_, 32, 32, surface(32, 32, red));
    ASSERT_NE(recorder, nullptr);
    recorder->saveSurface(surface(32, 32, green));
    recorder->cancel();
    EXPECT_FALSE(fileExists());
    PimLogCapture log;
    // After a cancel, finish() reports NotWriting and doesn't bring the file back.
    EXPECT_EQ(recorder->finish().kind, movie::Error::Kind::NotWriting);
    EXPECT_FALSE(fileExists());
  }
  {
    // The path is free again after the cancel. This recorder is dropped with neither finish() nor
    // cancel(), so its destruction has to remove the file.
    auto recorder = PimWindowRecorder::make(path_, 32, 32, surface(32, 32, red));
    ASSERT_NE(recorder, nullptr);
    recorder->saveSurface(surface(32, 32, green));
  }
  EXPECT_FALSE(fileExists());
}

TEST_F(PimWindowRecorderTest, FramesAfterFinishAreIgnored) {
  {
    auto recorder = PimWindowRecorder::make(path_, 32, 32, surface(32, 32, red));
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->finish());
    // Capturing starts after finish(), so the count below covers just the ignored frames.
    PimLogCapture log;
    recorder->saveSurface(surface(32, 32, green));
    // A different size is used so that an ignored frame which still updated the prior size would
    // show as 16 instead of 32.
    recorder->saveSurface(surface(16, 16, blue));
    EXPECT_EQ(recorder->frameCount(), 1);
    EXPECT_EQ(recorder->priorWidth(), 32);
    EXPECT_EQ(log.count(), 0u);
  }
  MovieProbe movie = probeMovie(path_, true);
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 1u);
  EXPECT_TRUE(near(movie.frames[0], 16, 16, red));
}

TEST_F(PimWindowRecorderTest, FramesTheEncoderCantTakeAreDroppedWithAWarning) {
  // Counts the surface given to make(), so the loop below sends 39 more.
  constexpr int sent = 40;
  int warnings = 0, count = 0;
  {
    PimLogCapture log;
    auto recorder = PimWindowRecorder::make(path_, 48, 32, surface(48, 32, red));
    ASSERT_NE(recorder, nullptr);
    PimIoSurface frame = surface(48, 32, green);
    // One surface is sent over and over without a pause, so that frames can arrive faster than
    // they are encoded.
    for (int i = 1; i < sent; ++i) recorder->saveSurface(frame);
    EXPECT_FALSE(recorder->finish());
    count = recorder->frameCount();
    for (const PimLogRecord &r : log.records())
      if (r.message == "Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.") ++warnings;
      else EXPECT_EQ(r.message.rfind("Error: All ", 0), 0u) << r.message;
  }
  // How many frames are dropped depends on the machine, so only the sum is fixed: each frame is
  // either counted or warned about, never both or neither.
  EXPECT_EQ(count + warnings, sent);
  MovieProbe movie = probeMovie(path_, false);
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(int(movie.times.size()), count);
  for (std::size_t i = 1; i < movie.times.size(); ++i) EXPECT_GT(movie.times[i], movie.times[i - 1]);
}

// The last resort of a quick exit: the frames already encoded make a complete movie, its path
// is said, and the recorder is ended for good.
TEST_F(PimWindowRecorderTest, FinishingWithTheFramesEncodedCompletesTheMovie) {
  {
    PimLogCapture log;
    auto recorder = PimWindowRecorder::make(path_, 32, 32, surface(32, 32, red));
    ASSERT_NE(recorder, nullptr);
    PimIoSurface frame = surface(32, 32, blue);
    for (int i = 0; i < 5; ++i) {
      recorder->saveSurface(frame);
      recorder->frameCount();  // the queue has drained: no frame is dropped
    }
    // Unlike cancel(), this keeps the file, yet finish() afterwards reports NotWriting just the
    // same.
    recorder->finishEncoded();
    EXPECT_TRUE(log.contains("The program ended while recording: the movie is at \"" + path_ + "\"."));
    EXPECT_EQ(recorder->finish().kind, movie::Error::Kind::NotWriting);
  }
  ASSERT_TRUE(fileExists()) << "dropping the recorder removed the movie";
  MovieProbe movie = probeMovie(path_, true);
  ASSERT_EQ(movie.error, "");
  // One frame from make() and five from the loop.
  ASSERT_EQ(movie.frames.size(), 6u);
  EXPECT_TRUE(near(movie.frames.back(), 16, 16, blue));
}

TEST_F(PimWindowRecorderTest, BadSurfacesAreSkippedWithAnError) {
  {
    PimLogCapture log;
    // A null first surface doesn't stop the recorder from being made; it merely starts with no
    // frames.
    auto recorder = PimWindowRecorder::make(path_, 32, 32, nullptr);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(log.contains("Error: NULL IOSurface. Skipping frame."));
    recorder->saveSurface(nullptr);
    EXPECT_EQ(recorder->frameCount(), 0);
    recorder->saveSurface(surface(32, 32, blue));
    EXPECT_FALSE(recorder->finish());
    EXPECT_EQ(recorder->frameCount(), 1);
  }
  MovieProbe movie = probeMovie(path_, true);
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 1u);
  EXPECT_TRUE(near(movie.frames[0], 16, 16, blue));
}

// Writes past the limit fail (with EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit is lowered, because the signal's default action ends the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(PimWindowRecorderTest, AMovieThatCouldntBeCompletedIsReportedAndKept) {
  std::vector<PimIoSurface> noise;
  // Seeds 1 to 4 give four different frames, each 256 * 256 * 4 = 262144 bytes before encoding,
  // against a limit of 16384.
  for (unsigned i = 0; i < 4; ++i) noise.push_back(noiseSurface(256, 256, i + 1));
  PimLogCapture log;
  movie::Error error;
  {
    auto recorder = PimWindowRecorder::make(path_, 256, 256, noise[0]);
    ASSERT_NE(recorder, nullptr);
    // Set after make(), so that the movie starts normally and fails later. Being declared after
    // the recorder, the limit is lifted before the recorder is destroyed.
    FileSizeLimit limit(16 * 1024);
    for (std::size_t i = 1; i < noise.size(); ++i) recorder->saveSurface(noise[i]);
    error = recorder->finish();
  }
  EXPECT_TRUE(error);
  EXPECT_NE(error.message.find("File too large"), std::string::npos) << error.message;
  EXPECT_TRUE(fileExists());  // offered for saving as it is
}

TEST(PimWindowRecorderQueueTest, LabelEndsWithTheRecordersName) {
  const std::string label = PimWindowRecorder::queueLabel();
  const std::string suffix = ".PimWindowRecorder";
  // Ensures that something precedes the suffix, and keeps the subtraction below from wrapping
  // around.
  ASSERT_GT(label.size(), suffix.size());
  EXPECT_EQ(label.substr(label.size() - suffix.size()), suffix);
}

TEST_F(PimWindowRecorderTest, AMovieThatCantStartGivesNoRecorder) {
  PimLogCapture log;
  EXPECT_EQ(PimWindowRecorder::make(path_, 0, 480, surface(16, 16, red)), nullptr);
  EXPECT_TRUE(log.contains("Error starting writing: Invalid movie size 0x480"));
  EXPECT_FALSE(fileExists());

  { std::FILE *f = std::fopen(path_.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("keep", f); std::fclose(f); }
  // Cleared so that the next check can't be met by a message from the first attempt.
  log.clear();
  EXPECT_EQ(PimWindowRecorder::make(path_, 16, 16, surface(16, 16, red)), nullptr);
  EXPECT_TRUE(log.contains("Error starting writing: Couldn't make the movie"));
  // The four bytes of "keep" are still there, so the failed start neither truncated nor removed
  // the file.
  EXPECT_EQ(std::filesystem::file_size(path_), 4u);  // left alone
}

}  // namespace
