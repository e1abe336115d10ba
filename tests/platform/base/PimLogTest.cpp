/*
 * Checks that a log message comes out as one line with time, location and text, to a capture or to
 * standard error, and that the clocks count in seconds.
 */
#include "platform/base/PimLog.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/PimLogCapture.h"

namespace {

TEST(PimLog, OneLineWithTimeLocationAndMessage) {
  PimLogCapture log;
  PIM_LOG("Error: %s %d", "value", 42);
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Error: value 42");
  // GoogleTest compiles each test into a method called TestBody, so that is the function name
  // recorded.
  EXPECT_STREQ(records[0].function, "TestBody");
  EXPECT_TRUE(std::regex_match(records[0].text,
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} PimLogTest\.cpp:\d+ TestBody: Error: value 42)")))
      << records[0].text;
}

TEST(PimLog, WritesToStandardErrorWithoutASink) {
  testing::internal::CaptureStderr();
  PIM_LOG("Warning: plain");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("PimLogTest.cpp:"), std::string::npos);
  EXPECT_NE(err.find("Warning: plain\n"), std::string::npos);
}

TEST(PimLog, ClocksAdvanceInSeconds) {
  double t0 = PimLogGetTime(), e0 = PimLogGetElapsedTime();
  EXPECT_GE(e0, 0.0);
  // A clock that counted from the epoch would be far beyond an hour.
  EXPECT_LT(e0, 3600.0);
  // Two close reads may give the same value, so equality is allowed.
  EXPECT_GE(PimLogGetTime(), t0);
  EXPECT_GE(PimLogGetElapsedTime(), e0);
}

TEST(PimLog, BacktraceIsLogged) {
  PimLogCapture log;
  PimLog_backtrace();
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.records()[0].message.rfind("Backtrace:\n", 0), 0u);
}

}  // namespace
