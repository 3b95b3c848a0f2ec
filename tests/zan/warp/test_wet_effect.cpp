// The wet floor: the sky it measures (none, 64 and 65 samples), a dry-
// puddle map's plain darkening and sheen, slopes that never hold puddles,
// puddle reflections fading out by 60, greyed skies, the debug colours,
// water left alone, lifted wall cards over puddles, and the still camera's
// keep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/reflect.h"
#include "zan/warp/surface_scenes.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/wetness.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;
using ray_test::RayScene;

// ZAN_WET 3: the wettest row at full strength.
constexpr float kDarken = 0.22f, kSaturate = 0.22f, kReflect = 0.55f;

class WetEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
    g_wetness = Wetness{};
  }
  void TearDown() override { env_reset_for_tests(); }
  ScopedEnv wet_mode_{"ZAN_WET", "3"};
};

void wet(RayScene& r) {
  if (r.unlit.empty()) r.unlit = r.rgb;
  ScenePixels& s = r.record();
  g_effect_generation.fetch_add(1);
  wet_effect(s, r.rgb.data(), r.w, r.h, nullptr, r.unlit.data());
}

// A grey floor of top faces 16 wide and 200 tall whose depth codes fall by
// 100 a row upward: every ray climbs through it. No glints (brightness 0).
RayScene floor_frame(int32_t map = 3) {
  RayScene r(16, 200);
  r.y.assign(r.n, 0);
  for (int32_t row = 0; row < r.h; ++row)
    for (int32_t x = 0; x < r.w; ++x) r.xz[r.at(x, row)] = 100 * row;
  r.s.map_id = map;
  r.s.palette_dim = 0.0f;
  return r;
}

// Grey 60 wet: ((60 - 60) x 1.22 + 60) x 0.78.
constexpr float kWetGrey = 60.0f * (1.0f - kDarken);
// The sky measured on an all-top grey-60 frame: 60 x 1.35 as (0.95, 1, 1.07).
constexpr float kFloorSky[3] = {0.95f * 81.0f, 81.0f, 1.07f * 81.0f};

// The first puddle pixel of full depth at or below row 150.
bool deep_puddle(const RayScene& r, int32_t& x, int32_t& y) {
  const std::vector<uint8_t>& mask = wet_detail::mask();
  const std::vector<float>& weight = wet_detail::weight();
  for (int32_t row = 150; row < r.h; ++row)
    for (int32_t c = 0; c < r.w; ++c)
      if (mask[r.at(c, row)] && weight[r.at(c, row)] == 1.0f) {
        x = c, y = row;
        return true;
      }
  return false;
}

TEST_F(WetEffect, TheSkyItMeasures) {
  struct Case {
    const char* name;
    int sky_samples;
    bool black;
    float sky[3];
  } cases[] = {
      {"no samples at all", 0, true, {128.25f, 135.0f, 144.45f}},
      {"64 sky samples: the floor's brightness", 64, false, {0.95f * 67.5f, 67.5f, 1.07f * 67.5f}},
      {"65 sky samples: their mean", 65, false, {100.0f, 150.0f, 200.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r(30, 10);  // 100 sampled pixels
    for (size_t p = 0; p < r.n; ++p) {
      if (c.black) {
        r.surface[p] = 0;
        r.rgb[p * 3] = r.rgb[p * 3 + 1] = r.rgb[p * 3 + 2] = 7;
      } else {
        r.rgb[p * 3] = r.rgb[p * 3 + 1] = r.rgb[p * 3 + 2] = 50;
      }
    }
    for (int i = 0; i < c.sky_samples; ++i) {
      const size_t p = static_cast<size_t>(3 * i);
      r.surface[p] = 0;
      r.rgb[p * 3] = 100, r.rgb[p * 3 + 1] = 150, r.rgb[p * 3 + 2] = 200;
    }
    r.y.assign(r.n, 0);
    wet(r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g_wetness.sky[k], c.sky[k], 1e-3f) << k;
  }
}

TEST_F(WetEffect, WithoutPuddlesTheFloorStillDarkensAndShines) {
  ASSERT_TRUE(map_setting(MapSettingKey::no_puddles, 16u));
  // A frame with puddles first, so the mask has something to keep.
  RayScene first = floor_frame();
  wet(first);
  const std::vector<uint8_t> mask = wet_detail::mask();
  const size_t hits = g_wet_hits.size();
  const uint32_t frames = g_wet_keep.frames;
  RayScene r(12, 8);
  r.y.assign(r.n, 0);
  r.s.map_id = 16;
  r.s.palette_dim = 0.0f;
  r.water.assign(r.n, 0);
  r.water[r.at(3, 3)] = 1;  // open water: left to the water pass
  r.water[r.at(5, 3)] = 2;  // the water's edge: floor
  r.block(8, 2, 10, 4, 0, 90, 90, 90, false, true);
  const std::vector<uint8_t> atlas = r.atlas;
  wet(r);
  EXPECT_EQ(wet_detail::mask(), mask);
  EXPECT_EQ(g_wet_hits.size(), hits);
  EXPECT_EQ(g_wet_keep.frames, frames);
  EXPECT_EQ(r.atlas, atlas);
  // A flat top: half the darkening's share of sky over the wet colour.
  for (int k = 0; k < 3; ++k) {
    const long want = std::lround(0.5f * kDarken * kFloorSky[k] + (1.0f - 0.5f * kDarken) * kWetGrey);
    EXPECT_EQ(r.px(1, 1)[k], want) << k;
    EXPECT_EQ(r.px(5, 3)[k], want) << k;
  }
  EXPECT_EQ(r.px(3, 3)[0], 60);
}

TEST_F(WetEffect, WithoutPuddlesGlintsAndDropsStillShow) {
  RayScene r = surface_test::wet_floor();
  r.s.map_id = 16;
  // A tall wall across the frame for the drops to run down.
  for (int32_t row = 14; row < 32; ++row)
    for (int32_t x = 0; x < r.w; ++x) {
      r.wall(x, row, 120, 120, 120);
      r.y[r.at(x, row)] = 100 - 2 * row;
    }
  r.unlit = r.rgb;
  for (uint8_t& c : r.unlit) c = static_cast<uint8_t>(c / 2);
  const std::vector<uint8_t> source = r.rgb;
  wet(r);
  int glints = 0, drops = 0;
  for (int32_t row = 1; row + 1 < r.h; ++row)
    for (int32_t x = 0; x < r.w; ++x) {
      const size_t p = r.at(x, row);
      float d[3];
      const float a = (source[p * 3] + source[p * 3 + 1] + source[p * 3 + 2]) / 3.0f;
      for (int k = 0; k < 3; ++k) d[k] = ((source[p * 3 + k] - a) * (1.0f + kSaturate) + a) * (1.0f - kDarken);
      if (r.surface[p] == 2) {
        drops += r.px(x, row)[0] > std::lround(d[0]) + 1;
        continue;
      }
      const bool flat = r.surface[p] == 1 && (r.surface[p - r.w] != 1 || r.y[p - r.w] == r.y[p]) &&
                        (r.surface[p + r.w] != 1 || r.y[p + r.w] == r.y[p]);
      if (!flat) continue;
      bool brighter = true;
      for (int k = 0; k < 3; ++k)
        brighter = brighter &&
                   r.px(x, row)[k] > std::lround(0.5f * kDarken * g_wetness.sky[k] + (1.0f - 0.5f * kDarken) * d[k]) + 1;
      glints += brighter;
    }
  EXPECT_GT(glints, 0);
  EXPECT_GT(drops, 0);
}

TEST_F(WetEffect, ASlopeNeverHoldsAPuddle) {
  RayScene r = floor_frame();
  wet(r);
  // A puddle in one of the last two columns (no room for a rivulet), which
  // is then made a slope: the pixel above it stands 8 higher.
  int32_t x = -1, y = -1;
  for (int32_t row = 1; row < r.h && x < 0; ++row)
    for (int32_t c = r.w - 2; c < r.w; ++c)
      if (wet_detail::mask()[r.at(c, row)]) {
        x = c, y = row;
        break;
      }
  ASSERT_GE(x, 0) << "no puddle at the frame's right edge";
  RayScene s = floor_frame();
  s.y[s.at(x, y - 1)] = 8;
  wet(s);
  EXPECT_EQ(wet_detail::mask()[s.at(x, y)], 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(s.px(x, y)[k], std::lround(0.8f * kDarken * kFloorSky[k] + (1.0f - 0.8f * kDarken) * kWetGrey)) << k;
}

TEST_F(WetEffect, PuddlesReflectWhatStandsAboveThem) {
  RayScene probe = floor_frame();
  wet(probe);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(deep_puddle(probe, x, y));
  struct Case {
    const char* name;
    int32_t steps;  // to the wall; 0 none
    float k;
  } cases[] = {
      {"a wall 60 away reflects nothing", 120, 0.0f},
      {"one 50 away a sixth", 100, kReflect * (1.0f - 50.0f / 60.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = floor_frame();
    r.wall(x, y - c.steps, 250, 20, 20, 1000000);
    wet(r);
    const float q[3] = {250, 20, 20};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(x, y)[k], std::lround((1.0f - c.k) * kWetGrey + c.k * q[k])) << k;
  }
}

TEST_F(WetEffect, PuddleSkiesLoseTheirColour) {
  struct Case {
    const char* sat;
    bool grey;
  } cases[] = {{nullptr, false}, {"0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sat ? c.sat : "default");
    env_reset_for_tests();
    ScopedEnv sat("ZAN_PUDDLE_SKY_SAT", c.sat);
    RayScene r = floor_frame();
    wet(r);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(deep_puddle(r, x, y));
    // The ray leaves the picture: the measured sky, whose saturation (0.11)
    // is within the default limit.
    const float grey = 0.3f * kFloorSky[0] + 0.55f * kFloorSky[1] + 0.15f * kFloorSky[2];
    for (int k = 0; k < 3; ++k) {
      const float q = c.grey ? grey : kFloorSky[k];
      EXPECT_EQ(r.px(x, y)[k], std::lround((1.0f - kReflect) * kWetGrey + kReflect * q)) << k;
    }
  }
}

TEST_F(WetEffect, TheDebugColours) {
  ScopedEnv debug("ZAN_WET_DEBUG", "1");
  RayScene probe = floor_frame();
  wet(probe);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(deep_puddle(probe, x, y));
  struct Case {
    const char* name;
    bool figure, sky;
    uint8_t want[3];
  } cases[] = {
      {"nothing found: blue", false, false, {0, 0, 255}},
      {"a figure hit with the sky above it: white", true, true, {255, 255, 255}},
      {"a figure hit alone", true, false, {255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = floor_frame();
    // The ray from depth 100 y climbs 2 a step: a figure 10 rows up at its
    // depth is hit, and the sky above it is looked for.
    if (c.figure) r.block(x, y - 10, x + 1, y - 9, 100 * y - 20, 200, 200, 200);
    if (c.sky) r.sky(x, y - 20, 90, 90, 255);
    wet(r);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(x, y)[k], c.want[k]) << k;
  }
}

TEST_F(WetEffect, LiftedWallCardsTakeThePuddlesReflection) {
  RayScene probe = floor_frame();
  wet(probe);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(deep_puddle(probe, x, y));
  struct Case {
    const char* name;
    int32_t map, field, targets, evb;
    float share;
  } cases[] = {
      {"a puddle under the card", 3, -1, 0, 0, 1.0f},
      {"no puddles on the map", 16, -1, 0, 0, 0.0f},
      {"a field layer over it", 3, 2, 0, 0, 0.0f},
      {"a field layer blending BG1 at half", 3, 2, 2, 8, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = floor_frame(c.map);
    r.block(x, y, x + 1, y + 1, 0, 90, 90, 90, false, true);
    for (size_t p = 0; p < r.n; ++p) r.surface[p] = 1;  // the card stands on the floor
    r.s.field_bg = c.field;
    r.s.field_second_targets = c.targets;
    r.s.field_evb = c.evb;
    wet(r);
    const float k = kReflect * c.share;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(r.atlas[ch], std::lround((1.0f - k) * 90.0f + k * kFloorSky[ch])) << ch;
  }
}

// A still camera's next frame: a pixel takes its last colour back only when
// that colour read nothing but its own source colour, the layers and the
// frame's constants, and that source colour is the same again; the frame
// is the one made without the keep (nor the pixels' kept places), whatever
// changed.
TEST_F(WetEffect, AStillFrameTakesBackOnlyWhatCannotHaveChanged) {
  // Terraces with puddles, slopes and glints, and a wall for the drops.
  const auto scene = [](int map) {
    RayScene r = surface_test::wet_floor();
    r.s.map_id = map;
    for (int32_t row = 14; row < 24; ++row)
      for (int32_t x = 0; x < 20; ++x) {
        r.wall(x, row, 120, 100, 80);
        r.y[r.at(x, row)] = 100 - 2 * row;
      }
    r.unlit = r.rgb;
    for (uint8_t& c : r.unlit) c = static_cast<uint8_t>(c / 2);
    return r;
  };
  ASSERT_TRUE(map_setting(MapSettingKey::no_puddles, 16u));
  struct Case {
    const char* name;
    int map;
    uint32_t frames_on;  // serial step to the second frame
    void (*change)(RayScene&);
    bool keeps;  // some pixels are taken back
  } cases[] = {
      {"the next frame", 16, 1, nullptr, true},
      {"the next frame, with puddles", 3, 1, nullptr, true},
      // (A pixel the sky's measure skips: it samples every third one.)
      {"a source colour changed", 16, 1, [](RayScene& r) { r.paint(31, 5, 10, 200, 30); }, true},
      {"a height changed", 16, 1, [](RayScene& r) { r.y[r.at(30, 5)] += 1; }, false},
      {"the glints' next tick", 16, 20, nullptr, false},
      {"a top turned wall", 16, 1, [](RayScene& r) { r.wall(30, 30, 90, 80, 70, r.xz[r.at(30, 30)]); }, false},
      {"a sprite over a top", 16, 1, [](RayScene& r) { r.sprite[r.at(30, 30)] = 1; }, false},
      {"the view a column on", 16, 1, [](RayScene& r) { r.s.kx += 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_wetness = Wetness{};
    // The first frame twice: the numbers must hold a frame before a keep
    // is stored.
    RayScene first = scene(c.map);
    RayScene again = first;
    wet(again);
    wet(first);
    RayScene second = scene(c.map);
    second.s.serial += c.frames_on;
    if (c.change) c.change(second);
    RayScene fresh = second;
    const Wetness before = g_wetness;
    wet(second);
    const int64_t kept = wet_detail::kept_pixels();
    g_wetness = before;
    {
      ScopedEnv off("ZAN_WET_KEEP", "0");
      env_reset_for_tests();
      wet(fresh);
      EXPECT_EQ(wet_detail::kept_pixels(), 0);
    }
    env_reset_for_tests();
    EXPECT_EQ(second.rgb, fresh.rgb);
    EXPECT_NE(second.rgb, first.rgb);  // the drops ran on: not all of it could be kept
    if (c.keeps) {
      EXPECT_GT(kept, static_cast<int64_t>(second.n / 2));
    } else {
      EXPECT_EQ(kept, 0);
    }
  }
}

TEST_F(WetEffect, NothingWithoutAWetFloorOrAnUnlitPicture) {
  RayScene r = floor_frame();
  const std::vector<uint8_t> before = r.rgb;
  g_effect_generation.fetch_add(1);
  wet_effect(r.record(), r.rgb.data(), r.w, r.h, nullptr, nullptr);
  EXPECT_EQ(r.rgb, before);
  ScopedEnv dry("ZAN_WET", "0");
  env_reset_for_tests();
  wet(r);
  EXPECT_EQ(r.rgb, before);
}

}  // namespace
