#pragma once
// Collects what is logged while it lives, instead of writing it to standard error.
//
//   PimLogCapture log;
//   PimRelease(bogus);
//   EXPECT_TRUE(log.contains("Error:"));

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/PimLog.h"

class PimLogCapture {
 public:
  PimLogCapture();
  ~PimLogCapture();
  PimLogCapture(const PimLogCapture &) = delete;
  PimLogCapture &operator=(const PimLogCapture &) = delete;

  std::vector<PimLogRecord> records() const;
  std::size_t count() const;
  bool contains(const std::string &fragment) const;  // in any record's message
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<PimLogRecord> records_;
  PimLogSink previous_;
};
