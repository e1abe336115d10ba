// The instance records that node classes make at init and let go of at fini.
#include "node/PimNodeInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/PimHeld.h"

namespace {

// Checks that a new record has its declared defaults and no owner, and that finishing it drops its
// members but leaves the block to the last release. The tests read the heap's own bookkeeping,
// while freedCount shows when a member's memory is really freed.
int freedCount = 0;
void countingFree(void *p) {
  ++freedCount;
  std::free(p);
}

int *makeCounted() {
  auto *value = static_cast<int *>(std::calloc(1, sizeof(int)));
  PimRegister(value, countingFree);
  return value;
}

struct Record {
  pim::Held<int *> member;
  int64_t mode = -1;
  // Has no initializer, so the 0 the test expects must come from makeInstance.
  double zeroed;
};

std::size_t countAt(const std::string &site) {
  for (const auto &s : PimHeap_getLiveCountsBySite())
    if (s.site == site) return s.count;
  return 0;
}

// The composition's part: it retains the record after init and releases it after fini.
void releaseAsTheComposition(void *record) {
  // The count goes from 0 to 1 and back, and reaching 0 again frees the block.
  PimRetain(record);
  PimRelease(record);
}

TEST(PimNodeInstance, ARecordIsMadeAsDeclaredAndRegisteredWithFreeWhereInitMadeIt) {
  // The site string contains the line of the makeInstance call, so that call must stay directly
  // below.
  const int line = __LINE__ + 1;
  Record *record = pim::node::makeInstance<Record>();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(PimHeap_isLive(record, std::free));
  EXPECT_EQ(PimHeap_getReferenceCount(record), 0);  // the composition's retain makes it the only owner
  EXPECT_EQ(countAt("PimNodeInstanceTest.cpp:" + std::to_string(line) + " context"), 1u);
  EXPECT_EQ(record->member, nullptr);
  EXPECT_EQ(record->mode, -1);
  EXPECT_EQ(record->zeroed, 0);
  releaseAsTheComposition(record);

  bool *flag = pim::node::makeInstanceAt<bool>("node/pim.example", 49, "hasStarted");
  EXPECT_FALSE(*flag);
  EXPECT_EQ(countAt("pim.example:49 hasStarted"), 1u);
  releaseAsTheComposition(flag);
  EXPECT_EQ(countAt("pim.example:49 hasStarted"), 0u);
}

TEST(PimNodeInstance, FiniLetsGoOfTheMembersAndLeavesTheRecordAsMadeForTheRelease) {
  freedCount = 0;
  Record *record = pim::node::makeInstance<Record>();
  PimRetain(record);
  // The member is the value's only owner, so letting go of it takes freedCount from 0 to 1.
  record->member.set(makeCounted());
  record->mode = 3;
  pim::node::finishInstance<Record>(record);
  EXPECT_EQ(freedCount, 1);
  EXPECT_EQ(record->member, nullptr);
  EXPECT_EQ(record->mode, -1);
  EXPECT_TRUE(PimHeap_isLive(record));
  PimRelease(record);
  EXPECT_FALSE(PimHeap_isLive(record));

  pim::node::finishInstance<Record>(nullptr);
}

}  // namespace
