// The sky stage: the preset ramps through the brightness table (strength,
// dimming, desaturation, the flat colour switch, sprites and map pixels
// left alone), and the smoothing of the game's line colours (which skies
// are smoothed, a straight gradient kept exactly, the window width switch,
// rows of a smaller view, and map 84's grey-sky hold).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/palette_lag.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;
using env_test::ScopedEnv;

using Rgb = std::vector<uint8_t>;

struct Pixels {
  std::vector<uint8_t> codes, sprite, rgb;
  explicit Pixels(size_t n, uint8_t code = 0x55) : codes(n, code), sprite(n, 0), rgb(n * 3, 0) {}
  void paint(size_t p, uint8_t r, uint8_t g, uint8_t b) { rgb[p * 3] = r, rgb[p * 3 + 1] = g, rgb[p * 3 + 2] = b; }
  Rgb px(size_t p) const { return {rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]}; }
};

TEST(SkyRecolour, PresetRampsThroughTheBrightnessTable) {
  env_reset_for_tests();
  // Grey 100 has brightness 100: preset 4 at t = 36/128 is (183.25, 230.19,
  // 181.5); grey 10 has brightness 10: the ramp's start times 10/64.
  struct Case {
    const char* name;
    int preset;
    float strength, dim, desat;
    uint8_t grey;
    Rgb expected;
  } cases[] = {
      {"replace", 4, 1.5f, 1.0f, 0.0f, 100, {183, 230, 182}},
      {"half way", 4, 0.5f, 1.0f, 0.0f, 100, {142, 165, 141}},
      {"dark entry", 4, 1.0f, 1.0f, 0.0f, 10, {27, 35, 26}},
      {"dark entry dimmed", 4, 1.0f, 0.5f, 0.0f, 10, {13, 18, 13}},
      {"dim clamped", 4, 1.0f, 3.0f, 0.0f, 10, {27, 35, 26}},
      {"grey", 4, 1.0f, 1.0f, 1.0f, 100, {211, 211, 211}},
      {"preset 3 is black", 3, 2.0f, 1.0f, 0.7f, 200, {0, 0, 0}},
      {"other preset", 1, 1.0f, 1.0f, 0.0f, 192, {96, 96, 96}},
      {"five stops", 2, 1.0f, 1.0f, 0.0f, 255, {230, 166, 120}},
      {"off", 4, 0.0f, 1.0f, 0.0f, 100, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    ScenePixels s{};
    set_scene_pixels_defaults(s);
    s.w = 2;
    s.sky_dim = c.dim;
    Pixels px(2);
    px.paint(0, c.grey, c.grey, c.grey);
    px.paint(1, c.grey, c.grey, c.grey);
    px.sprite[1] = 1;  // a sprite over the sky keeps its colour
    recolour_backdrop(s, px.codes.data(), px.sprite.data(), px.rgb.data(), 2, c.preset, c.desat, c.strength);
    EXPECT_EQ(px.px(0), c.expected) << c.name;
    EXPECT_EQ(px.px(1), (Rgb{c.grey, c.grey, c.grey})) << c.name;
  }
}

TEST(SkyRecolour, TheFlatColourSwitchAndMapPixels) {
  ScopedEnv flat("ZAN_SKY_RGB", "10,20,30");
  env_reset_for_tests();
  ScenePixels s{};
  set_scene_pixels_defaults(s);
  s.w = 3;
  Pixels px(3);
  px.codes[1] = 0x52;  // BG2 over the backdrop: not sky
  px.codes[2] = 0x05;  // a backdrop over BG0 is still the top layer's
  for (size_t p = 0; p < 3; ++p) px.paint(p, 150, 150, 150);
  recolour_backdrop(s, px.codes.data(), px.sprite.data(), px.rgb.data(), 3, 2, 0.0f, 1.0f);
  EXPECT_EQ(px.px(0), (Rgb{10, 20, 30}));
  EXPECT_EQ(px.px(1), (Rgb{150, 150, 150}));
  EXPECT_EQ(px.px(2), (Rgb{10, 20, 30}));
  env_reset_for_tests();
}

// A frame of 8 x 170 with the game screen's 160 lines from row 5.
struct SkyFrame {
  static constexpr int kW = 8, kH = 170, kOy = 5;
  std::vector<uint8_t> lines = std::vector<uint8_t>(kH * 3, 0);
  Pixels px{static_cast<size_t>(kW) * kH};
  ScenePixels s{};
  SkyFrame() {
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = kH;
    s.oy = kOy, s.vy = kOy, s.vh = 160;
    s.row_backdrop = lines.data();
    px.codes[3] = 0x52;  // one map pixel in the first row
  }
  void line(int i, int r, int g, int b) {
    uint8_t* l = &lines[static_cast<size_t>(kOy + i) * 3];
    l[0] = static_cast<uint8_t>(r), l[1] = static_cast<uint8_t>(g), l[2] = static_cast<uint8_t>(b);
  }
  void run() { smooth_sky(s, px.codes.data(), px.sprite.data(), px.rgb.data(), kW, kH); }
  Rgb row(int y) const { return px.px(static_cast<size_t>(y) * kW); }
};

class SkySmooth : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    settings_set_feature_flag(FeatureFlag::smooth_sky, true);
    sky_hold_state() = SkyHoldState{};
  }
  void TearDown() override {
    settings_set_feature_flag(FeatureFlag::smooth_sky, false);
    env_reset_for_tests();
  }
};

TEST_F(SkySmooth, AStraightGradientIsKeptAndEachGameRowGetsItsLine) {
  SkyFrame f;
  for (int i = 0; i < 160; ++i) f.line(i, i, 40, 200 - i);  // steps of 1
  const size_t marked = static_cast<size_t>(SkyFrame::kOy + 20) * SkyFrame::kW + 1;
  f.px.sprite[marked] = 1;  // a sprite over the sky keeps its colour
  f.run();
  EXPECT_EQ(f.px.px(marked), (Rgb{0, 0, 0}));
  ASSERT_EQ(g_sky_row_colours.size(), static_cast<size_t>(SkyFrame::kH) * 3);
  for (int i = 0; i < 160; ++i) EXPECT_EQ(f.row(SkyFrame::kOy + i), (Rgb{uint8_t(i), 40, uint8_t(200 - i)})) << i;
  EXPECT_EQ(f.row(0), (Rgb{0, 40, 200}));  // above the view: the first line
  EXPECT_EQ(f.row(169), (Rgb{159, 40, 41}));
  EXPECT_EQ(f.px.px(3), (Rgb{0, 0, 0}));  // the map pixel
}

TEST_F(SkySmooth, ASmallerViewSpreadsTheLinesOverItsRows) {
  SkyFrame f;
  for (int i = 0; i < 160; ++i) f.line(i, i, 0, 0);
  f.s.vy = 20, f.s.vh = 80;
  f.run();
  for (int k = 0; k < 80; ++k) EXPECT_EQ(f.row(20 + k)[0], static_cast<uint8_t>(std::lround(k * 159.0 / 79.0))) << k;
}

TEST_F(SkySmooth, WhichSkiesAreSmoothed) {
  // A zigzag of one channel: smoothed toward its middle, or left alone.
  struct Case {
    const char* name;
    int up;  // the zigzag's step
    bool uniform, smoothed;
  } cases[] = {
      {"steps of 8", 8, false, true},
      {"steps of 9", 9, false, true},
      {"one step of 10", 8, false, false},
      {"uniform", 0, true, false},
  };
  for (const Case& c : cases) {
    SkyFrame f;
    for (int i = 0; i < 160; ++i) f.line(i, 100 + (i % 2) * c.up, 50, 60);
    if (std::string(c.name) == "one step of 10") f.line(80, 110, 50, 60);  // 110 after 100 (line 79 is odd: 108)
    if (std::string(c.name) == "one step of 10") f.line(79, 100, 50, 60);
    for (size_t p = 0; p < f.px.codes.size(); ++p) f.px.paint(p, 1, 2, 3);
    f.run();
    EXPECT_EQ(g_sky_row_colours.empty(), !c.smoothed) << c.name;
    const Rgb mid = f.row(SkyFrame::kOy + 80);
    if (c.smoothed)
      EXPECT_NEAR(mid[0], 100 + c.up / 2.0, 1.0) << c.name;
    else
      EXPECT_EQ(mid, (Rgb{1, 2, 3})) << c.name;
  }
}

TEST_F(SkySmooth, NotWithAPresetTheSettingOffOrTheScreenOutsideTheFrame) {
  for (int k = 0; k < 3; ++k) {
    SkyFrame f;
    for (int i = 0; i < 160; ++i) f.line(i, i, 0, 0);
    if (k == 0) f.s.sky_preset = 2;
    if (k == 1) settings_set_feature_flag(FeatureFlag::smooth_sky, false);
    if (k == 2) f.s.oy = 11;  // line 159 would be row 170
    f.run();
    EXPECT_TRUE(g_sky_row_colours.empty()) << k;
    EXPECT_EQ(f.row(SkyFrame::kOy + 50), (Rgb{0, 0, 0})) << k;
    settings_set_feature_flag(FeatureFlag::smooth_sky, true);
  }
}

// The smoothed middle of a zigzag with window half-width W differs by W.
std::vector<uint8_t> zigzag_rows(const char* w) {
  ScopedEnv width("ZAN_SKY_SMOOTH_W", w);
  env_reset_for_tests();
  SkyFrame f;
  for (int i = 0; i < 160; ++i) f.line(i, 100 + (i % 3 == 0 ? 9 : 0), 50 + (i % 5 == 0 ? 9 : 0), 60);
  f.run();
  return g_sky_row_colours;
}

TEST_F(SkySmooth, TheWindowWidthIsClampedAndTruncated) {
  EXPECT_EQ(zigzag_rows("0.5"), zigzag_rows("1"));
  EXPECT_EQ(zigzag_rows("100"), zigzag_rows("60"));
  EXPECT_EQ(zigzag_rows("7.9"), zigzag_rows("7"));
  EXPECT_NE(zigzag_rows("1"), zigzag_rows("2"));
  EXPECT_NE(zigzag_rows("7"), zigzag_rows("8"));
  EXPECT_EQ(zigzag_rows(nullptr), zigzag_rows("12"));
}

TEST_F(SkySmooth, MapEightyFourHoldsTheGreySkyAndFadesItOut) {
  // warmth -0.06 gives s = 0, 0.0325 gives s = 0.5, 0.2 gives s = 1.
  SkyFrame f;
  f.s.map_id = 84;
  const auto grey = [&] {
    for (int i = 0; i < 160; ++i) f.line(i, 30 + i, 30 + i, 30 + i);
  };
  const auto warm = [&] {
    for (int i = 0; i < 160; ++i) f.line(i, 90 + i, 30 + i, 10 + i);
  };
  grey();
  f.s.palette_warmth = -0.06f;
  f.run();
  EXPECT_TRUE(sky_hold_state().have);
  EXPECT_EQ(f.row(SkyFrame::kOy + 10), (Rgb{40, 40, 40}));
  warm();
  f.s.palette_warmth = 0.0325f;
  f.run();
  EXPECT_EQ(f.row(SkyFrame::kOy + 10), (Rgb{70, 40, 30}));  // half way
  f.s.palette_warmth = 0.2f;
  f.run();
  EXPECT_EQ(f.row(SkyFrame::kOy + 10), (Rgb{100, 40, 20}));
  // Another map drops the hold: back on map 84 the current sky shows.
  f.s.map_id = 83;
  f.run();
  EXPECT_FALSE(sky_hold_state().have);
  f.s.map_id = 84;
  f.s.palette_warmth = 0.0325f;
  f.run();
  EXPECT_EQ(f.row(SkyFrame::kOy + 10), (Rgb{100, 40, 20}));
}

TEST_F(SkySmooth, NoHoldWithTheSwitch) {
  ScopedEnv off("ZAN_NO_SKY_HOLD", "1");
  env_reset_for_tests();
  SkyFrame f;
  f.s.map_id = 84;
  for (int i = 0; i < 160; ++i) f.line(i, 30 + i, 30 + i, 30 + i);
  f.s.palette_warmth = -0.1f;
  f.run();
  EXPECT_FALSE(sky_hold_state().have);
}

}  // namespace
