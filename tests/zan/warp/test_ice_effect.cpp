// The ice pass: the polished floor's plain mirror, reflections fading out
// by 60, the sky rows (and their grey without any backdrop), sparkles only
// with their strength, the mirror images of falling flakes, and lifted
// walls on ice in the atlas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;
using ray_test::RayScene;

class IceEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
  }
  void TearDown() override { env_reset_for_tests(); }
};

// An 8 x 140 frame: land above row 60, ice of grey 60 below it.
RayScene rink() {
  RayScene r(8, 140);
  r.ice.assign(r.n, 0);
  for (int32_t row = 60; row < r.h; ++row)
    for (int32_t x = 0; x < r.w; ++x) {
      r.ice[r.at(x, row)] = 1;
      r.xz[r.at(x, row)] = 0;
    }
  return r;
}

void ice(RayScene& r, const WarpCam* cam = nullptr) {
  g_effect_generation.fetch_add(1);
  ice_effect(r.record(), r.rgb.data(), r.w, r.h, cam);
}

TEST_F(IceEffect, APolishedFloorOnlyMirrorsAtTwiceTheStrength) {
  ASSERT_TRUE(map_setting(MapSettingKey::polished_floor, 91u));
  struct Case {
    const char* name;
    int32_t row;       // of the ice pixel in column 4
    int32_t wall_row;  // -1 none
    float l;
  } cases[] = {
      {"nothing above: the ice as it was", 130, -1, 0.0f},
      {"a wall at dist 9.5", 78, 59, 2.0f * 0.35f * (1.0f - 9.5f / 60.0f)},
      {"a wall at dist 60 adds nothing", 130, 10, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = rink();
    r.s.map_id = 91;
    r.s.serial = 777;
    // On a polished floor only what stands at the ray's own depth stops
    // it (the ray from depth 0 is at -2 a step).
    if (c.wall_row >= 0)
      for (int32_t x = 0; x < r.w; ++x) r.wall(x, c.wall_row, 200, 100, 50, -2 * (c.row - c.wall_row));
    ice(r);
    const float wall[3] = {200 * 0.85f, 100 * 0.95f, 50 * 1.05f};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(4, c.row)[k], std::lround(wall[k] * c.l + 60.0f * (1.0f - c.l))) << k;
    // Every other ice pixel without a reflection keeps its colour: no
    // tint, glint, sparkle or sky.
    if (c.wall_row < 0) {
      for (size_t i = 0; i < r.rgb.size(); ++i) ASSERT_EQ(r.rgb[i], 60) << i;
    }
  }
  // The same ice elsewhere is tinted.
  RayScene plain = rink();
  ice(plain);
  EXPECT_NE(plain.px(4, 130)[2], 60);
}

TEST_F(IceEffect, TheSkyOfTheRowWhereTheRayStopped) {
  ScopedEnv only_sky("ZAN_ICE", "0,1,0");  // no tint, glint or sparkle
  struct Case {
    const char* name;
    bool backdrop;
    float sky[3];
  } cases[] = {
      {"no backdrop pixel: grey 40", false, {40, 40, 40}},
      {"the first backdrop row, taken upward", true, {50, 100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayScene r = rink();
    // Backdrop in column 0 only: the ray from column 4 leaves at the top
    // without meeting it, its last row is 0.
    if (c.backdrop) r.sky(0, 30, 50, 100, 200);
    ice(r);
    float y[3] = {c.sky[0], c.sky[1], c.sky[2]};
    desaturate_sky(y);
    const float o = (60.0f - 150.0f) * 0.35f * 0.6f;
    const float tint[3] = {0.88f, 1.0f, 1.18f};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.px(4, 100)[k], std::lround(1.1f * y[k] * tint[k] + o)) << k;
  }
}

TEST_F(IceEffect, SparklesOnlyWithTheirStrength) {
  ScopedEnv no_sky("ZAN_ICE_SKY", "0");
  int changed[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    env_reset_for_tests();
    ScopedEnv p("ZAN_ICE", i == 0 ? "0,0,0" : "0,0,1");
    RayScene r(64, 64);
    r.ice.assign(r.n, 1);
    for (int32_t row = 0; row < r.h; ++row)
      for (int32_t x = 0; x < r.w; ++x) r.xz[r.at(x, row)] = 4 * row + 2 * x;
    r.s.serial = 100;
    const std::vector<uint8_t> before = r.rgb;
    ice(r);
    for (size_t q = 0; q < r.n; ++q) changed[i] += r.rgb[q * 3] != before[q * 3];
  }
  EXPECT_EQ(changed[0], 0);
  // About one two-pixel cell in 180 twinkles: a few dozen pixels of 4096.
  EXPECT_GT(changed[1], 4);
  EXPECT_LT(changed[1], 120);
}

TEST_F(IceEffect, FallingFlakesMirrorByTheirHeightAboveTheIce) {
  // Three one-pixel flakes over base row 75: at the base row itself, 30
  // rows above it (over land, mirrored to row 105) and 60 rows above.
  struct Flake {
    int32_t x, y;
    float a;
  } flakes[] = {{2, 75, 0.6f}, {3, 45, 0.3f}, {5, 15, 0.0f}};
  std::vector<uint8_t> plain, mirrored;
  for (bool off : {true, false}) {
    env_reset_for_tests();
    ScopedEnv no_flakes("ZAN_ICE_NO_FLAKES", off ? "1" : nullptr);
    RayScene r = rink();
    r.flake.assign(r.n, 0);
    std::vector<IceStreak> list;
    for (const Flake& f : flakes) {
      r.flake[r.at(f.x, f.y)] = 1;
      r.paint(f.x, f.y, 250, 10, 10);
      list.push_back({f.x - 2, f.y - 3, 75});
    }
    r.record();
    r.s.ice_streaks = list.data();
    r.s.ice_streak_count = static_cast<int32_t>(list.size());
    g_effect_generation.fetch_add(1);
    ice_effect(r.s, r.rgb.data(), r.w, r.h, nullptr);
    (off ? plain : mirrored) = r.rgb;
  }
  const int32_t w = 8;
  for (const Flake& f : flakes) {
    SCOPED_TRACE(f.y);
    const size_t q = (static_cast<size_t>(2 * 75 - f.y) * w + f.x) * 3;
    const float flake[3] = {250, 10, 10};
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(mirrored[q + k], std::lround(flake[k] * f.a + plain[q + k] * (1.0f - f.a))) << k;
  }
  int differ = 0;
  for (size_t i = 0; i < plain.size(); ++i) differ += plain[i] != mirrored[i];
  EXPECT_LE(differ, 6);  // only the two mirror pixels
}

TEST_F(IceEffect, LiftedWallsOnIceTakeTheLookInTheAtlas) {
  RayScene r = rink();
  r.block(2, 90, 6, 94, 0, 120, 120, 120, false, true);
  r.block(2, 100, 6, 104, 0, 120, 120, 120, false, false);  // not a wall
  std::vector<uint8_t> top(r.n, 0);
  for (int32_t row = 90; row < 104; ++row)
    for (int32_t x = 2; x < 5; ++x) top[r.at(x, row)] = 1;  // column 5 stays plain
  r.record();
  r.s.ice_top_mask = top.data();
  const WarpCam cam{0, 0, 0, 400, 0.5f, 1, 0, 0, 4};
  g_effect_generation.fetch_add(1);
  ice_effect(r.s, r.rgb.data(), r.w, r.h, &cam);
  auto atlas = [&](int32_t slot, int32_t c, int32_t row) { return r.atlas[(static_cast<size_t>(row) * 128 + slot * 32 + c) * 3 + 2]; };
  EXPECT_NE(atlas(0, 1, 1), 120);  // a wall pixel over the ice
  EXPECT_EQ(atlas(0, 3, 1), 120);  // the wall's column without lifted ice
  EXPECT_EQ(atlas(1, 1, 1), 120);  // not a wall
}

}  // namespace
