// The application on the sound server of Debian's desktops: a private PipeWire with its session
// manager and its PulseAudio server, a tone into a null sink whose monitor is the default source.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/support/PimReactingProgram.h"

namespace {

auto *privateDisplay = pim::test::addPrivateDisplay({});

}  // namespace

TEST(PipeWire, ALoudToneDrawsAPictureThatMovesAndSilenceKeepsItBlack) {
  ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
  pim::test::SoundServer sound(PIM_PIPEWIRE_FIXTURE);
  ASSERT_FALSE(sound.server().empty()) << "The private PipeWire server didn't start: " << sound.startLog();
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  char pattern[] = "/tmp/pim-pipewire-XXXXXX";
  std::string folder = mkdtemp(pattern);
  {
    pim::test::TonePlayer tone(sound);
    pim::test::RunningProgram program(PIM_APPLICATION_PROGRAM, {}, sound, display, folder);
    EXPECT_EQ(pim::test::checkReactsToTone(program, tone), "") << program.log();
    // It heard the monitor, the default source, through the PulseAudio server.
    EXPECT_NE(program.log().find("listening to the default input"), std::string::npos) << program.log();
  }
  XCloseDisplay(display);
  std::filesystem::remove_all(folder);
}
