/*
 * Installs a log sink that stores records, and puts the previous sink back at the end. One mutex
 * guards the records, as logging may come from other threads.
 */
#include "tests/support/PimLogCapture.h"

PimLogCapture::PimLogCapture() {
  previous_ = PimLog_setSink([this](const PimLogRecord &record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  });
}

// Nested captures must end in reverse order, since each restores the sink it found.
PimLogCapture::~PimLogCapture() { PimLog_setSink(std::move(previous_)); }

std::vector<PimLogRecord> PimLogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t PimLogCapture::count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

bool PimLogCapture::contains(const std::string &fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto &record : records_)
    if (record.message.find(fragment) != std::string::npos) return true;
  return false;
}

void PimLogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}
