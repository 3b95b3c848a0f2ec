// The light model on small dark-map fixtures: the darkness level with its
// range, window and backdrop rules, occlusion of standing sprites, the glow
// colour under lamp shadow, the window tints, the white cap, and the shared
// colour operations. Expected colours are worked out from the model's
// formulas by hand in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "support/scoped_env.h"
#include "zan/warp/light.h"
#include "zan/warp/light_fixture.h"
#include "zan/warp/round_half.h"

namespace {

using light_test::DarkMap;
using namespace zan;

void light(DarkMap& d, bool warp = true, const uint8_t* mask = nullptr) {
  apply_lighting(d.record(), d.codes(), mask, d.rgb(), d.n, warp);
}

int red(DarkMap& d, int x, int y) { return d.px(x, y)[0]; }

class LightModel : public ::testing::Test {
 protected:
  void SetUp() override { env_reset_for_tests(); }
  void TearDown() override { env_reset_for_tests(); }
};

TEST_F(LightModel, ADarkPixelWithoutLightTakesTheAmbientLevel) {
  // level = round(256 a); channel = (100 level + 128) >> 8.
  struct Case {
    float dark;
    int expected;
  } cases[] = {{0.5f, 50}, {0.25f, 25}, {0.8f, 80}, {1.0f, 100}};
  for (const Case& c : cases) {
    DarkMap d(8, 4, c.dark);
    light(d);
    EXPECT_EQ(red(d, 3, 2), c.expected) << c.dark;
    EXPECT_EQ(d.px(3, 2)[2], c.expected) << c.dark;
  }
}

TEST_F(LightModel, RangeCellsKeepPartOfTheDarknessOrAllTheLight) {
  DarkMap d(8, 4, 0.5f);
  DarkMap::layer(d.range, d.n)[d.at(1, 1)] = 1;
  d.range[d.at(2, 1)] = 2;
  DarkMap::layer(d.ao, d.n, 255);
  d.ao[d.at(2, 1)] = 128;  // a fully lit cell loses its occlusion
  d.ao[d.at(3, 1)] = 128;
  light(d);
  // Range 1: L = 1 - 0.5 x 0.4 = 0.8, level 205.
  EXPECT_EQ(red(d, 1, 1), (100 * 205 + 128) >> 8);
  EXPECT_EQ(red(d, 2, 1), 100);
  // Occlusion (128 x 100 + 127) / 255 = 50, then level 128.
  EXPECT_EQ(red(d, 3, 1), (50 * 128 + 128) >> 8);
  EXPECT_EQ(red(d, 4, 1), 50);
}

TEST_F(LightModel, BackdropTakesWindowGlowOnlyWhenAskedAndLiftsWithTheBackdropWhite) {
  for (bool on_backdrop : {false, true}) {
    env_test::ScopedEnv env("ZAN_GLOW_ON_BACKDROP", on_backdrop ? "1" : nullptr);
    env_reset_for_tests();
    DarkMap d(8, 4, 0.5f);
    d.b.codes[d.at(5, 2)] = 0x55;  // backdrop
    DarkMap::layer(d.window_lit, d.n)[d.at(5, 2)] = 255;
    d.window_lit[d.at(2, 2)] = 255;  // map ground always takes it
    light(d);
    EXPECT_EQ(red(d, 5, 2), on_backdrop ? 100 : 50);
    EXPECT_EQ(red(d, 2, 2), 100);
  }
  // backdrop_white 0.5: level 128 + ((256 - 128) x 128 >> 8) = 192.
  DarkMap d(8, 4, 0.5f);
  d.b.codes[d.at(5, 2)] = 0x55;
  d.record().backdrop_white = 0.5f;
  light(d);
  EXPECT_EQ(red(d, 5, 2), (100 * 192 + 128) >> 8);
  EXPECT_EQ(red(d, 4, 2), 50);
}

TEST_F(LightModel, SpritesStandingOnTheMapAreLitAsGroundOnlyInThePerspectiveFrame) {
  struct Case {
    uint8_t layers;
    bool warp;
    int expected;
  } cases[] = {{0x04, true, 50}, {0x14, true, 50}, {0x24, true, 100}, {0x04, false, 100}, {0x14, false, 100}};
  for (const Case& c : cases) {
    DarkMap d(8, 4, 1.0f);  // outdoors: occlusion alone
    d.b.sprite_box(3, 1, 4, 2, 0);
    d.b.paint(d.at(3, 1), 100, 100, 100);
    d.b.pixel_layers.assign(d.b.codes.begin(), d.b.codes.end());
    d.b.pixel_layers[d.at(3, 1)] = c.layers;
    d.b.under_rgb.assign(d.n * 3, 0);
    DarkMap::layer(d.ao, d.n, 128);
    light(d, c.warp);
    EXPECT_EQ(red(d, 3, 1), c.expected) << std::hex << int(c.layers) << " warp " << c.warp;
    EXPECT_EQ(red(d, 5, 1), 50);  // plain ground
  }
}

TEST_F(LightModel, LampShadowTakesTheGlowColourAway) {
  struct Case {
    int shadow;  // -1: no shadow layer
    uint8_t glow;
    bool tinted;
  } cases[] = {{-1, 200, true}, {0, 200, true}, {255, 200, false}, {254, 1, false}, {200, 200, true}};
  for (const Case& c : cases) {
    DarkMap d(8, 4, 1.0f);
    d.lamp(0, 3.0f, 1.0f, 2, 1, 5, 3, c.glow);
    if (c.shadow >= 0) DarkMap::layer(d.lamp_shadow, d.n, static_cast<uint8_t>(c.shadow));
    light(d);
    // Kind 0 tints toward red: red rises, blue falls.
    EXPECT_EQ(red(d, 3, 2) > 100, c.tinted) << c.shadow << " " << int(c.glow);
    EXPECT_EQ(d.px(3, 2)[2] < 100, c.tinted) << c.shadow;
    EXPECT_EQ(red(d, 6, 2), 100);
  }
}

TEST_F(LightModel, WindowTintsTakeTheMoonBranchOnlyWhenBlueExceedsRed) {
  struct Case {
    float colour[3];
    uint8_t expected[3];
  } cases[] = {
      // Moon: v 1, w 0.75, Y 100, Y' 175; C1 = (0.75 q + 1) 100;
      // (1.25 x 175 q - C1) x 0.7 + C1.
      {{0.4f, 0.4f, 0.8f}, {100, 100, 170}},
      // Warm, red equal to blue: (0.75 q + 1) x 100, truncated.
      {{0.6f, 0.5f, 0.6f}, {145, 137, 145}},
      {{1.0f, 0.9f, 0.7f}, {175, 167, 152}},
  };
  for (const Case& c : cases) {
    uint8_t px[3] = {100, 100, 100};
    window_light_tint(px, 255, 0, 1.0f, 1.0f, c.colour, false, false);
    EXPECT_EQ(px[0], c.expected[0]) << c.colour[2];
    EXPECT_EQ(px[1], c.expected[1]) << c.colour[2];
    EXPECT_EQ(px[2], c.expected[2]) << c.colour[2];
  }
  // Rays: + q x gain x min(rays x strength / 255, 1) x 150.
  const float white[3] = {1, 1, 1};
  uint8_t px[3] = {10, 10, 10};
  window_light_tint(px, 0, 51, 1.0f, 0.5f, white, false, false);
  EXPECT_EQ(px[0], 10 + 15);
}

TEST_F(LightModel, TheWhiteCapKeepsWindowLightOffNearWhiteGround) {
  DarkMap d(8, 4, 1.0f, 200, 200, 200);
  d.b.paint(d.at(5, 1), 110, 200, 200);  // darkest channel 110: no cap
  d.b.paint(d.at(6, 1), 140, 200, 200);  // w = 30 / 60
  DarkMap::layer(d.window_pool, d.n, 255);
  DarkMap::layer(d.window_rays, d.n, 0);
  zan::ScenePixels& s = d.record();
  s.godray_level = 1.0f;
  s.godray_colour[0] = s.godray_colour[1] = s.godray_colour[2] = 1.0f;
  s.window_white_cap = 1.08f;
  apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
  // 1.75 x 200 saturates; the cap brings it to 200 x 1.08 = 216.
  EXPECT_EQ(red(d, 2, 1), 216);
  EXPECT_EQ(d.px(5, 1)[1], 255);
  EXPECT_EQ(red(d, 5, 1), 192);  // 1.75 x 110
  // Green of (140, 200, 200): 255 -> round((216 - 255) x 0.5 + 255) = 236.
  EXPECT_EQ(d.px(6, 1)[1], 236);
  // Red: 1.75 x 140 = 245 over 140 x 1.08 = 151.2 -> round((151.2 - 245) x 0.5 + 245).
  EXPECT_EQ(red(d, 6, 1), 198);
}

TEST_F(LightModel, NoPassEnabledMeansNoPerPixelCall) {
  DarkMap d(8, 4, 1.0f);
  const std::vector<uint8_t> before = d.b.rgb;
  const uint64_t calls = lighting_detail::light_pixel_calls();
  light(d);
  EXPECT_EQ(lighting_detail::light_pixel_calls(), calls);
  EXPECT_EQ(d.b.rgb, before);
  // Evening alone is a pass.
  d.record().evening = 0.5f;
  apply_lighting(d.s, d.codes(), nullptr, d.rgb(), d.n, true);
  EXPECT_EQ(lighting_detail::light_pixel_calls(), calls + 1);
  EXPECT_NE(d.b.rgb, before);
}

TEST_F(LightModel, ABlueGlowWithoutItsFactorAddsNoTint) {
  const float saved = lighting_detail::glow_blue();
  for (float factor : {0.0f, 1.0f}) {
    lighting_detail::set_glow_blue(factor);
    DarkMap d(8, 4, 1.0f);
    d.lamp(0, 3.0f, 1.0f, 2, 1, 5, 3, 200, 1);
    light(d);
    const uint8_t* px = d.px(3, 2);
    if (factor > 0.0f) {
      EXPECT_GT(px[2], 100);
    } else {
      EXPECT_EQ(px[0], 100);
      EXPECT_EQ(px[1], 100);
      EXPECT_EQ(px[2], 100);
    }
  }
  lighting_detail::set_glow_blue(saved);
}

TEST_F(LightModel, TheGreenKindFollowsItsSaturation) {
  for (const char* sat : {"0", "1"}) {
    env_test::ScopedEnv env("ZAN_GREEN_SAT", sat);
    env_reset_for_tests();
    uint8_t px[3] = {100, 100, 100};
    DarkMap d(8, 4, 1.0f);
    d.lamp(0, 3.0f, 1.0f, 2, 1, 5, 3, 200, 5);
    glow_colour_mix(px, d.record(), 200, 0, 0.0f, -1);
    if (sat[0] == '0') {
      EXPECT_EQ(px[0], px[1]);  // a grey tint keeps a grey pixel grey
      EXPECT_EQ(px[1], px[2]);
    } else {
      EXPECT_GT(px[1], px[0]);
      EXPECT_GT(px[1], px[2]);
    }
  }
}

TEST_F(LightModel, LevelsAboveFullLightLightNoFurther) {
  // A dark pool brighter than 1 at its centre: the level is held at 256.
  struct Case {
    float pool_level;
    int expected;
  } cases[] = {{2.0f, 100}, {0.9f, (100 * 230 + 128) >> 8}};
  for (const Case& c : cases) {
    DarkMap d(8, 4, 0.5f);
    zan::ScenePixels& s = d.record();
    const float pool[7] = {c.pool_level, 0, 0, 10, 10, 0.5f, 0};
    std::memcpy(s.dark_pool, pool, sizeof pool);
    apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
    EXPECT_EQ(red(d, 0, 0), c.expected) << c.pool_level;
  }
}

TEST_F(LightModel, TheCoverBoxDarkensDeepInsideIt) {
  DarkMap d(8, 4, 0.5f);
  zan::ScenePixels& s = d.record();
  // Pixel (2, 1): depth 100 + 4 + 4 = 108, c = 2: world x 56, z 52.
  const float cover[7] = {0.2f, 50, 60, 40, 70, 100, 1};
  std::memcpy(s.dark_cover, cover, sizeof cover);
  EXPECT_FLOAT_EQ(ambient_level_at(s, d.at(2, 1)), 0.1f);
  // Within one unit of the far z edge the cover fades out: z 52 against 52.5.
  s.dark_cover[4] = 52.5f;
  const float e = 0.5f, fade = e * e * (3 - 2 * e);
  EXPECT_FLOAT_EQ(ambient_level_at(s, d.at(2, 1)), 0.5f * (1.0f - 0.8f * fade));
  // Outside the box, or above its top: the plain darkness.
  s.dark_cover[5] = 10;
  EXPECT_FLOAT_EQ(ambient_level_at(s, d.at(2, 1)), 0.5f);
}

TEST_F(LightModel, TheLampPaletteMovesLitGroundTowardItsColour) {
  std::vector<int32_t> palette(32768, -1);
  // (100, 100, 100) >> 3 = 12 each.
  palette[12 * 1024 + 12 * 32 + 12] = 0x00000000 | 200 << 0 | 50 << 8 | 20 << 16;
  uint8_t px[3] = {100, 100, 100};
  lamp_palette_recolour(palette.data(), 0.3f, px, 0.65f);  // b = 0.5
  EXPECT_EQ(px[0], 150);
  EXPECT_EQ(px[1], 75);
  EXPECT_EQ(px[2], 60);
  lamp_palette_recolour(palette.data(), 0.3f, px, 0.2f);  // below `from`: nothing
  EXPECT_EQ(px[0], 150);
  uint8_t other[3] = {10, 10, 10};  // no entry
  lamp_palette_recolour(palette.data(), 0.3f, other, 1.0f);
  EXPECT_EQ(other[0], 10);
}

// The frame's runs take sixteen and eight pixels at a time: over random
// mixes of every layer the occlusion-only pass reads (codes with takeover
// layers, pixel layers, sprites, standing sprites, the lit-as-map mask,
// range cells, occlusion), each pixel must follow the per-pixel rule, at
// widths that leave odd tails.
TEST_F(LightModel, OcclusionFollowsThePixelRuleOverEveryLayerMix) {
  const uint8_t kLayers[] = {0x00, 0x01, 0x04, 0x14, 0x24, 0x13, 0x32, 0x05};
  for (int takeover : {0, 5, 8, 15})
    for (int32_t w : {37, 64, 64 + 1000}) {
      const bool ranges = w < 1000;  // without range cells every block takes the vector form
      if (!ranges) w -= 1000;
      std::mt19937 rng(static_cast<uint32_t>(takeover * 100 + w + (ranges ? 0 : 1)));
      auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
      DarkMap d(w, 5, 1.0f);  // outdoors: occlusion alone
      DarkMap::layer(d.ao, d.n);
      DarkMap::layer(d.range, d.n);
      DarkMap::layer(d.lit_as_map, d.n);
      d.b.pixel_layers.assign(d.n, 0);
      d.b.under_sprites.assign(d.n, 0);
      d.b.under_rgb.assign(d.n * 3, 0);
      for (size_t i = 0; i < d.n; ++i) {
        d.b.codes[i] = static_cast<uint8_t>(rng());
        d.b.pixel_layers[i] = kLayers[pick(8)];
        d.b.sprite[i] = pick(3) == 0 ? 1 : 0;
        d.b.under_sprites[i] = pick(4) == 0 ? 1 : 0;
        d.lit_as_map[i] = pick(6) == 0 ? 1 : 0;
        d.ao[i] = pick(3) == 0 ? 255 : static_cast<uint8_t>(rng());
        d.range[i] = static_cast<uint8_t>(ranges && pick(8) == 0 ? 1 + pick(2) : 0);
        d.b.paint(i, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
      }
      const std::vector<uint8_t> before = d.b.rgb;
      g_frame_capture.layer_mask = takeover;
      light(d, true, d.lit_as_map.data());
      g_frame_capture.layer_mask = 0;
      for (size_t p = 0; p < d.n; ++p) {
        const uint8_t code = d.b.codes[p], pl = d.b.pixel_layers[p];
        int e = code & 15;
        if (e <= 3 && (takeover >> e & 1)) e = code >> 4;
        if (e <= 3 && (takeover >> e & 1)) e = pl & 15;
        const bool map = d.lit_as_map[p] || e == 0 || e == 1;
        const bool standing = (d.b.sprite[p] || d.b.under_sprites[p]) && (pl == 0x04 || pl == 0x14);
        const bool lit = (map && !d.b.sprite[p]) || standing;
        int o = d.ao[p];
        if (d.range[p] == 2) o = 255;
        if (d.range[p] == 1) o = static_cast<int>(zan::round_half_away(255.0f * (1.0f - (1.0f - o / 255.0f) * 0.4f)));
        for (int k = 0; k < 3; ++k) {
          const int c = before[p * 3 + k];
          const int want = lit && d.ao[p] != 255 ? (o * c + 127) / 255 : c;
          ASSERT_EQ(d.b.rgb[p * 3 + k], want) << "takeover " << takeover << " width " << w << " pixel " << p;
        }
      }
    }
}

// The leaned glow the pass keeps for its frame is the per-pixel answer at
// every pixel: lamps that lean and lamps that do not, glow near the edges.
TEST_F(LightModel, TheKeptLeanedGlowIsEveryPixelsOwn) {
  DarkMap d(53, 9, 1.0f);
  d.lamp(1, 10.0f, 4.0f, 0, 0, 20, 9, 200).lamp(2, 40.0f, 2.0f, 30, 1, 53, 8, 90).lamp(3, 5.0f, 8.0f, 21, 0, 29, 9, 30);
  d.lamp_lean_x[1] = 0.5f;
  d.lamp_lean_y[1] = -0.25f;
  d.lamp_lean_x[2] = -1.0f;
  std::mt19937 rng(7);
  for (size_t i = 0; i < d.n; ++i)
    if (rng() % 5 == 0) d.glow[i] = 0;
  d.glow[d.at(52, 8)] = 255;
  d.lamp_id[d.at(52, 8)] = 40;  // no lamp of the table
  light(d);
  ASSERT_EQ(g_leaned_glow.size(), d.n);
  int leaning = 0;
  for (size_t p = 0; p < d.n; ++p) {
    ASSERT_EQ(g_leaned_glow[p], leaned_glow_at(d.s, p)) << p;
    leaning += d.glow[p] != 0 && g_leaned_glow[p] != d.glow[p];
  }
  EXPECT_GT(leaning, 20);
}

// The glow colour of a run takes each lamp's kind, strength and gain once:
// every pixel must still get glow_colour_mix's colour, for every kind, gains
// above and below one, lamp shadow, and a second glow on some pixels.
TEST_F(LightModel, TheRunsGlowColourIsGlowColourMixAtEveryPixel) {
  DarkMap d(61, 7, 1.0f);  // outdoors: the glow colour with nothing before it
  for (int k = 0; k < 7; ++k) d.lamp(k + 1, 8.0f * k, 3.0f, 8 * k, 0, 8 * k + 8, 7, static_cast<uint8_t>(60 + 30 * k), k);
  d.lamp_gain[2] = 0.5f;
  d.lamp_gain[5] = 1.7f;
  d.lamp_lean_x[3] = 0.75f;
  d.s.glow_strength = 1.3f;
  DarkMap::layer(d.lamp_shadow, d.n);
  DarkMap::layer(d.lamp_share, d.n);
  DarkMap::layer(d.lamp_pair, d.n);
  std::mt19937 rng(11);
  for (size_t i = 0; i < d.n; ++i) {
    d.b.paint(i, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    d.lamp_shadow[i] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
    if (rng() % 6 == 0) {
      d.lamp_share[i] = static_cast<uint8_t>(rng());
      d.lamp_pair[i] = static_cast<uint8_t>(rng() % 7);
    }
  }
  const std::vector<uint8_t> before = d.b.rgb;
  light(d);
  for (size_t p = 0; p < d.n; ++p) {
    uint8_t want[3] = {before[p * 3], before[p * 3 + 1], before[p * 3 + 2]};
    const int g = leaned_glow_at(d.s, p);
    const int k = (255 - d.lamp_shadow[p]) * g;
    if (g != 0 && k > 254) glow_colour_mix(want, d.s, k / 255, d.lamp_id[p], 0.0f, static_cast<int64_t>(p));
    for (int c = 0; c < 3; ++c) ASSERT_EQ(d.b.rgb[p * 3 + c], want[c]) << "pixel " << p << " channel " << c;
  }
}

// The window pass tints ground pixels with the channels in one vector: every
// pixel must get window_light_tint's colour, for warm and moon colours, pool
// and rays alone and together, strengths past full.
TEST_F(LightModel, TheWindowPassIsWindowLightTintAtEveryPixel) {
  const float colours[][3] = {{1.0f, 0.8f, 0.5f}, {0.5f, 0.7f, 1.0f}, {0.9f, 0.9f, 0.9f}};
  for (const auto& colour : colours)
    for (float strength : {0.6f, 1.0f, 2.5f}) {
      DarkMap d(45, 6, 1.0f);  // outdoors: the window light with nothing before it
      DarkMap::layer(d.window_pool, d.n);
      DarkMap::layer(d.window_rays, d.n);
      std::mt19937 rng(static_cast<uint32_t>(strength * 10.0f + colour[2] * 100.0f));
      for (size_t i = 0; i < d.n; ++i) {
        d.b.paint(i, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        d.window_pool[i] = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
        d.window_rays[i] = rng() % 2 == 0 ? 0 : static_cast<uint8_t>(rng());
      }
      d.record();
      d.s.godray_level = strength;
      d.s.palette_dim = 0.8f;
      d.s.window_white_cap = 0.0f;
      std::memcpy(d.s.godray_colour, colour, sizeof colour);
      const std::vector<uint8_t> before = d.b.rgb;
      apply_lighting(d.s, d.codes(), nullptr, d.rgb(), d.n, true);
      for (size_t p = 0; p < d.n; ++p) {
        uint8_t want[3] = {before[p * 3], before[p * 3 + 1], before[p * 3 + 2]};
        if (d.window_pool[p] || d.window_rays[p])
          window_light_tint(want, d.window_pool[p], d.window_rays[p], strength, 0.8f, colour, false, false);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(d.b.rgb[p * 3 + c], want[c]) << "pixel " << p << " channel " << c;
      }
    }
}

}  // namespace
