// The water pass and the sea foam glow: a frame without water, the plain
// darkened sample, reflections of hits with their distance fade and the
// bright-sample quarter, the sky at any depth (and its fade switch), the
// sky row colours, edge foam by distance and the no-foam map, the column
// mirror, and the foam points of the built-in sea.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/lift/sea_foam.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_stages.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;
using ray_test::RayScene;

constexpr float kTint[3] = {0.72f, 0.86f, 0.98f};

class WaterEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
    g_sky_row_colours.clear();
  }
  void TearDown() override { env_reset_for_tests(); }
};

// An 8 x 100 frame: land above row 60, open water (colour `w`) below it.
RayScene lake(uint8_t w0 = 40, uint8_t w1 = 80, uint8_t w2 = 120) {
  RayScene r(8, 100);
  r.water.assign(r.n, 0);
  for (int32_t row = 60; row < r.h; ++row)
    for (int32_t x = 0; x < r.w; ++x) {
      r.water[r.at(x, row)] = 1;
      r.xz[r.at(x, row)] = 0;
      r.paint(x, row, w0, w1, w2);
    }
  return r;
}

void wall_row(RayScene& r, int32_t row, uint8_t a, uint8_t b, uint8_t c) {
  for (int32_t x = 0; x < r.w; ++x) r.wall(x, row, a, b, c);
}

// One lighting stage's water pass: the stage steps the effects generation
// first, which the band table keys on.
void water(ScenePixels& s, RayScene& r) {
  g_effect_generation.fetch_add(1);
  water_effect(s, r.rgb.data(), r.w, r.h, nullptr, nullptr);
}

int expect_mix(const float src[3], const float base[3], float v, int k) {
  return static_cast<int>(std::lround(src[k] * kTint[k] * v + base[k] * (1.0f - v)));
}

TEST_F(WaterEffect, AFrameWithoutWaterIsLeftAlone) {
  RayScene r = lake();
  r.water.clear();
  const std::vector<uint8_t> before = r.rgb;
  const size_t hits = g_water_hits.size();
  const uint32_t frames = g_water_keep.frames;
  water(r.record(), r);
  EXPECT_EQ(r.rgb, before);
  EXPECT_EQ(g_water_hits.size(), hits);
  EXPECT_EQ(g_water_keep.frames, frames);
}

TEST_F(WaterEffect, ReflectionsOfWhatStandsAbove) {
  // The pixel (4, 70) reflects a wall row v steps up, at dist v / 2.
  struct Case {
    const char* name;
    int32_t wall_row;  // -1 none
    uint8_t water;     // grey level of the water
    float strength;    // expected reflection strength
  } cases[] = {
      {"nothing above: 0.82 of the sample", -1, 60, 0.0f},
      {"a wall at dist 9", 52, 60, 0.4f * (1.0f - 9.0f / 30.0f)},
      {"a bright sample takes a quarter", 52, 250, 0.25f * 0.4f * (1.0f - 9.0f / 30.0f)},
      {"a wall at dist 30 adds nothing", 10, 60, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = lake(c.water, c.water, c.water);
    if (c.wall_row >= 0) wall_row(r, c.wall_row, 200, 100, 50);
    water(r.record(), r);
    const float base[3] = {0.82f * c.water, 0.82f * c.water, 0.82f * c.water};
    const float wall[3] = {200, 100, 50};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(4, 70)[k], expect_mix(wall, base, c.strength, k)) << k;
  }
}

TEST_F(WaterEffect, TheSkyReflectsAtAQuarterWhateverTheDepth) {
  for (bool fade : {false, true}) {
    SCOPED_TRACE(fade ? "sky fade" : "plain");
    env_reset_for_tests();
    ScopedEnv sky_fade("ZAN_WATER_SKY_FADE", fade ? "1" : nullptr);
    RayScene r = lake();
    for (int32_t x = 0; x < r.w; ++x) r.sky(x, 20, 100, 110, 120);  // saturation below 0.4: not desaturated
    water(r.record(), r);
    const float base[3] = {0.82f * 40, 0.82f * 80, 0.82f * 120};
    const float sky[3] = {100, 110, 120};
    for (int32_t row : {61, 95}) {
      const float depth = static_cast<float>(row - 60);
      const float v = fade ? 0.4f * std::max(0.0f, 1.0f - depth / 30.0f) : 0.25f;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(4, row)[k], expect_mix(sky, base, v, k)) << row << " " << k;
    }
  }
}

TEST_F(WaterEffect, WithRowColoursTheSkyOfTheMirroredRowIsTaken) {
  std::vector<uint8_t> rows(100 * 3, 0);
  rows[29 * 3] = 90, rows[29 * 3 + 1] = 100, rows[29 * 3 + 2] = 110;  // row 99 - 70
  for (bool sky_list : {false, true}) {
    SCOPED_TRACE(sky_list ? "from the sky pass" : "from the backdrop");
    RayScene w = lake();
    ScenePixels& s = w.record();
    s.row_backdrop = rows.data();
    if (sky_list) {
      g_sky_row_colours.assign(rows.size(), 0);
      g_sky_row_colours[29 * 3] = 30, g_sky_row_colours[29 * 3 + 1] = 40, g_sky_row_colours[29 * 3 + 2] = 50;
    }
    water(s, w);
    float sky[3] = {90, 100, 110};
    if (sky_list) sky[0] = 30, sky[1] = 40, sky[2] = 50;
    desaturate_sky(sky);
    const float base[3] = {0.82f * 40, 0.82f * 80, 0.82f * 120};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.px(4, 70)[k], expect_mix(sky, base, 0.25f, k)) << k;
    g_sky_row_colours.clear();
  }
}

TEST_F(WaterEffect, FoamGrowsAlongTheEdge) {
  ASSERT_TRUE(map_setting(MapSettingKey::no_foam, 16u));
  // Column 0 is the water's edge (water 2); depth codes 22 - x put the foam
  // wave near its crest at serial 0.
  struct Case {
    int32_t x;
    float weight;
  } cases[] = {{1, 1.0f}, {2, 0.5f}, {3, 0.2f}, {5, 0.0f}};
  for (int32_t map : {3, 16}) {
    SCOPED_TRACE(map);
    RayScene r = lake();
    for (int32_t row = 60; row < r.h; ++row) {
      r.water[r.at(0, row)] = 2;
      for (int32_t x = 0; x < r.w; ++x) r.xz[r.at(x, row)] = 22 - x;
    }
    r.s.map_id = map;
    water(r.record(), r);
    for (const Case& c : cases) {
      const float u = (22.0f - c.x + 2.0f * c.x) / 2.0f, v = (22.0f - c.x - 2.0f * c.x) / 2.0f;
      const int32_t q = static_cast<int32_t>(std::floor(256.0f * ((u + v) / 90.0f + (u - v) / 140.0f)));
      const float f = map == 16 ? 0.0f
                                : std::clamp((0.5f * effect_sine(q) + 0.5f) * 1.4f - 0.3f, 0.0f, 1.0f) * 0.45f * c.weight;
      if (map == 3 && c.weight > 0) {
        EXPECT_GT(f, 0.05f);  // the case shows foam
      }
      const float foam[3] = {215, 232, 235}, base[3] = {0.82f * 40, 0.82f * 80, 0.82f * 120};
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.px(c.x, 80)[k], std::lround(foam[k] * f + base[k] * (1.0f - f))) << c.x << " " << k;
    }
  }
}

TEST_F(WaterEffect, TheColumnMirror) {
  ScopedEnv mirror("ZAN_WATER_COLUMN_MIRROR", "1");
  for (bool sprite : {false, true}) {
    SCOPED_TRACE(sprite ? "mirror pixel a sprite" : "land");
    RayScene r = lake();
    for (int32_t row = 0; row < 60; ++row)
      for (int32_t x = 0; x < r.w; ++x) {
        r.paint(x, row, 150, 150, 30);
        r.sprite[r.at(x, row)] = sprite ? 1 : 0;
      }
    water(r.record(), r);
    // (4, 62) is 2 deep; it mirrors row 56.
    const float v = sprite ? 0.0f : 0.4f * (1.0f - 2.0f / 30.0f);
    const float land[3] = {150, 150, 30}, base[3] = {0.82f * 40, 0.82f * 80, 0.82f * 120};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(4, 62)[k], expect_mix(land, base, v, k)) << k;
  }
}

TEST_F(WaterEffect, RangePixelsAreLeftUnlessAsked) {
  for (bool effects : {false, true}) {
    env_reset_for_tests();
    ScopedEnv on("ZAN_RANGE_EFFECTS", effects ? "1" : nullptr);
    RayScene r = lake();
    r.range.assign(r.n, 0);
    r.range[r.at(4, 70)] = 1;
    water(r.record(), r);
    EXPECT_EQ(r.px(4, 70)[0], effects ? std::lround(0.82f * 40) : 40);
  }
}

struct FoamFrame {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(16 * 3, 100);
  std::vector<uint8_t> ao = std::vector<uint8_t>(16, 255);
  std::vector<SeaFoamPixel> points;
  ScenePixels s{};
  FoamFrame() {
    set_scene_pixels_defaults(s);
    s.foam_aspect = 1.333f;
    s.serial = 1234;
  }
  void run(bool with_ao) {
    s.foam_list = points.data();
    s.foam_count = static_cast<int32_t>(points.size());
    s.ao = with_ao ? ao.data() : nullptr;
    sea_foam_glow(s, rgb.data(), 16);
  }
};

TEST_F(WaterEffect, FoamPointsGlow) {
  FoamFrame f;
  f.points.push_back({2, 10, 20, 255, 0});   // full foam: its colour outright
  f.points.push_back({3, 10, 20, 0, 0});     // nothing to show
  f.points.push_back({16, 10, 20, 255, 0});  // beyond the picture
  f.points.push_back({5, 10, 20, 255, 0});
  f.ao[5] = 0;  // in the dark: 0.62 of the foam colour
  f.run(false);
  EXPECT_EQ(f.rgb[2 * 3], 232);
  EXPECT_EQ(f.rgb[2 * 3 + 1], 248);
  EXPECT_EQ(f.rgb[2 * 3 + 2], 255);
  EXPECT_EQ(f.rgb[3 * 3], 100);
  FoamFrame g;
  g.points = f.points;
  g.ao[5] = 0;
  g.run(true);
  EXPECT_EQ(g.rgb[5 * 3], 144);
  EXPECT_EQ(g.rgb[5 * 3 + 1], 154);
  EXPECT_EQ(g.rgb[5 * 3 + 2], 158);
  for (size_t i = 0; i < g.rgb.size(); ++i)
    if (i / 3 != 2 && i / 3 != 5) {
      EXPECT_EQ(g.rgb[i], 100) << i;
    }
}

}  // namespace
