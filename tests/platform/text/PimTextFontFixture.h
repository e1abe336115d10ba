#pragma once
// Base of the text tests: fails each test clearly when the pinned fonts aren't there, instead of
// measuring whatever the machine would substitute.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text/PimTextLayout.h"

// Asserts that the pinned fonts are there (a fatal failure otherwise).
inline void PimTextFontFixture_check() {
  const char *config = std::getenv("FONTCONFIG_FILE");
  ASSERT_TRUE(config && *config) << "FONTCONFIG_FILE isn't set: run the text tests through ctest";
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
