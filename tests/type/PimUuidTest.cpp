/*
 * Checks how UUID values are read from JSON arrays, written back, summarised and kept in lists.
 * Values are compared through the hex text of their bytes, which also makes failures readable. The
 * reserved bytes are outside that text, so they get a check of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimUuid.h"
#include "type/list/PimList_PimUuid.h"

namespace {

using pim::typetest::taken;

std::string hexOf(const PimUuid &uuid) {
  std::string hex;
  // Two hex digits and the closing zero.
  char byte[3];
  for (uint8_t b : uuid.bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  return hex;
}

// hexOf does not show these bytes, so stray data in them would go unnoticed without this.
bool reservedIsZero(const PimUuid &uuid) {
  for (uint8_t b : uuid.reserved)
    if (b) return false;
  return true;
}

TEST(PimUuid, Reads) {
  // Numbers keep their low 8 bits: 256 gives 00 and -1 gives ff. The text "12" counts as 12, 4.9
  // as 4, and "x" and null as 0. Missing bytes are 0, extra ones are ignored, and the dashed form
  // is not read.
  struct Case {
    const char *text;
    const char *hex;
  } cases[] = {
      {"[1, 2, 3]", "01020300000000000000000000000000"},
      {"[256, -1]", "00ff0000000000000000000000000000"},
      {R"(["12", "x", null, 4.9])", "0c000004000000000000000000000000"},
      {"[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]", "000102030405060708090a0b0c0d0e0f"},
      {R"("00010203-0405-0607-0809-0a0b0c0d0e0f")", "00000000000000000000000000000000"},
      {"42", "00000000000000000000000000000000"},
      {"null", "00000000000000000000000000000000"},
  };
  for (const auto &c : cases) {
    PimUuid uuid = PimUuid_makeFromString(c.text);
    EXPECT_EQ(hexOf(uuid), c.hex) << c.text;
    EXPECT_TRUE(reservedIsZero(uuid)) << c.text;
  }
}

TEST(PimUuid, WritesRoundTripsAndSummarises) {
  PimUuid uuid{};
  // The last byte is 255 to show that high bytes are written unsigned.
  for (int i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<uint8_t>(i == 15 ? 0xff : i);
  std::string string = taken(PimUuid_getString(uuid));
  EXPECT_EQ(string, "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]");
  EXPECT_EQ(hexOf(PimUuid_makeFromString(string.c_str())), hexOf(uuid));
  uuid.bytes[15] = 0x0f;
  EXPECT_EQ(taken(PimUuid_getSummary(uuid)), "00010203-0405-0607-0809-0a0b0c0d0e0f");

  PimUuid made = PimUuid_make();
  PimUuid back = PimUuid_makeFromString(taken(PimUuid_getString(made)).c_str());
  EXPECT_EQ(hexOf(back), hexOf(made));
}

TEST(PimUuid, MadeIdentifiersDiffer) {
  PimUuid a = PimUuid_make(), b = PimUuid_make();
  EXPECT_NE(hexOf(a), hexOf(b));
  EXPECT_NE(hexOf(a), std::string(32, '0'));
  EXPECT_TRUE(reservedIsZero(a));
}

TEST(PimUuid, ListsKeepWholeRecordsAndRoundTrip) {
  // A change in the record's size must be noticed here, as lists store it whole.
  static_assert(sizeof(PimUuid) == 58);
  PimUuid a = PimUuid_make(), b = PimUuid_make();
  auto list = HELD_LIST(PimUuid, {a, b});
  std::string string = taken(PimList_PimUuid_getString(list));
  pim::typetest::HeldList<PimList_PimUuid> back(PimList_PimUuid_makeFromString(string.c_str()));
  ASSERT_EQ(PimListGetCount_PimUuid(back), 2u);
  // List positions start at 1.
  EXPECT_EQ(hexOf(PimListGetValue_PimUuid(back, 1)), hexOf(a));
  EXPECT_EQ(hexOf(PimListGetValue_PimUuid(back, 2)), hexOf(b));
  // Position 0 means that the summary starts with this text.
  EXPECT_EQ(taken(PimList_PimUuid_getSummary(back)).find("List containing 2 items: <ul><li>"), 0u);
  EXPECT_STREQ(PimUuid__moduleDetails,
               "{ \"title\" : \"UUID\", \"description\" : \"Universally Unique Identifier.\", \"keywords\" : [ "
               "\"guid\", \"unique\", \"tag\" ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimText\", "
               "\"PimList_PimUuid\" ] }");
}

}  // namespace
