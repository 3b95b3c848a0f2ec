// The game's screen effects over the relit picture: the circle light with
// its fade and dark-circle rim and its glow map's rebuilds, the white fade's
// pull back, the field layer's paint and blend, and the flagged colours.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;

// A 64 x 48 picture of (10, 10, 10) with every pixel a surface, and a
// circle mask whose square (40..80) sits at frame (10..50): mask cell =
// frame pixel + (30, 30).
struct CircleScene {
  static constexpr int kW = 64, kH = 48;
  std::vector<uint8_t> rgb, mask, surface;
  ScenePixels s;
  CircleScene() : rgb(kW * kH * 3, 10), mask(256 * 256, 0), surface(kW * kH, 1) {
    for (int y = 40; y <= 80; ++y)
      for (int x = 40; x <= 80; ++x) mask[y * 256 + x] = 1;
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = kH;
    s.surface = surface.data();
    s.circle_mask = mask.data();
    s.circle_x0 = s.circle_y0 = 30;
    const int32_t box[4] = {40, 40, 80, 80};
    std::memcpy(s.circle_box, box, sizeof box);
  }
  const uint8_t* px(int x, int y) const { return &rgb[(static_cast<size_t>(y) * kW + x) * 3]; }
  void run() { circle_light(s, rgb.data(), kW, kH); }
};

class ScreenEffects : public ::testing::Test {
 protected:
  void SetUp() override { env_reset_for_tests(); }
};

TEST_F(ScreenEffects, TheCircleFadeKeepsOrDropsThePixelsOwnColour) {
  struct Case {
    int fade;
    uint8_t expected[3];
  } cases[] = {
      // Deep inside (glow 1): (0.5 M + 1.4 C) + 0.5 C + own x N, M = 101.
      {16, {252, 157, 100}},
      {0, {242, 147, 90}},  // N = max(1 - 2, 0)
  };
  for (const Case& c : cases) {
    CircleScene cs;
    cs.s.circle_rgb[0] = 101, cs.s.circle_rgb[1] = 51, cs.s.circle_rgb[2] = 21;
    cs.s.circle_evb = c.fade;
    cs.run();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cs.px(30, 30)[k], c.expected[k]) << c.fade << " " << k;
  }
}

TEST_F(ScreenEffects, ABlackCircleGlowsWithAWarmRim) {
  CircleScene cs;
  cs.s.circle_eva = 16;  // w = 16 x 0.5 x 0.0625 = 0.5
  cs.surface[5 * CircleScene::kW + 12] = 0;  // a pixel without a surface
  cs.run();
  // Inside: own + 30 w + 70 w, own + 3 w + 10 w.
  EXPECT_EQ(cs.px(30, 30)[0], 60);
  EXPECT_EQ(cs.px(30, 30)[1], 16);
  EXPECT_EQ(cs.px(30, 30)[2], 16);
  // Six cells outside the square: own + 30 w g and 3 w g.
  const float g = g_circle_glow[(30 + 30) * 256 + (56 + 30)];
  ASSERT_GT(g, 0.01f);
  ASSERT_LT(g, 1.0f);
  EXPECT_EQ(cs.px(56, 30)[0], static_cast<int>(10 + 15 * g));
  EXPECT_EQ(cs.px(56, 30)[1], static_cast<int>(10 + 1.5f * g));
  // Far outside the glow, and off the surface: untouched.
  EXPECT_EQ(cs.px(62, 30)[0], 10);
  EXPECT_EQ(cs.px(12, 5)[0], 10);
}

TEST_F(ScreenEffects, TheGlowMapIsRebuiltOnlyWhenTheBoxOrTheMaskInItChanges) {
  CircleScene cs;
  const uint64_t start = screen_effects_detail::circle_rebuilds();
  cs.run();
  const uint64_t first = screen_effects_detail::circle_rebuilds();
  EXPECT_LE(first - start, 1u);  // the map may already hold this circle
  cs.run();
  EXPECT_EQ(screen_effects_detail::circle_rebuilds(), first);
  cs.mask[10 * 256 + 10] = 1;  // outside the box
  cs.run();
  EXPECT_EQ(screen_effects_detail::circle_rebuilds(), first);
  cs.mask[50 * 256 + 60] = 0;  // inside it
  cs.run();
  EXPECT_EQ(screen_effects_detail::circle_rebuilds(), first + 1);
  cs.s.circle_box[2] = 79;
  cs.run();
  EXPECT_EQ(screen_effects_detail::circle_rebuilds(), first + 2);
}

TEST_F(ScreenEffects, TheWhiteFadePullsChannelsBackTowardTheirTargets) {
  ScenePixels s;
  set_scene_pixels_defaults(s);
  s.w = 2, s.h = 2;
  const std::vector<uint8_t> target = {200, 100, 0, 255, 30, 1, 200, 100, 0, 255, 30, 1};
  struct Case {
    float level;
    uint8_t expected[3];
  } cases[] = {
      {1.0f, {200, 100, 77}},  // every non-zero target comes back; 0 is left alone
      // T = 127.5: 200 - (200 - 77) x 72.5 / 200 = 155.4; 100 is below T.
      {0.5f, {155, 100, 77}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb(12, 77);
    under_white_all(s, rgb.data(), target, 4, c.level);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[k], c.expected[k]) << c.level << " " << k;
    // 255 - (255 - 77) x 127.5 / 255 = 166; targets 30 and 1 are below T.
    EXPECT_EQ(rgb[3], c.level == 1.0f ? 255 : 166);
    EXPECT_EQ(rgb[4], 30);
    EXPECT_EQ(rgb[5], 1);
  }
}

TEST_F(ScreenEffects, TheFieldLayerPaintsOrBlendsLikeTheConsole) {
  ScenePixels s;
  set_scene_pixels_defaults(s);
  s.w = 4, s.h = 1;
  s.field_colour[0] = 160, s.field_colour[1] = 80, s.field_colour[2] = 16;
  std::vector<uint8_t> layers = {0x52, 0x50, 0x5F, 0x55};
  s.pixel_layers = layers.data();
  // No blend: every pixel takes the field colour.
  std::vector<uint8_t> rgb(12, 40);
  field_all(s, rgb.data(), 4, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rgb[i * 3], 160) << i;
  // Blended over BG2 and the backdrop: (field x 8 + pixel x 8) / 16.
  s.field_eva = 8, s.field_evb = 8, s.field_second_targets = 1 << 2 | 1 << 5;
  rgb.assign(12, 40);
  field_all(s, rgb.data(), 4, false);
  EXPECT_EQ(rgb[0], 100);
  EXPECT_EQ(rgb[1], 60);
  EXPECT_EQ(rgb[3], 160);  // BG0 is no second target: painted
  EXPECT_EQ(rgb[6], 160);  // code 15 lies beyond the backdrop: painted
  EXPECT_EQ(rgb[9], 100);
  // The backdrop image is all backdrop, whatever the layers say.
  s.field_second_targets = 1 << 5;
  rgb.assign(12, 40);
  field_all(s, rgb.data(), 4, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rgb[i * 3], 100) << i;
}

TEST_F(ScreenEffects, FlaggedPixelsTakeTheirUnderColourAndFoamGreyIsNotedFirst) {
  ScenePixels s;
  set_scene_pixels_defaults(s);
  s.w = 4, s.h = 1;
  std::vector<uint8_t> rgb = {100, 100, 100, 10, 20, 30, 200, 0, 0, 0, 0, 0};
  std::vector<uint8_t> under = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> flags = {0, 1, 0, 0};
  s.under = under.data();
  s.foam_oam = flags.data();
  SeaFoamPixel foam[3] = {{2, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {99, 0, 0, 0, 0}};
  s.foam_list = foam;
  s.foam_count = 3;
  restore_flagged_colours(s, rgb.data(), 4);
  EXPECT_EQ(rgb[3], 4);
  EXPECT_EQ(rgb[5], 6);
  EXPECT_EQ(rgb[0], 100);
  ASSERT_EQ(g_foam_grey.size(), 3u);
  EXPECT_EQ(g_foam_grey[0], 60);  // round(0.3 x 200)
  EXPECT_EQ(g_foam_grey[1], 5);   // the restored (4, 5, 6): 1.2 + 2.95 + 0.66
  EXPECT_EQ(g_foam_grey[2], 100);  // outside the picture: the first pixel
}

}  // namespace
