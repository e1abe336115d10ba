/*
 * Exercises movie::Writer with frames taken and filled on filler threads and appended on a serial
 * dispatch queue. Each frame moves from a filler into a shared_ptr, with it into a queued block
 * and from there into append. One test counts failures and reads the finished movie back, the
 * other cancels amid the traffic and expects no file. The blocks capture locals by reference, so
 * both tests join their fillers and drain the queue before those locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/dispatch/PimDispatch.h"
#include "platform/movie/PimMovie.h"
#include "tests/platform/movie/PimMovieProbe.h"
#include "tests/support/PimLogCapture.h"

namespace {

namespace fs = std::filesystem;

class MovieThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so it needs a writable string, and folder is
    // set only afterwards.
    std::string pattern = (fs::temp_directory_path() / "pim-movie-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// Sixty frames give 30 to 207 without wrapping in the byte. A frame three or more places off
// differs by at least 9, which is beyond the test's tolerance of 6.
uint8_t greyOf(int index) { return static_cast<uint8_t>(30 + index * 3); }

// As the recorder will: one thread fills frames from the pool, the serial recording queue
// appends them, and the pool's size bounds how far the filler runs ahead.
TEST_F(MovieThreadedTest, AFillerThreadFeedsTheSerialRecordingQueue) {
  constexpr int frames = 60, poolSize = 3;
  const std::string path = (folder / "threaded.mov").string();
  auto opened = movie::Writer::open(path, {.width = 48, .height = 32, .poolSize = poolSize});
  ASSERT_FALSE(opened.error);
  movie::Writer writer = std::move(opened.value);
  auto queue = dispatch::makeSerialQueue("org.pim.tests.movie.recording");
  // One permit for each pool frame: the filler takes it before takeFrame and the queue gives it
  // back after the append. With three, the fourth frame waits until one append is done.
  dispatch::Semaphore room(poolSize);
  std::atomic<int> failures{0};

  std::thread filler([&] {
    for (int i = 0; i < frames; ++i) {
      room.wait();
      auto taken = writer.takeFrame();
      if (taken.error) {
        ++failures;
        room.signal();
        continue;
      }
      auto frame = std::make_shared<movie::Frame>(std::move(taken.value));
      for (int y = 0; y < frame->height(); ++y)
        std::memset(frame->data() + y * frame->bytesPerRow(), greyOf(i), frame->width() * 4);
      dispatch::async(queue, [&, frame, i] {
        if (writer.append(std::move(*frame), {i, 60})) ++failures;
        room.signal();
      });
    }
  });
  filler.join();
  movie::Error finished;
  // With the filler joined, every append is already queued, so finish runs behind the last of
  // them.
  dispatch::sync(queue, [&] { finished = writer.finish(); });
  ASSERT_FALSE(finished) << finished.message;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(writer.framesAppended(), frames);

  MovieProbe movie = probeMovie(path, true);
  ASSERT_EQ(movie.frames.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; i += 7) {
    auto pixel = movie.frames[i].pixel(24, 16);
    EXPECT_NEAR(pixel[1], greyOf(i), 6) << "frame " << i;
  }
}

// Takes from several threads race with appends and a cancel; whatever wins, nothing breaks
// and no file stays.
TEST_F(MovieThreadedTest, CancelWhileOtherThreadsTakeAndAppend) {
  const std::string path = (folder / "cancelled.mov").string();
  auto opened = movie::Writer::open(path, {.width = 16, .height = 16, .poolSize = 8});
  ASSERT_FALSE(opened.error);
  movie::Writer writer = std::move(opened.value);
  auto queue = dispatch::makeSerialQueue("org.pim.tests.movie.cancel");
  std::atomic<int64_t> nextTick{0};
  std::atomic<bool> stop{false};
  PimLogCapture log;  // appends after the cancel are refused, each with an error

  std::vector<std::thread> fillers;
  for (int t = 0; t < 3; ++t)
    fillers.emplace_back([&] {
      while (!stop.load()) {
        auto taken = writer.takeFrame();
        if (taken.error) {
          std::this_thread::yield();
          continue;
        }
        std::memset(taken.value.data(), 128, taken.value.bytesPerRow() * taken.value.height());
        auto frame = std::make_shared<movie::Frame>(std::move(taken.value));
        dispatch::async(queue, [&, frame] { writer.append(std::move(*frame), {nextTick++, 60}); });
      }
    });
  while (writer.framesAppended() < 10) std::this_thread::yield();
  // The fillers still run here, so takes and appends go on both before and after the cancel.
  dispatch::async(queue, [&] { writer.cancel(); });
  dispatch::sync(queue, [] {});
  stop = true;
  for (auto &f : fillers) f.join();
  // Fillers may have queued blocks after the first drain. Those use writer and nextTick by
  // reference, so they must run before the test returns.
  dispatch::sync(queue, [] {});
  EXPECT_FALSE(writer.isWriting());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
