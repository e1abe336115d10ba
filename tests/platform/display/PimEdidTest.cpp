/*
 * Checks the parsing of a 128 byte EDID block and the lookup of vendor codes in a registry file.
 * The EDID tests start from one fixture and damage a copy in memory to reach the failing and
 * fallback paths.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/display/PimEdid.h"

namespace {

std::vector<uint8_t> fixture(const char *name) {
  std::ifstream file(std::string(PIM_TEST_FIXTURES) + "/display/" + name, std::ios::binary);
  // A missing file gives an empty vector, which the size checks in the tests turn into a clear
  // message.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST(PimEdid, ReadsVendorSerialDateAndProductName) {
  std::vector<uint8_t> bytes = fixture("pim-test-24.edid");
  ASSERT_EQ(bytes.size(), 128u) << "the EDID fixture is missing";
  std::optional<pim::display::Edid> edid = pim::display::parseEdid(bytes);
  ASSERT_TRUE(edid);
  // Three letters of five bits each, A being 1: D, E, L are 4, 5, 12, and 4 * 1024 + 5 * 32 + 12 =
  // 0x10ac.
  EXPECT_EQ(edid->vendorId, 0x10ac);
  EXPECT_EQ(edid->serial, 1234u);
  EXPECT_EQ(edid->week, 5);
  EXPECT_EQ(edid->year, 2016);
  EXPECT_EQ(edid->productName, "PIM TEST 24");  // the name descriptor, not the serial one
}

TEST(PimEdid, RejectsShortOrHeaderlessData) {
  std::vector<uint8_t> bytes = fixture("pim-test-24.edid");
  ASSERT_EQ(bytes.size(), 128u) << "the EDID fixture is missing";
  EXPECT_FALSE(pim::display::parseEdid({bytes.data(), 18}));
  EXPECT_FALSE(pim::display::parseEdid({}));
  bytes[0] = 1;
  EXPECT_FALSE(pim::display::parseEdid(bytes));
}

TEST(PimEdid, WithoutNameDescriptorTheProductNameIsEmpty) {
  std::vector<uint8_t> bytes = fixture("pim-test-24.edid");
  ASSERT_EQ(bytes.size(), 128u) << "the EDID fixture is missing";
  // The descriptors start at byte 54 and take 18 bytes each, so the second starts at 72 and has
  // its type at 75.
  bytes[75] = 0x10;  // the name descriptor becomes a dummy one
  EXPECT_EQ(pim::display::parseEdid(bytes)->productName, "");
}

TEST(PimPnpRegistry, LooksUpCodesFirstLineWinning) {
  pim::display::PnpRegistry registry(std::string(PIM_TEST_FIXTURES) + "/display/pnp.ids");
  ASSERT_TRUE(registry.loaded()) << "the PNP registry fixture is missing";
  EXPECT_EQ(registry.size(), 3u);
  EXPECT_EQ(registry.lookup("DEL"), "Dell Inc.");
  EXPECT_EQ(registry.lookup("ZZZ"), "Last Vendor");
  EXPECT_EQ(registry.lookup("AAA"), "Avolites Ltd");
  EXPECT_FALSE(registry.lookup("bad"));
  EXPECT_FALSE(registry.lookup("QQQ"));
}

TEST(PimPnpRegistry, MissingFileIsEmpty) {
  pim::display::PnpRegistry registry("/nonexistent/pnp.ids");
  EXPECT_FALSE(registry.loaded());
  EXPECT_FALSE(registry.lookup("DEL"));
}

}  // namespace
