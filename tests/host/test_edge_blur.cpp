// The edge and focus blur: the layer selection and the block image worked
// by hand, then on real renderers under the test's own X server ("software"
// and "opengl"), read back from a target: strength limits, the target
// sizes, the fading bands with the HUD kept sharp, the focus levels, the
// disc blur taking over, and a renderer that cannot make the targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/edge_blur.h"
#include "host/gl_effects.h"
#include "support/present_fixture.h"

namespace {

using namespace present_test;

TEST(EdgeBlurLayers, SelectionByBgBitsAndObjPriority) {
  const struct {
    uint8_t code;
    int mask;
    bool selected;
  } cases[] = {
      {3, 8, true},      {2, 8, false},    {0, 1, true},     {0x53, 8, true},  // BG3 over the backdrop
      {3, 0, false},     {3, 0x18, true},  {4, 1, true},     {0x34, 8, true},   // OBJ of priority 3
      {0x34, 7, false},  {0x44, 15, false}, {5, 15, false},  {0x55, 15, false}, {7, 15, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dof_layer_selected(c.code, c.mask), c.selected) << int(c.code) << " mask " << c.mask;
}

TEST(EdgeBlurGeometry, HalvingStopsAtOne) {
  const int32_t cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {240, 120}, {120, 60}, {60, 30}, {160, 80}, {40, 20}, {481, 241}};
  for (const auto& c : cases) EXPECT_EQ(edge_blur_halve(c[0]), c[1]) << c[0];
}

// Four 4 x 4 blocks: the HUD block (all its pixels kept sharp) gets the
// plain average and flag 0, the others the mask-weighted average of their
// blurred pixels; the spread then fills the HUD block from its neighbours.
TEST(EdgeBlurBlocks, AHudBlockIsFilledBySpreading) {
  const int32_t w = 8, h = 8;
  std::vector<uint8_t> frame(w * h * 3), codes(w * h, 0), mask(w * h, 255);
  const auto set = [&](int32_t x, int32_t y, Rgb c) {
    uint8_t* p = &frame[(y * w + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (x < 4 && y < 4) {
        set(x, y, Rgb{250, 250, 250});
        codes[y * w + x] = 3;  // BG3: the HUD
      } else if (y < 4) {
        // Half red at full weight, half yellow at weight 0.
        set(x, y, x < 6 ? Rgb{200, 0, 0} : Rgb{255, 255, 0});
        if (x >= 6) mask[y * w + x] = 0;
      } else {
        set(x, y, x < 4 ? Rgb{0, 200, 0} : Rgb{0, 0, 200});
        if (x >= 4) mask[y * w + x] = static_cast<uint8_t>(x * 10);
      }
    }
  std::vector<uint32_t> colours;
  std::vector<uint8_t> flags, snapshot;
  edge_blur_blocks(frame.data(), codes.data(), mask.data(), w, h, 8, 2, 2, colours, flags);
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xFAFAFA, 0xC80000, 0x00C800, 0x0000C8}));
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 1, 1}));
  edge_blur_spread(colours, flags, snapshot, 2, 2);
  EXPECT_EQ(colours[0], (0xC8 / 3u) << 16 | (0xC8 / 3u) << 8 | 0xC8 / 3u);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// The spread reaches one block further each round, for at most 12 rounds.
TEST(EdgeBlurBlocks, SpreadingStopsAfterTwelveRounds) {
  std::vector<uint32_t> colours(14, 0);
  std::vector<uint8_t> flags(14, 0), snapshot;
  colours[0] = 0x204060;
  flags[0] = 1;
  edge_blur_spread(colours, flags, snapshot, 14, 1);
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(colours[i], 0x204060u) << i;
  EXPECT_EQ(flags[12], 1);
  EXPECT_EQ(flags[13], 0);
  EXPECT_EQ(colours[13], 0u);
}

uint8_t g_mask_value = 0;
int constant_mask(const uint8_t*, int32_t width, int32_t height, uint8_t* mask) {
  std::fill(mask, mask + static_cast<size_t>(width) * height, g_mask_value);
  return 1;
}

constexpr int32_t kW = 240, kH = 160;

Rgb checker(int32_t x, int32_t y) { return ((x / 8 + y / 8) & 1) ? Rgb{220, 180, 60} : Rgb{30, 70, 140}; }

class EdgeBlur : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    reset_slots();
    std::string why;
    if (!host_.open(GetParam(), kW, kH, &why)) {
      GTEST_SKIP() << why;
    }
    frame_.resize(kW * kH * 3);
    codes_.assign(kW * kH, 0);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Rgb c = checker(x, y);
        uint8_t* p = &frame_[(y * kW + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        if (x >= 200 && y >= 130) codes_[y * kW + x] = 3;  // a HUD box on BG3
      }
    g_dof_layer_mask = 8;
  }
  void TearDown() override { reset_slots(); }

  // The flat frame into a 240 x 160 target, then the blur over it.
  std::vector<uint32_t> present(SDL_Texture* source = nullptr) {
    host_.use_target(kW, kH);
    host_.clear(0, 0, 0);
    HostWindow& w = host_.window();
    w.pending_frame = frame_.data();
    host_window_upload_pending(w);
    SDL_RenderCopy(host_.renderer(), w.texture, nullptr, nullptr);
    edge_blur(w, HostRect{0, 0, kW, kH}, frame_.data(), codes_.data(), source, nullptr, nullptr);
    return host_.read(SDL_Rect{0, 0, kW, kH});
  }
  Rgb frame_at(int32_t x, int32_t y) const {
    const uint8_t* p = &frame_[(y * kW + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  int differing(const std::vector<uint32_t>& p) const {
    int n = 0;
    for (int32_t i = 0; i < kW * kH; ++i) n += !near(rgb_of(p[i]), frame_at(i % kW, i / kW), 0);
    return n;
  }

  WindowHost host_;
  std::vector<uint8_t> frame_, codes_;
};

TEST_P(EdgeBlur, NoStrengthDrawsNothingAndAboveOneActsAsOne) {
  for (float strength : {0.0f, -1.0f}) {
    g_dof_strength = strength;
    EXPECT_EQ(differing(present()), 0) << strength;
    EXPECT_EQ(host_.window().blur.down[0], nullptr);
  }
  g_dof_strength = 1.0f;
  const std::vector<uint32_t> one = present();
  EXPECT_GT(differing(one), 1000);
  g_dof_strength = 3.0f;
  EXPECT_EQ(present(), one);
}

TEST_P(EdgeBlur, A240x160FrameGetsHalvedTargetsAndA60x40BlockGrid) {
  g_dof_strength = 0.5f;
  present();
  const EdgeBlurState& b = host_.window().blur;
  const int32_t sizes[5][2] = {{120, 80}, {60, 40}, {30, 20}, {120, 80}, {60, 40}};
  SDL_Texture* const textures[5] = {b.down[0], b.down[1], b.down[2], b.up[0], b.up[1]};
  for (int i = 0; i < 5; ++i) {
    int w = 0, h = 0;
    ASSERT_EQ(SDL_QueryTexture(textures[i], nullptr, nullptr, &w, &h), 0) << i;
    EXPECT_EQ(w, sizes[i][0]) << i;
    EXPECT_EQ(h, sizes[i][1]) << i;
  }
  EXPECT_EQ(b.block_width, 60);
  EXPECT_EQ(b.block_height, 40);
  EXPECT_NE(b.sharp_overlay, nullptr);
}

// Without a mask: M0 over bands of 0.3 of the height, fully at the edges and
// not at all at row 48; the HUD inside the bands (48 rows each) stays sharp.
TEST_P(EdgeBlur, BandsFadeFromTheEdgesAndKeepTheHudSharp) {
  // A red source over a black picture shows the bands' coverage; the frame
  // pixels, green on the left, are what the sharp overlay keeps.
  SDL_Texture* red = SDL_CreateTexture(host_.renderer(), SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STATIC, kW, kH);
  std::vector<uint32_t> red_pixels(kW * kH, 0xFF0000FFu);
  SDL_UpdateTexture(red, nullptr, red_pixels.data(), kW * 4);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t* p = &frame_[(y * kW + x) * 3];
      p[0] = 0, p[1] = 255, p[2] = 0;
      codes_[y * kW + x] = x < kW / 2 ? 3 : 0;
    }
  g_dof_strength = 1.0f;
  host_.use_target(kW, kH);
  host_.clear(0, 0, 0);
  edge_blur(host_.window(), HostRect{0, 0, kW, kH}, frame_.data(), codes_.data(), red, nullptr, nullptr);
  const std::vector<uint32_t> p = host_.read(SDL_Rect{0, 0, kW, kH});
  SDL_DestroyTexture(red);
  const auto at = [&](int32_t x, int32_t y) { return rgb_of(p[y * kW + x]); };
  EXPECT_EQ(host_.window().blur.overlay_band, 48);
  for (int32_t y = 0; y < kH; ++y) {
    const bool band = y < 48 || y >= kH - 48;
    ASSERT_TRUE(near(at(60, y), band ? Rgb{0, 255, 0} : Rgb{0, 0, 0}, 0)) << y << " " << text(at(60, y));
    if (!band) {
      ASSERT_TRUE(near(at(180, y), Rgb{0, 0, 0}, 0)) << y << " " << text(at(180, y));
    }
  }
  EXPECT_GE(at(180, 0).r, 250);
  EXPECT_GE(at(180, kH - 1).r, 250);
  EXPECT_LE(at(180, 47).r, 3);
  EXPECT_LE(at(180, kH - 48).r, 3);
  for (int32_t y = 1; y < 48; ++y) EXPECT_LE(at(180, y).r, at(180, y - 1).r) << y;
  // Half-way along row 4 of 8 (t = 0.5): (1 - 2 x 0.25) = 0.5.
  EXPECT_NEAR(at(180, 24).r, 128, 6);
}

// With a mask: 0 everywhere gives the frame back exactly; 255 blurs all but
// the HUD, which stays exact.
TEST_P(EdgeBlur, TheFocusMaskChoosesBetweenSharpAndBlurred) {
  g_focus_hook = constant_mask;
  g_dof_strength = 1.0f;
  g_mask_value = 0;
  EXPECT_EQ(differing(present()), 0);
  g_mask_value = 255;
  const std::vector<uint32_t> p = present();
  int hud_changed = 0, edges_softened = 0, edges = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool same = near(rgb_of(p[y * kW + x]), frame_at(x, y), 0);
      if (codes_[y * kW + x] == 3) {
        hud_changed += !same;
      } else if (x % 8 == 0 && x > 0 && x < 192) {
        ++edges;
        edges_softened += !near(rgb_of(p[y * kW + x]), frame_at(x, y), 10);
      }
    }
  EXPECT_EQ(hud_changed, 0);
  EXPECT_GT(edges_softened, edges / 2);
  EXPECT_EQ(host_.window().blur.overlay_band, -1);
}

INSTANTIATE_TEST_SUITE_P(Renderers, EdgeBlur, ::testing::Values("software", "opengl"));

// With the disc blur ready and a radius, the focus blur is the disc blur's:
// the layered blur's targets are never made, and the HUD keeps a circle of
// confusion of 0.
TEST(EdgeBlurGl, TheDiscBlurTakesOverWithARadius) {
  reset_slots();
  WindowHost host;
  std::string why;
  ASSERT_TRUE(host.open("opengl", kW, kH, &why)) << why;
  std::vector<uint8_t> frame(kW * kH * 3), codes(kW * kH, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Rgb c = checker(x, y);
      std::copy_n(&c.r, 3, &frame[(y * kW + x) * 3]);
      if (x < 40) codes[y * kW + x] = 3;
    }
  g_dof_layer_mask = 8;
  g_focus_hook = constant_mask;
  g_mask_value = 255;
  g_dof_strength = 0.5f;
  g_dof_radius = 3.0f;
  host.use_target(kW * 2, kH * 2);
  HostWindow& w = host.window();
  w.pending_frame = frame.data();
  edge_blur(w, HostRect{0, 0, kW * 2, kH * 2}, frame.data(), codes.data(), nullptr, nullptr, nullptr);
  const std::vector<uint32_t> p = host.read(SDL_Rect{0, 0, kW * 2, kH * 2});
  EXPECT_EQ(w.blur.down[0], nullptr);
  EXPECT_NE(w.blur.disc_colour, nullptr);
  int hud_changed = 0, changed = 0;
  for (int32_t y = 0; y < kH * 2; ++y)
    for (int32_t x = 0; x < kW * 2; ++x) {
      const bool same = near(rgb_of(p[y * kW * 2 + x]), checker(x / 2, y / 2), 0);
      (x < 80 ? hud_changed : changed) += !same;
    }
  EXPECT_EQ(hud_changed, 0);
  EXPECT_GT(changed, 5000);
  reset_slots();
}

// Targets beyond the renderer's texture limit: one line, and no blur for
// the rest of the run.
TEST(EdgeBlurGl, TargetsThatCannotBeMadeDisableTheBlurOnce) {
  reset_slots();
  WindowHost host;
  std::string why;
  ASSERT_TRUE(host.open("opengl", kW, kH, &why)) << why;
  HostWindow& w = host.window();
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(w.renderer, &info), 0);
  ASSERT_GT(info.max_texture_width, 0);
  const int32_t wide = info.max_texture_width * 4;  // its first half-size target is twice the limit
  std::vector<uint8_t> frame(static_cast<size_t>(wide) * 2 * 3, 100), codes(static_cast<size_t>(wide) * 2, 0);
  w.frame_width = wide;
  w.frame_height = 2;
  g_dof_strength = 0.5f;
  host.use_target(64, 64);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) edge_blur(w, HostRect{0, 0, 64, 64}, frame.data(), codes.data(), w.texture, nullptr, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  w.frame_width = kW;
  w.frame_height = kH;
  const std::string line = "host_window: edge blur render targets unavailable: ";
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("; edge blur disabled\n"), std::string::npos) << log;
  EXPECT_TRUE(w.blur.disabled);
  EXPECT_EQ(w.blur.down[0], nullptr);
  reset_slots();
}

}  // namespace
