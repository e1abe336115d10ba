// Run with PIM_DEBUG=1: the timing statistics are logged only then.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/PimWindowRecorder.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

// Gives each test a GL context and a temporary directory of its own, which is deleted afterwards
// with the movies in it.
class PimWindowRecorderDebugTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    ASSERT_TRUE(PimIsDebugEnabled()) << "run with PIM_DEBUG=1";
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the directory's
    // real name is known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "pim-recorder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The number logged after the prefix, or -1 when the message isn't there.
  static double loggedAverage(const PimLogCapture &log, const std::string &prefix) {
    // rfind from position 0 matches only at the start of the message. stod then reads the number
    // and ignores what follows it. An average time is not negative, so -1 can't be mistaken for
    // one.
    for (const PimLogRecord &r : log.records())
      if (r.message.rfind(prefix, 0) == 0) return std::stod(r.message.substr(prefix.size()));
    return -1;
  }

  std::string directory_;
};

TEST_F(PimWindowRecorderDebugTest, FinishLogsTheAverageTimesPerFrame) {
  PimIoSurface surface = nullptr;
  perform([&](PimGlContextRef context) {
    uint32_t texture = 0;
    surface = PimIoSurfacePool_use(context, 32, 32, &texture);
  });
  // Checked outside the lambda, because a failed ASSERT inside it would leave only the lambda and
  // let the test go on.
  ASSERT_NE(surface, nullptr);
  PimLogCapture log;
  {
    // The inner block destroys the recorder before the surface goes back to the pool below.
    auto recorder = PimWindowRecorder::make(directory_ + "/take", 32, 32, surface);
    ASSERT_NE(recorder, nullptr);
    recorder->saveSurface(surface);
    EXPECT_FALSE(recorder->finish());
    // The recorder was made with a surface and saved one more, which gives two frames.
    EXPECT_EQ(recorder->frameCount(), 2);
  }
  PimIoSurfacePool_disuse(surface, false);
  EXPECT_GE(loggedAverage(log, "Average render-blocking record time per frame: "), 0);
  // The run of spaces is part of the logged message, and the prefix must match it exactly.
  EXPECT_GE(loggedAverage(log, "Average background      record time per frame: "), 0);
}

TEST_F(PimWindowRecorderDebugTest, AMovieWithNoFramesLogsZeroAverages) {
  PimLogCapture log;
  auto recorder = PimWindowRecorder::make(directory_ + "/take", 32, 32, nullptr);
  ASSERT_NE(recorder, nullptr);
  recorder->finish();
  // With no frames the average must be a plain 0. Dividing by the frame count would give a NaN,
  // which would fail this comparison, as would the -1 of a missing message.
  EXPECT_EQ(loggedAverage(log, "Average render-blocking record time per frame: "), 0);
  EXPECT_EQ(loggedAverage(log, "Average background      record time per frame: "), 0);
}

}  // namespace
