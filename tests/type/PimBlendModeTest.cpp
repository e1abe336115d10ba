/*
 * Checks how blend modes turn into JSON names and summaries and back, and what happens to text or
 * numbers that match no mode. Reading is forgiving and falls back to Normal, while writing an
 * unknown number gives empty text. The list of allowed values has to follow the numeric order of
 * the modes, and must leave no heap values behind once released.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/PimHeap.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimBlendMode.h"
#include "type/list/PimList_PimBlendMode.h"

namespace {

using pim::typetest::jsonText;
using pim::typetest::taken;

PimBlendMode fromJson(const char *text) { return PimBlendMode_makeFromString(text); }

TEST(PimBlendModeTest, NamesReadAndWriteBothWays) {
  struct Case {
    PimBlendMode mode;
    const char *name, *summary;
  };
  const Case cases[] = {
      {PimBlendMode_Normal, "normal", "Normal — Alpha"},
      {PimBlendMode_DarkerComponents, "darker-components", "Darker Components — min(b,f)"},
      {PimBlendMode_LighterColor, "lighter-color", "Lighter Color — max(b,f)"},
      {PimBlendMode_LinearDodge, "linear-dodge", "Linear Dodge (Add) — b+f"},
      {PimBlendMode_HardMix, "hard-mix", "Hard Mix"},
      {PimBlendMode_Exclusion, "exclusion", "Exclusion — b+f-2•b•f"},
      {PimBlendMode_Power, "power", "Power — b^f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The JSON form is the bare name in quotes, so one string serves as both the input and the
    // expected output.
    const std::string quoted = std::string("\"") + c.name + "\"";
    EXPECT_EQ(fromJson(quoted.c_str()), c.mode);
    EXPECT_EQ(taken(PimBlendMode_getString(c.mode)), quoted);
    EXPECT_EQ(taken(PimBlendMode_getSummary(c.mode)), c.summary);
  }
  // Every value's name reads back as the value.
  for (uint32_t m = 0; m <= PimBlendMode_Power; ++m) {
    // The text is freed by hand, only after the check, because a failure message still prints it.
    char *text = PimBlendMode_getString(PimBlendMode(m));
    EXPECT_EQ(PimBlendMode_makeFromString(text), PimBlendMode(m)) << text;
    std::free(text);
  }
}

TEST(PimBlendModeTest, OldNamesAndAnythingElse) {
  // The singular names are accepted when reading only; writing gives the plural form, so old text
  // changes when it is saved again.
  EXPECT_EQ(fromJson("\"darker-component\""), PimBlendMode_DarkerComponents);
  EXPECT_EQ(fromJson("\"lighter-component\""), PimBlendMode_LighterComponents);
  EXPECT_EQ(taken(PimBlendMode_getString(PimBlendMode_LighterComponents)), "\"lighter-components\"");
  // Names must match exactly, and a number is not taken as a mode's value: 8 reads as Normal.
  for (const char *other : {"\"Lighter Color\"", "\"\"", "8", "null", "{}", "nonsense"})
    EXPECT_EQ(fromJson(other), PimBlendMode_Normal) << other;
  EXPECT_EQ(PimBlendMode_makeFromJson(nullptr), PimBlendMode_Normal);
  EXPECT_EQ(PimBlendMode_makeFromString(nullptr), PimBlendMode_Normal);
  // The modes run from 0 to 26, so 27 is the first number without a name.
  EXPECT_EQ(jsonText(PimBlendMode_getJson(PimBlendMode(27))), "\"\"");
  EXPECT_EQ(taken(PimBlendMode_getSummary(PimBlendMode(27))), "");
  EXPECT_EQ(taken(PimBlendMode_getSummary(PimBlendMode(0xffffffff))), "");
}

TEST(PimBlendModeTest, AllowedValuesAreEveryModeInOrder) {
  const std::size_t live = PimHeap_getLiveCount();
  PimList_PimBlendMode values = PimBlendMode_getAllowedValues();
  PimRetain(values);
  ASSERT_EQ(PimListGetCount_PimBlendMode(values), 27u);
  // List positions start at 1 and modes at 0, hence the i - 1.
  for (uint64_t i = 1; i <= 27; ++i) EXPECT_EQ(PimListGetValue_PimBlendMode(values, i), PimBlendMode(i - 1));
  char *json = PimList_PimBlendMode_getString(values);
  // The first 33 characters end inside the third name, which is enough to show the order without
  // spelling out all the names.
  EXPECT_EQ(std::string(json).substr(0, 33), "[\"normal\",\"multiply\",\"darker-comp");
  std::free(json);
  PimRelease(values);
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

}  // namespace
