// The composition's two layer renders as its chains run them: the text layer and the rectangle
// layer, each made and rendered by its own node instances at 1024 × 768 with multisampling 4,
// over and over on several threads at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node/pim.layer/pim.layer.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimGlTextFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "type/list/PimList_PimLayer.h"

namespace {

class PimLayerRenderThreadsTest : public PimGlTextTest {};

constexpr PimInteger width = 1024, height = 768;

// One chain: its maker node, its render node, and the pictures it rendered.
struct Chain {
  bool text;
  uint64_t maker = text ? pim_layer_make_text2__nodeInstanceInit() : pim_layer_make_rect__nodeInstanceInit();
  void *render = pim_layer_render_image2__nodeInstanceInit();
  std::vector<std::vector<uint8_t>> pictures;

  explicit Chain(bool isText) : text(isText) { PimRetain(render); }
  ~Chain() {
    pim_layer_render_image2__nodeInstanceFini(&render);
    PimRelease(render);
  }
  Chain(const Chain &) = delete;

  void fire() {
    PimLayer layer = nullptr;
    if (text) {
      PimText string = PimText_make("Hello World!"), name = PimText_make("Avenir-Medium");
      PimRetain(string), PimRetain(name);
      const PimFont font = PimFont_make(name, 24, false, {1, 1, 1, 1}, PimHorizontalAlignment_Center, 1, 1);
      pim_layer_make_text2__nodeInstanceEvent(&maker, string, font, PimAnchor_makeCentered(), {0, 0}, 0, INFINITY, 1,
                                              &layer);
      PimRelease(string), PimRelease(name);
    } else {
      pim_layer_make_rect__nodeInstanceEvent(&maker, {1, 0.99997f, 0.99998f, 1}, PimAnchor_makeCentered(), {0, 0}, 90,
                                             0.5, 2.0171486577098952, 1, 0, 1, &layer);
    }
    PimRetain(layer);
    // The second entry of the text chain's list is unconnected.
    PimList_PimLayer layers = PimListCreate_PimLayer();
    PimRetain(layers);
    PimListAppendValue_PimLayer(layers, layer);
    if (text) PimListAppendValue_PimLayer(layers, nullptr);
    PimImage image = nullptr;
    pim_layer_render_image2__nodeInstanceEvent(&render, layers, width, height, PimImageColorDepth_8, PimMultisample_4,
                                               &image);
    PimRetain(image);
    pictures.push_back(image && image->pixelsWide == uint64_t(width) && image->pixelsHigh == uint64_t(height)
                           ? pim::test::bytesOf(image)
                           : std::vector<uint8_t>{});
    PimRelease(image);
    PimRelease(layers);
    PimRelease(layer);
  }
};

uint8_t alphaAt(const std::vector<uint8_t> &picture, int x, int y) { return picture[(size_t(y) * width + x) * 4 + 3]; }

TEST_F(PimLayerRenderThreadsTest, BothLayerRendersRepeatedlyOnSeveralThreads) {
  {
    std::vector<std::unique_ptr<Chain>> chains;
    for (int i = 0; i < 4; ++i) chains.push_back(std::make_unique<Chain>(i % 2 == 0));
    std::vector<std::thread> threads;
    for (auto &chain : chains)
      threads.emplace_back([&chain] {
        for (int frame = 0; frame < 6; ++frame) chain->fire();
      });
    for (auto &thread : threads) thread.join();

    const std::vector<uint8_t> *text = nullptr, *rect = nullptr;
    for (auto &chain : chains)
      for (size_t frame = 0; frame < chain->pictures.size(); ++frame) {
        const std::vector<uint8_t> &p = chain->pictures[frame];
        const std::string where = std::string(chain->text ? "text" : "rectangle") + " frame " + std::to_string(frame);
        ASSERT_EQ(p.size(), size_t(width * height * 4)) << where;
        // Every render of a chain's layers gives the same picture, on whichever thread.
        const std::vector<uint8_t> *&first = chain->text ? text : rect;
        if (!first) first = &p;
        EXPECT_TRUE(p == *first) << where;
      }
    ASSERT_TRUE(text && rect);

    // The text: ink around the middle, none far from it; its smoothed edges are partly covered.
    int ink = 0, stray = 0, partial = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t a = alphaAt(*text, x, y);
        const bool near = std::abs(x - width / 2) < 200 && std::abs(y - height / 2) < 40;
        (near ? ink : stray) += a > 128;
        partial += a > 0 && a < 255;
      }
    EXPECT_GT(ink, 300);
    EXPECT_EQ(stray, 0);
    EXPECT_GT(partial, 100);

    // The rectangle, turned a quarter: 2.017 wide across the whole picture, 0.5 high (128 pixels).
    for (int x : {2, 300, 512, 1021}) {
      EXPECT_EQ(alphaAt(*rect, x, height / 2), 255) << x;
      EXPECT_EQ(alphaAt(*rect, x, height / 2 + 120), 255) << x;
      EXPECT_EQ(alphaAt(*rect, x, height / 2 + 136), 0) << x;
      EXPECT_EQ(alphaAt(*rect, x, height / 2 - 136), 0) << x;
    }
    const uint8_t *centre = &(*rect)[(size_t(height / 2) * width + width / 2) * 4];
    EXPECT_GE(centre[0], 254);
    EXPECT_GE(centre[1], 254);
    EXPECT_GE(centre[2], 254);
  }
}

}  // namespace
