#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/text/PimTextLayout.h"
#include "tests/platform/text/PimTextFontFixture.h"

namespace {

class PimTextThreadTest : public PimTextFontTest {};

// Text images are made on several threads at once: each must come out as it would alone.
// The second text also takes fallback fonts (looked up concurrently too) and reading order.
const char *const texts[] = {"Threads share fonts, not bitmaps", "Fonts \u6f22\u5b57 \U0001F600 \u0645\u0631\u062d\u0628\u0627 end"};

std::vector<uint8_t> render(const char *fontName, const char *text) {
  PimTextFontRef font = PimTextFont_open(fontName, 24);
  PimTextLayout layout = PimTextLayout_makeFromUtf8(font, text, {.wrapWidth = 150});
  PimTextBitmap bitmap(200, 120);
  for (std::size_t i = 0; i < layout.lines.size(); ++i)
    PimTextBitmap_drawLine(bitmap, layout, i, PimTextAffine{}, 2, 24 + 28 * double(i), {1, 1, 1, 1}, i == 0);
  return {bitmap.pixels(), bitmap.pixels() + bitmap.bytesPerRow() * bitmap.height()};
}

TEST_F(PimTextThreadTest, ConcurrentLayoutAndDrawingGiveWhatEachGivesAlone) {
  const char *names[] = {"Avenir-Medium", "Helvetica", "Courier", "LiberationSerif"};
  // Together first, so that the faces are also looked up and opened concurrently.
  std::vector<std::vector<uint8_t>> together(16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] { together[t] = render(names[t % 4], texts[t / 8]); });
  for (std::thread &thread : threads) thread.join();
  std::vector<std::vector<uint8_t>> alone;
  for (const char *text : texts)
    for (const char *name : names) alone.push_back(render(name, text));
  for (std::size_t t = 0; t < together.size(); ++t) EXPECT_EQ(together[t], alone[t % 4 + 4 * (t / 8)]) << t;
}

}  // namespace
