#pragma once
// Base of the text tests: fails each test clearly when the pinned fonts aren't there, instead of
// measuring whatever the machine would substitute.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text/PimTextLayout.h"
#include "tests/fixtures/PimTestFontconfig.h"

// A test program run by hand gets the pinned fonts too, before anything opens a font.
inline const bool PimTextFontFixture_configured = [] {
  setenv("FONTCONFIG_FILE", PIM_TEST_FONTCONFIG_FILE, 0);
  return true;
}();

// Asserts that the pinned fonts are there (a fatal failure otherwise).
inline void PimTextFontFixture_check() {
  const char *config = std::getenv("FONTCONFIG_FILE");
  ASSERT_TRUE(config && *config) << "FONTCONFIG_FILE isn't set";
  for (const char *name : {"LiberationSans", "DejaVuSans"}) {
    PimTextFontRef font = PimTextFont_open(name, 12);
    ASSERT_TRUE(font && PimTextFont_getPostScriptName(*font) == name)
        << "The font " << name << " is missing: tools/deps installs fonts-liberation2 and fonts-dejavu-core";
  }
}

class PimTextFontTest : public ::testing::Test {
 protected:
  void SetUp() override { PimTextFontFixture_check(); }
};

// Asserts that the fallback fonts of the pinned set are there.
inline void PimTextFontFixture_checkFallbacks() {
  for (const char *name : {"NotoSansArabic-Regular", "NotoSansCJKjp-Regular", "NotoColorEmoji"}) {
    PimTextFontRef font = PimTextFont_open(name, 12);
    ASSERT_TRUE(font && PimTextFont_getPostScriptName(*font) == name)
        << "The font " << name
        << " is missing: tools/deps installs fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji";
  }
}
