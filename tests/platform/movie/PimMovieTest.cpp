/*
 * Writes short movies through Writer into a temporary folder and reads them back with probeMovie
 * to compare container, codec, times and pixels. A frame is borrowed with takeFrame, painted in
 * place and moved into append; finish then completes the file. The painted bar's position depends
 * on the frame's index, and the check computes it with the same helpers, so a lost or swapped
 * frame shows. Further tests cover refused input, failed writes, abandoned writers and the lending
 * of frame buffers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/movie/PimMovie.h"
#include "tests/platform/movie/PimMovieProbe.h"
#include "tests/support/PimLogCapture.h"

namespace {

namespace fs = std::filesystem;
using movie::Error;
using movie::Frame;
using movie::Settings;
using movie::Time;
using movie::Writer;

// A folder of its own for each test, removed afterwards.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the string has to be writable and afterwards holds
    // the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "pim-movie-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  // Runs after the test body, when the writers declared there are already destroyed and no longer
  // use the folder.
  void TearDown() override { fs::remove_all(folder); }

  std::string file(const std::string &name) const { return (folder / name).string(); }

  // Reports a failed open but still returns the writer, as an ASSERT can't be used in a function
  // with a result. The test then goes on with a writer that refuses its calls.
  static Writer openOrFail(const std::string &path, const Settings &settings) {
    auto opened = Writer::open(path, settings);
    EXPECT_FALSE(opened.error) << opened.error.message;
    return std::move(opened.value);
  }

  // Appends frames at ticks 0, 1, 2, ... filled by fill(frame, index).
  template <class Fill>
  static void appendFrames(Writer &writer, int count, Fill fill) {
    // A failed ASSERT leaves this helper but not the test that called it. Callers notice the
    // missing frames from the counts they check later. The time {i, 60} means i sixtieths of a
    // second.
    for (int i = 0; i < count; ++i) {
      auto frame = writer.takeFrame();
      ASSERT_FALSE(frame.error);
      fill(frame.value, i);
      Error error = writer.append(std::move(frame.value), {i, 60});
      ASSERT_FALSE(error) << error.message;
    }
  }

  fs::path folder;
};

constexpr std::array<int, 4> background{160, 40, 30, 255};  // blue, green, red, alpha
constexpr std::array<int, 4> bar{255, 255, 255, 255};

// The bar moves three pixels a frame and starts again at the left edge. At width 64, frame 17 has
// it at 51 and frame 29 at 87 % 64 = 23.
int barLeft(int index, int width) { return (index * 3) % width; }
// At least one pixel, since width / 4 is 0 for widths under four.
int barWidth(int width) { return std::max(1, width / 4); }

void paintBar(Frame &frame, int index) {
  const int left = barLeft(index, frame.width());
  for (int y = 0; y < frame.height(); ++y) {
    // Rows are bytesPerRow apart, which may be more than width * 4.
    uint8_t *row = frame.data() + y * frame.bytesPerRow();
    for (int x = 0; x < frame.width(); ++x) {
      bool inBar = x >= left && x < left + barWidth(frame.width());
      const auto &c = inBar ? bar : background;
      for (int k = 0; k < 4; ++k) row[x * 4 + k] = static_cast<uint8_t>(c[k]);
    }
  }
}

// Codec tolerance for flat areas at the quality the writer uses.
constexpr int tolerance = 12;

void expectNear(const std::array<int, 4> &actual, const std::array<int, 4> &expected, const std::string &where) {
  // Alpha is left out, because the decoded movie carries none.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << where << " channel " << k;
}

// Pixels two or more away from the bar's edges, where 4:2:0 chroma is flat.
void expectBarPicture(const DecodedFrame &decoded, int index, int width, int height) {
  // Takes the size of the frames as painted, not of the movie, so the column or row added to an
  // odd size isn't compared. right may lie past the edge: at width 64, frame 17 has 51 + 16 = 67.
  const int left = barLeft(index, width), right = left + barWidth(width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // For a left edge at 51 this skips columns 50 to 52, where colour from both sides is mixed.
      if (std::abs(x - left) < 2 || std::abs(x - right) < 2) continue;
      bool inBar = x >= left && x < right;
      expectNear(decoded.pixel(x, y), inBar ? bar : background,
                 "frame " + std::to_string(index) + " at " + std::to_string(x) + "," + std::to_string(y));
      // One wrong pixel is enough. Going on could report thousands for a single bad frame.
      if (::testing::Test::HasFailure()) return;
    }
}

// The movie's size is the frame's with each side rounded up to even: 63x47 becomes 64x48 and 1x1
// becomes 2x2.
struct SizeCase {
  const char *name;
  int width, height;
  int movieWidth, movieHeight;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class MovieSizeTest : public MovieTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MovieSizeTest, WritesAQuickTimeH264MovieOfTheFrames) {
  const SizeCase &c = GetParam();
  const std::string path = file("bar.mov");
  Writer writer = openOrFail(path, {.width = c.width, .height = c.height});
  EXPECT_EQ(writer.movieWidth(), c.movieWidth);
  EXPECT_EQ(writer.movieHeight(), c.movieHeight);
  appendFrames(writer, 30, paintBar);
  ASSERT_FALSE(writer.finish());
  EXPECT_EQ(writer.framesAppended(), 30);

  MovieProbe movie = probeMovie(path, true);
  ASSERT_EQ(movie.error, "");
  // A brand is four characters, padded with spaces.
  EXPECT_EQ(movie.majorBrand, "qt  ");
  EXPECT_EQ(movie.codec, "h264");
  EXPECT_EQ(movie.width, c.movieWidth);
  EXPECT_EQ(movie.height, c.movieHeight);
  ASSERT_EQ(movie.times.size(), 30u);
  EXPECT_DOUBLE_EQ(movie.times[29], 29 / 60.0);
  // Frames 0 to 29 start at 0 to 29 sixtieths, so one more tick makes half a second.
  EXPECT_NEAR(movie.duration, 30 / 60.0, 1e-3);  // the last frame shows for one tick
  ASSERT_EQ(movie.frames.size(), 30u);
  // The first, a middle and the last frame. At width 64 the middle one has its bar cut by the
  // right edge.
  for (int i : {0, 17, 29}) expectBarPicture(movie.frames[i], i, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovieSizeTest,
                         ::testing::Values(SizeCase{"even", 64, 48, 64, 48}, SizeCase{"odd", 63, 47, 64, 48},
                                           SizeCase{"oddWidth", 33, 20, 34, 20}, SizeCase{"onePixel", 1, 1, 2, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MovieTest, OddSizesRepeatTheLastColumnAndRow) {
  const std::string path = file("odd.mov");
  Writer writer = openOrFail(path, {.width = 31, .height = 17});
  auto frame = writer.takeFrame();
  ASSERT_FALSE(frame.error);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) {
      uint8_t *p = frame.value.data() + y * frame.value.bytesPerRow() + x * 4;
      // The movie is 32x18, so column 31 and row 17 exist only there. They must repeat the bright
      // edge: padding left black or copied from the inside would read far from 230.
      uint8_t grey = x == 30 || y == 16 ? 230 : 20;  // a bright last column and row
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  ASSERT_FALSE(writer.append(std::move(frame.value), {0, 60}));
  ASSERT_FALSE(writer.finish());
  MovieProbe movie = probeMovie(path, true);
  ASSERT_EQ(movie.frames.size(), 1u);
  expectNear(movie.frames[0].pixel(31, 8), {230, 230, 230, 255}, "padding column");
  expectNear(movie.frames[0].pixel(10, 17), {230, 230, 230, 255}, "padding row");
  expectNear(movie.frames[0].pixel(10, 8), {20, 20, 20, 255}, "inside");
}

TEST_F(MovieTest, PresentationTimesAreKeptInTicksWhateverTheirScale) {
  const std::string path = file("times.mov");
  Writer writer = openOrFail(path, {.width = 32, .height = 32});
  // In sixtieths these are ticks 0, 1, 2, 6, 120 and 121: rising, and each a whole tick although
  // the scales differ.
  const Time times[] = {{0, 60}, {1, 60}, {1, 30}, {1, 10}, {2, 1}, {121, 60}};
  for (const Time &t : times) {
    auto frame = writer.takeFrame();
    ASSERT_FALSE(frame.error);
    paintBar(frame.value, 0);
    ASSERT_FALSE(writer.append(std::move(frame.value), t));
  }
  ASSERT_FALSE(writer.finish());
  MovieProbe movie = probeMovie(path, false);
  const std::vector<double> expected{0, 1 / 60.0, 2 / 60.0, 6 / 60.0, 2, 121 / 60.0};
  ASSERT_EQ(movie.times.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(movie.times[i], expected[i], 1e-9) << i;
  // The last frame starts at tick 121 and shows for one tick, which makes 122.
  EXPECT_NEAR(movie.duration, 122 / 60.0, 1e-3);
}

TEST_F(MovieTest, FragmentsFollowTheInterval) {
  struct Case {
    Time interval;
    bool fragmented;
  };
  // An interval of 0 turns fragments off, 10 ticks split the 30 frames, and 600 ticks are longer
  // than the whole movie, so no fragment is started. Frame count and duration must come out the
  // same each time.
  for (const Case &c : {Case{{0, 60}, false}, Case{{10, 60}, true}, Case{{600, 60}, false}}) {
    // Each case needs its own name, as Writer::open refuses a path that exists.
    const std::string path = file("fragments-" + std::to_string(c.interval.value) + ".mov");
    Writer writer = openOrFail(path, {.width = 32, .height = 24, .fragmentInterval = c.interval});
    appendFrames(writer, 30, paintBar);
    ASSERT_FALSE(writer.finish());
    EXPECT_EQ(fileContains(path, "moof"), c.fragmented) << c.interval.value;
    MovieProbe movie = probeMovie(path, false);
    EXPECT_EQ(movie.times.size(), 30u) << c.interval.value;
    EXPECT_NEAR(movie.duration, 0.5, 1e-3) << c.interval.value;
  }
}

TEST_F(MovieTest, OpenRefusesBadSettingsAndPathsAndMakesNoFile) {
  fs::create_directory(folder / "taken");
  struct Case {
    const char *what;
    std::string path;
    Settings settings;
    const char *fragment;
  };
  const std::string fresh = file("fresh.mov");
  // The cases with bad settings share one path, so a single check after the loop shows that none
  // of them made a file. /proc refuses new files even to root, where a folder's permissions would
  // not.
  const Case cases[] = {
      {"empty path", "", {.width = 8, .height = 8}, "No path"},
      {"zero width", fresh, {.width = 0, .height = 8}, "Invalid movie size 0x8"},
      {"zero height", fresh, {.width = 8, .height = 0}, "Invalid movie size 8x0"},
      {"negative", fresh, {.width = -2, .height = 8}, "Invalid movie size -2x8"},
      {"too wide", fresh, {.width = 8193, .height = 8}, "Invalid movie size 8193x8"},
      {"time scale", fresh, {.width = 8, .height = 8, .timeScale = 0}, "time scale 0"},
      {"fragments", fresh, {.width = 8, .height = 8, .fragmentInterval = {1, 0}}, "fragment interval 1/0"},
      {"pool", fresh, {.width = 8, .height = 8, .poolSize = 0}, "pool size 0"},
      {"no folder", file("missing/a.mov"), {.width = 8, .height = 8}, "No such file or directory"},
      {"a folder", file("taken"), {.width = 8, .height = 8}, "already there"},
      {"unwritable", "/proc/pim-movie.mov", {.width = 8, .height = 8}, "Couldn't make the movie"},
  };
  for (const Case &c : cases) {
    PimLogCapture log;
    auto opened = Writer::open(c.path, c.settings);
    EXPECT_TRUE(opened.error) << c.what;
    // rfind from position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(opened.error.message.rfind("Error: ", 0), 0u) << c.what;
    EXPECT_NE(opened.error.message.find(c.fragment), std::string::npos) << c.what << ": " << opened.error.message;
    EXPECT_TRUE(log.contains(opened.error.message)) << c.what;
    EXPECT_FALSE(opened.value.isWriting()) << c.what;
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::is_directory(folder / "taken"));
}

TEST_F(MovieTest, OpenNeverReplacesAFile) {
  const std::string path = file("existing.mov");
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // open is tried.
  std::ofstream(path) << "keep me";
  auto opened = Writer::open(path, {.width = 8, .height = 8});
  EXPECT_EQ(opened.error.kind, Error::Kind::Io);
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

TEST_F(MovieTest, AppendRefusesBadFramesAndTimesAndGoesOn) {
  const std::string path = file("refusals.mov");
  Writer writer = openOrFail(path, {.width = 16, .height = 16});
  Writer other = openOrFail(file("other.mov"), {.width = 16, .height = 16});
  auto take = [&](Writer &w) {
    auto frame = w.takeFrame();
    EXPECT_FALSE(frame.error);
    paintBar(frame.value, 0);
    return std::move(frame.value);
  };
  // The first accepted frame: its tick 10 becomes time 0 of the movie and is what the next frames
  // are compared with.
  ASSERT_FALSE(writer.append(take(writer), {10, 60}));

  struct Case {
    const char *what;
    bool foreign;
    Time time;
    Error::Kind kind;
  };
  // Times are ordered after rounding to ticks: 1001/6000 s is 10.01 sixtieths, which rounds to
  // tick 10 and so isn't later than the first frame.
  const Case cases[] = {
      {"same time", false, {10, 60}, Error::Kind::OutOfOrder},
      {"earlier", false, {9, 60}, Error::Kind::OutOfOrder},
      {"same tick once rounded", false, {1001, 6000}, Error::Kind::OutOfOrder},
      {"negative", false, {-1, 60}, Error::Kind::InvalidArgument},
      {"no scale", false, {20, 0}, Error::Kind::InvalidArgument},
      {"another writer's frame", true, {20, 60}, Error::Kind::InvalidArgument},
  };
  for (const Case &c : cases) {
    PimLogCapture log;
    Error error = writer.append(take(c.foreign ? other : writer), c.time);
    EXPECT_EQ(error.kind, c.kind) << c.what << ": " << error.message;
    EXPECT_TRUE(log.contains("Error: ")) << c.what;
    EXPECT_TRUE(writer.isWriting()) << c.what;
  }
  // A default-made frame was lent by no writer.
  EXPECT_EQ(writer.append(Frame(), {20, 60}).kind, Error::Kind::InvalidArgument);
  // Tick 11 is accepted after frames at tick 20 were refused, so a refused frame must not move the
  // last time forward.
  ASSERT_FALSE(writer.append(take(writer), {11, 60}));
  ASSERT_FALSE(writer.finish());
  EXPECT_EQ(writer.framesAppended(), 2);
  EXPECT_EQ(probeMovie(path, false).times, (std::vector<double>{0, 1 / 60.0}));  // from the first frame
}

TEST_F(MovieTest, NothingIsWrittenOnceFinishedOrCancelled) {
  for (bool finish : {true, false}) {
    const std::string path = file(finish ? "finished.mov" : "cancelled.mov");
    Writer writer = openOrFail(path, {.width = 16, .height = 16});
    appendFrames(writer, 3, paintBar);
    // Borrowed while the writer still works, so the refused append below is due to the writer's
    // state and not to a bad frame.
    auto spare = writer.takeFrame();
    ASSERT_FALSE(spare.error);
    if (finish) {
      ASSERT_FALSE(writer.finish());
    } else {
      writer.cancel();
    }
    EXPECT_FALSE(writer.isWriting());
    PimLogCapture log;
    EXPECT_EQ(writer.append(std::move(spare.value), {5, 60}).kind, Error::Kind::NotWriting);
    EXPECT_EQ(writer.finish().kind, Error::Kind::NotWriting);
    EXPECT_TRUE(log.contains(finish ? "it is finished" : "it was cancelled"));
    writer.cancel();  // keeps a finished movie
    // Cancelling removes the file, while cancelling after finish leaves it in place.
    EXPECT_EQ(fs::exists(path), finish);
    if (finish) {
      EXPECT_EQ(probeMovie(path, false).times.size(), 3u);
    }
  }
}

// Files of this process can't grow past the limit while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, which the
    // writer can report. This comes before the limit is lowered, and the destructor undoes the two
    // in reverse.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowers the soft limit alone. A process may raise that again up to the hard one, which the
    // destructor relies on.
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

void paintNoise(Frame &frame, int index) {
  // Noise hardly compresses, so the file soon reaches the limit. The 1 is added because this
  // generator replaces a seed of 0 by 1, which would make frames 0 and 1 the same.
  std::minstd_rand random(static_cast<unsigned>(index) + 1);
  for (int y = 0; y < frame.height(); ++y)
    for (std::size_t x = 0; x < static_cast<std::size_t>(frame.width()) * 4; ++x)
      frame.data()[y * frame.bytesPerRow() + x] = static_cast<uint8_t>(random());
}

// A full disk: with short fragments the failure comes at an append, with long ones (the whole
// movie held until the end) at finish. Either way it is reported and ends the writer; the file
// keeps what was written, for the user to save.
TEST_F(MovieTest, AWriteFailureIsReportedAndKeepsWhatWasWritten) {
  for (Time interval : {Time{10, 60}, Time{600, 60}}) {
    const std::string path = file("full-" + std::to_string(interval.value) + ".mov");
    Writer writer = openOrFail(path, {.width = 256, .height = 256, .fragmentInterval = interval});
    PimLogCapture log;
    Error failure;
    {
      // Set after the writer has opened its file, and lifted at the end of this block, before the
      // results are checked.
      FileSizeLimit limit(64 * 1024);
      for (int i = 0; i < 30 && !failure; ++i) {
        auto frame = writer.takeFrame();
        ASSERT_FALSE(frame.error);
        paintNoise(frame.value, i);
        failure = writer.append(std::move(frame.value), {i, 60});
      }
      const bool failedAtAppend = static_cast<bool>(failure);
      // With 10 ticks a fragment is written out while frames are still being added. With 600
      // nothing large is written before finish.
      EXPECT_EQ(failedAtAppend, interval.value == 10);
      if (!failure) failure = writer.finish();
    }
    EXPECT_EQ(failure.kind, Error::Kind::Io) << failure.message;
    // This is the system's text for EFBIG, so the cause reaches the user.
    EXPECT_NE(failure.message.find("File too large"), std::string::npos) << failure.message;
    EXPECT_FALSE(writer.isWriting());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_GT(fs::file_size(path), 0u);
    Error later = writer.finish();
    EXPECT_EQ(later.kind, Error::Kind::NotWriting);
    // A later call is refused as not writing, but its message still quotes the first failure.
    EXPECT_NE(later.message.find(failure.message), std::string::npos) << later.message;
  }
}

TEST_F(MovieTest, AnUnfinishedWriterLeavesNoFile) {
  const std::string path = file("dropped.mov");
  {
    Writer writer = openOrFail(path, {.width = 16, .height = 16});
    appendFrames(writer, 5, paintBar);
    // The file is there while the writer lives. Destroying the writer without finish, at the end
    // of this block, removes it.
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(MovieTest, ANeverOpenedWriterReportsNotWriting) {
  Writer writer;
  EXPECT_EQ(writer.takeFrame().error.kind, Error::Kind::NotWriting);
  EXPECT_EQ(writer.append(Frame(), {0, 60}).kind, Error::Kind::NotWriting);
  EXPECT_EQ(writer.finish().kind, Error::Kind::NotWriting);
  // Cancelling a writer that has nothing open must do no harm.
  writer.cancel();
}

TEST_F(MovieTest, ThePoolLendsAtMostItsSizeAndReusesBuffers) {
  Writer writer = openOrFail(file("pool.mov"), {.width = 20, .height = 10, .poolSize = 2});
  auto a = writer.takeFrame(), b = writer.takeFrame();
  ASSERT_FALSE(a.error);
  ASSERT_FALSE(b.error);
  EXPECT_EQ(a.value.width(), 20);
  EXPECT_EQ(a.value.height(), 10);
  EXPECT_GE(a.value.bytesPerRow(), 80u);
  // With both buffers lent, a third request fails at once and doesn't wait for one to come back.
  EXPECT_EQ(writer.takeFrame().error.kind, Error::Kind::PoolExhausted);

  // Remembered before the frame is moved away, to recognise the buffer when it is lent again.
  const uint8_t *bytes = a.value.data();
  paintBar(a.value, 0);
  ASSERT_FALSE(writer.append(std::move(a.value), {0, 60}));  // gives it back
  auto c = writer.takeFrame();
  ASSERT_FALSE(c.error);
  // b is still out, so the buffer that append gave back is the one free to lend.
  EXPECT_EQ(c.value.data(), bytes);

  // A frame may outlive its writer.
  writer = Writer();
  // The writer that lent c was just replaced without being finished, so the frame itself must keep
  // its buffer and size alive.
  EXPECT_EQ(c.value.width(), 20);
}

TEST_F(MovieTest, CopyFromFlipsReadBackRows) {
  auto opened = Writer::open(file("copy.mov"), {.width = 2, .height = 3});
  ASSERT_FALSE(opened.error);
  auto frame = opened.value.takeFrame();
  ASSERT_FALSE(frame.error);
  // Three rows of two pixels, 12 bytes apart, numbered by row.
  std::vector<uint8_t> source(3 * 12, 0);
  // Two pixels take 8 bytes of each 12-byte row. A copy that took the rows as tightly packed would
  // miss these markers.
  for (int y = 0; y < 3; ++y) source[y * 12] = static_cast<uint8_t>(y + 1);
  for (auto [order, expected] : {std::pair{Frame::RowOrder::TopFirst, std::array<int, 3>{1, 2, 3}},
                                 std::pair{Frame::RowOrder::BottomFirst, std::array<int, 3>{3, 2, 1}}}) {
    // The same frame is filled twice, each copy replacing the last. With BottomFirst, source row 0
    // lands in the frame's row 2, so the markers read 3, 2, 1.
    frame.value.copyFrom(source.data(), 12, order);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(frame.value.data()[y * frame.value.bytesPerRow()], expected[y]);
  }
}

}  // namespace
