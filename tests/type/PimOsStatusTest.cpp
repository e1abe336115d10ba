/*
 * Checks how a numeric status becomes text by running one table of codes through the lookup. A
 * code in the table gives its fixed sentence, an unknown code made of four printable bytes gives
 * those bytes in single quotes, and anything else gives the signed decimal number.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimOsStatus.h"

namespace {

using pim::typetest::taken;

TEST(PimOsStatus, Texts) {
  // The bytes read from high to low: 0x66, 0x6d, 0x74, 0x3f give 'fmt?'. 0x20 and 0x7e are the
  // ends of the printable range, so one byte of 0x1f, 0x7f or 0x80 sends the whole code to
  // decimal.
  struct Case {
    int32_t status;
    const char *text;
  } cases[] = {
      {0, "(no error)"},
      {-43, "File not found"},
      {-67072, "unimplemented code signing feature"},
      {-67006, "operation was terminated by explicit cancellation"},
      {-67012, ".DS_Store files cannot be a symlink "},
      {-10814, "Application not found (e.g., no application claims the file)"},
      {-6661, "At least one of the arguments passed in is not valid. Either out of range or the wrong type."},
      {1011, "None available."},
      {560100710, "Not enough buffer space."},                                           // '!buf'
      {2003332927, "The object doesn't know about the property at the given address."},  // 'who?'
      {0x666d743f, "'fmt?'"},                                                            // not in the table
      {0x20202020, "'    '"},
      {0x7e7e7e7e, "'~~~~'"},
      {-50, "-50"},
      {1, "1"},
      {-67038, "-67038"},  // a gap in the code-signing range
      {1005, "1005"},
      {0x7f414141, "2134982977"},  // DEL is not printable
      {0x41414180, "1094795648"},
      {int32_t(0x80414141), "-2143207103"},
      {0x41411f41, "1094786881"},
  };
  for (const auto &c : cases) EXPECT_EQ(taken(PimOsStatus_getText(c.status)), c.text) << c.status;
  EXPECT_STREQ(PimOsStatus__moduleDetails,
               "{ \"title\" : \"PimOsStatus\", \"dependencies\" : [ \"CoreFoundation.framework\" ] }");
}

}  // namespace
