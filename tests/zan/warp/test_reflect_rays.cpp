// Reflection rays: where a ray stops (top row, sky, reach, the reach switch,
// figures with and without the unit switch and the polished floor), the
// camera's column drift, the sky above a hit figure, the keep of a still
// and of a panning view, and the jumps that must change no result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene/row_pool.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;
using ray_test::RayScene;

class ReflectRays : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
  }
  void TearDown() override { env_reset_for_tests(); }
};

// A column 4 wide and 210 tall whose pixel (1, 200) starts the ray.
RayScene tall_column() {
  RayScene r(4, 210);
  r.xz[r.at(1, 200)] = 0;
  return r;
}

TEST_F(ReflectRays, ATopRowPixelHasNoStep) {
  RayScene r(4, 4);
  r.xz[r.at(2, 0)] = 0;
  const RayHit h = reflect_ray_runs(r.record(), r.rgb.data(), r.mask.data(), r.w, 2, 0, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(h.hit, nullptr);
  EXPECT_EQ(h.sky, nullptr);
  EXPECT_EQ(h.dist, 0.0f);
  EXPECT_EQ(h.row, 0);
}

TEST_F(ReflectRays, SkyPastTheReachAndHitsPastIt) {
  struct Case {
    const char* name;
    int32_t wall_step;  // 0: none
    bool reach_ends;
    bool sky, hit;
    float dist;
    int32_t row;
  } cases[] = {
      {"sky at step 150 is still found", 0, false, true, false, 0.0f, 50},
      {"the reach switch ends the ray at 120", 0, true, false, false, 0.0f, 80},
      {"a hit at step 121 counts as none", 121, false, false, false, 0.0f, 79},
      {"a hit at step 120 is kept", 120, false, false, true, 60.0f, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_reset_for_tests();
    ScopedEnv ends("ZAN_REFLECT_REACH_ENDS", c.reach_ends ? "1" : nullptr);
    RayScene r = tall_column();
    r.sky(1, 50, 10, 20, 200);
    if (c.wall_step) r.wall(1, 200 - c.wall_step, 200, 100, 50);
    const RayHit h =
        reflect_ray_runs(r.record(), r.rgb.data(), r.mask.data(), r.w, 1, 200, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(h.sky != nullptr, c.sky);
    if (c.sky) {
      EXPECT_EQ(h.sky, r.px(1, 50));
    }
    EXPECT_EQ(h.hit != nullptr, c.hit);
    if (c.hit) {
      EXPECT_EQ(h.hit, r.px(1, 200 - c.wall_step));
    }
    EXPECT_EQ(h.dist, c.dist);
    EXPECT_EQ(h.row, c.row);
  }
}

TEST_F(ReflectRays, FiguresNearerThanTheRayArePassedUnlessTheUnitSwitchSaysOtherwise) {
  ASSERT_TRUE(map_setting(MapSettingKey::polished_floor, 91u));
  // The ray from depth 0 meets the figure at step 10, where its depth J is
  // -20 and the step length 2: a base depth of 40 lies more than h + 2 nearer.
  struct Case {
    const char* name;
    int32_t depth;
    bool unit_in_front;
    int32_t map;
    bool hit;
  } cases[] = {
      {"a near figure is passed", 40, false, 3, false},
      {"the unit switch stops the ray at it", 40, true, 3, true},
      {"on a polished floor it is passed again", 40, true, 91, false},
      {"a figure at the ray's depth is hit", -20, false, 3, true},
      {"a figure behind the ray is passed", -30, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_reset_for_tests();
    ScopedEnv unit("ZAN_ICE_UNIT_IN_FRONT", c.unit_in_front ? "1" : nullptr);
    RayScene r(8, 40);
    r.xz[r.at(3, 30)] = 0;
    r.block(2, 18, 5, 21, c.depth, 250, 10, 10);  // rows 18..20: step 10 is row 20
    r.s.map_id = c.map;
    const RayHit h = reflect_ray_runs(r.record(), r.rgb.data(), r.mask.data(), r.w, 3, 30, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(h.hit != nullptr, c.hit);
    if (c.hit) {
      EXPECT_EQ(h.hit[0], 250);  // the atlas colour
      EXPECT_EQ(h.dist, 5.0f);
    }
  }
}

TEST_F(ReflectRays, AHitFigureStillLooksForTheSkyAboveIt) {
  for (bool sky_at_hit : {false, true}) {
    SCOPED_TRACE(sky_at_hit);
    env_reset_for_tests();
    ScopedEnv sw("ZAN_ICE_SKY_AT_HIT", sky_at_hit ? "1" : nullptr);
    RayScene r(8, 40);
    r.xz[r.at(3, 30)] = 0;
    r.block(2, 18, 5, 21, -20, 250, 10, 10);
    r.sky(3, 12, 30, 60, 220);
    const RayHit h = reflect_ray_runs(r.record(), r.rgb.data(), r.mask.data(), r.w, 3, 30, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(h.hit, nullptr);
    EXPECT_EQ(h.sky, sky_at_hit ? nullptr : r.px(3, 12));
    EXPECT_EQ(h.row, sky_at_hit ? 20 : 12);
  }
}

TEST_F(ReflectRays, ACameraDriftsTheColumnAwayFromItsCentre) {
  // No height layer: step 2, reach 120. From depth 0 with K 100 and dref 0
  // the drift is (x - cxp) x 2 / 100 a step: 0.4 for a pixel 20 right of the
  // centre, so step 10 samples 4 columns further right.
  RayScene r(40, 40);
  r.xz[r.at(30, 30)] = 0;
  r.wall(34, 20, 200, 100, 50);
  r.wall(30, 20, 10, 200, 10);
  const WarpCam cam{0, 0, 0, 100, 1, 1, 0, 0, 10};
  const RayHit h = reflect_ray_runs(r.record(), r.rgb.data(), r.mask.data(), r.w, 30, 30, &cam, 0, nullptr, nullptr);
  ASSERT_NE(h.hit, nullptr);
  EXPECT_EQ(h.hit, r.px(34, 20));
  // Without the camera, or with the fixed view, the ray keeps its column.
  const RayHit plain = reflect_ray_runs(r.s, r.rgb.data(), r.mask.data(), r.w, 30, 30, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(plain.hit, r.px(30, 20));
  ScopedEnv fixed("ZAN_ICE_FIXED_VIEW", "1");
  env_reset_for_tests();
  EXPECT_EQ(reflect_ray_runs(r.s, r.rgb.data(), r.mask.data(), r.w, 30, 30, &cam, 0, nullptr, nullptr).hit,
            r.px(30, 20));
  // A shift moves every sampled column.
  env_reset_for_tests();
  EXPECT_EQ(reflect_ray_runs(r.s, r.rgb.data(), r.mask.data(), r.w, 30, 30, nullptr, 4, nullptr, nullptr).hit,
            r.px(34, 20));
}

// A water frame for the jumps and the keep: a pond of mask-1 pixels in the
// lower half, a far floor above with walls and sky here and there, and a
// height layer so that a camera sets the step length.
RayScene pond() {
  RayScene r(64, 72);
  r.y.assign(r.n, 0);
  for (int32_t row = 0; row < r.h; ++row)
    for (int32_t x = 0; x < r.w; ++x) {
      const size_t p = r.at(x, row);
      r.xz[p] = row * 6 - 300 + x;  // depth grows down the frame
      r.paint(x, row, static_cast<uint8_t>(x * 4), static_cast<uint8_t>(row * 3), 90);
      if (row >= 36) r.mask[p] = 1;
    }
  // A low ridge: just in front of the rays from the pond's top rows, which
  // hit it, while rays from deeper rows pass over it.
  for (int32_t row = 20; row < 28; ++row)
    for (int32_t x = 40; x < 51; ++x) r.xz[r.at(x, row)] += 60;
  for (int32_t x = 0; x < r.w; x += 5) r.wall(x, 8 + x % 13, 220, 200, static_cast<uint8_t>(x), 400);
  for (int32_t x = 56; x < 61; ++x) r.wall(x, 35, 30, 200, 30, 400);  // a bank right above the water
  for (int32_t x = 3; x < r.w; x += 7) r.sky(x, 2, 40, 80, 230);
  r.block(20, 10, 26, 16, 100, 250, 250, 0);
  return r;
}

std::vector<int16_t> run_table(const RayScene& r) {
  std::vector<int16_t> runs(r.n, 0);
  for (int32_t x = 0; x < r.w; ++x) {
    int32_t start = -1;
    for (int32_t row = 0; row < r.h; ++row) {
      if (r.mask[r.at(x, row)] == 1) {
        if (start < 0) start = row;
        runs[r.at(x, row)] = static_cast<int16_t>(start);
      } else {
        start = -1;
      }
    }
  }
  return runs;
}

struct Frame {
  const char* name;
  WarpCam cam;
  bool has_cam;
  int32_t shift;
};

const Frame kFrames[] = {
    {"no camera", {}, false, 0},
    {"no camera, shifted", {}, false, -2},
    {"camera left of the pond", {0, 150, 0, 300, 0.8f, 1, 0, 0, 5}, true, 0},
    {"camera right, shifted", {0, 150, 0, 300, 0.8f, 1, 0, 0, 60}, true, 1},
    {"clamped start scale", {0, -250, 0, 200, 0.6f, 1, 0, 0, 32}, true, 0},
};

TEST_F(ReflectRays, JumpsChangeNoResult) {
  RayScene r = pond();
  const ScenePixels& s = r.record();
  const std::vector<int16_t> runs = run_table(r);
  g_effect_generation.fetch_add(1);
  const RaySkip* bands = ray_skip(s, r.w, r.h);
  ASSERT_NE(bands, nullptr);
  EXPECT_EQ(ray_skip(s, r.w, r.h), bands);  // one build a generation
  int hits = 0, skies = 0;
  for (const Frame& f : kFrames) {
    SCOPED_TRACE(f.name);
    const WarpCam* cam = f.has_cam ? &f.cam : nullptr;
    for (int32_t row = 36; row < r.h; ++row)
      for (int32_t x = 0; x < r.w; ++x) {
        const RayHit a = reflect_ray_runs(s, r.rgb.data(), r.mask.data(), r.w, x, row, cam, f.shift, runs.data(), bands);
        const RayHit b = reflect_ray_runs(s, r.rgb.data(), r.mask.data(), r.w, x, row, cam, f.shift, nullptr, nullptr);
        ASSERT_EQ(a.hit, b.hit) << x << "," << row;
        ASSERT_EQ(a.sky, b.sky) << x << "," << row;
        ASSERT_EQ(a.dist, b.dist) << x << "," << row;
        ASSERT_EQ(a.row, b.row) << x << "," << row;
        hits += a.hit != nullptr;
        skies += a.sky != nullptr;
      }
  }
  // The frame exercises both endings.
  EXPECT_GT(hits, 100);
  EXPECT_GT(skies, 20);
  // Off, the band table is not made.
  ScopedEnv off("ZAN_RAY_RUNS", "0");
  env_reset_for_tests();
  EXPECT_EQ(ray_skip(s, r.w, r.h), nullptr);
}

TEST_F(ReflectRays, TheRunCheckCountsNoBadRayOverScriptedFrames) {
  ScopedEnv check("ZAN_RAY_RUN_CHECK", "1");
  RayScene r = pond();
  const std::vector<int16_t> runs = run_table(r);
  const int64_t rays0 = reflect_detail::check_rays(), bad0 = reflect_detail::check_bad();
  std::vector<RayHit> hits;
  RayRule rule;
  rule.context = &r;
  rule.qualify = [](const void* c, size_t p) { return static_cast<const RayScene*>(c)->mask[p] == 1; };
  for (const Frame& f : kFrames) {
    g_effect_generation.fetch_add(1);
    r.s.kx += 1;
    block_rays(r.record(), r.rgb.data(), r.mask.data(), r.w, r.h, f.has_cam ? &f.cam : nullptr, hits, rule, nullptr,
               runs.data());
  }
  EXPECT_EQ(reflect_detail::check_rays() - rays0, 5 * 64 * 36);
  EXPECT_EQ(reflect_detail::check_bad() - bad0, 0);
}

struct KeepRun {
  RayScene r = pond();
  RayKeep keep;
  std::vector<RayHit> hits;
  RayRule rule;
  KeepRun() {
    rule.context = &r;
    rule.qualify = [](const void* c, size_t p) { return static_cast<const RayScene*>(c)->mask[p] == 1; };
    r.s.serial = 500;
  }
  void frame(const WarpCam* cam) {
    g_effect_generation.fetch_add(1);
    block_rays(r.record(), r.rgb.data(), r.mask.data(), r.w, r.h, cam, hits, rule, &keep, nullptr);
  }
  int count(uint8_t state) const {
    int k = 0;
    for (uint8_t v : keep.state) k += v == state;
    return k;
  }
};

TEST_F(ReflectRays, AStillViewTracesHalfItsRaysAFrame) {
  KeepRun k;
  const WarpCam cam{0, 150, 0, 300, 0.8f, 1, 0, 0, 30};
  k.frame(&cam);
  EXPECT_EQ(k.count(3), 64 * 36);  // nothing kept yet
  const std::vector<RayCell> first = k.keep.cells;
  for (int i = 0; i < 3; ++i) {
    k.r.s.serial += 1;
    k.frame(&cam);
    EXPECT_EQ(k.count(3), 64 * 18);
    EXPECT_EQ(k.count(1), 64 * 18);
    // Rows take turns, and a kept ray says what a traced one would.
    for (int32_t row = 36; row < k.r.h; ++row) {
      const size_t p = k.r.at(10, row);
      if (row > 36) {
        EXPECT_NE(k.keep.state[p], k.keep.state[p - 64]);
      }
      EXPECT_EQ(k.hits[p].dist, first[p].dist);
      EXPECT_EQ(k.hits[p].row, first[p].row);
      ASSERT_EQ(k.hits[p].hit != nullptr, first[p].has_hit != 0);
      if (first[p].has_hit) {
        EXPECT_EQ(std::memcmp(k.hits[p].hit, first[p].hit_rgb, 3), 0);
      }
    }
  }
  // A camera change, a jump of the serial or a new size traces every ray.
  struct Break {
    const char* name;
    uint32_t serial_step;
    float pitch;
  } breaks[] = {{"camera turned", 1, 0.7f}, {"serial jumped by 5", 5, 0.8f}, {"same serial", 0, 0.8f}};
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.name);
    k.frame(&cam);  // a plain frame first
    k.r.s.serial += b.serial_step;
    WarpCam turned = cam;
    turned.pitch = b.pitch;
    k.frame(&turned);
    EXPECT_EQ(k.count(1), 0);
    k.frame(&turned);
    k.r.s.serial += 1;
  }
}

TEST_F(ReflectRays, APanTakesTheKeptRayFromWhereThePixelWas) {
  KeepRun k;
  k.frame(nullptr);
  const std::vector<RayCell> before = k.keep.cells;
  k.r.s.serial += 1;
  k.r.s.kx += 3;
  k.r.s.ky += 1;
  k.frame(nullptr);
  int reused = 0;
  for (int32_t row = 37; row < k.r.h; ++row)
    for (int32_t x = 3; x < k.r.w; ++x) {
      const size_t p = k.r.at(x, row);
      if (k.keep.state[p] != 1) continue;
      ++reused;
      const RayCell& was = before[k.r.at(x - 3, row - 1)];
      EXPECT_EQ(k.keep.cells[p].row, was.row + 1);
      EXPECT_EQ(k.keep.cells[p].dist, was.dist);
      EXPECT_EQ(k.keep.cells[p].has_hit, was.has_hit);
    }
  EXPECT_GT(reused, 500);
  // A pan of a quarter of the frame or more reuses nothing.
  k.r.s.serial += 1;
  k.r.s.kx += 16;
  k.frame(nullptr);
  EXPECT_EQ(k.count(1), 0);
}

TEST_F(ReflectRays, HalfRaysCoverTwoByTwoBlocksAndKeepNothing) {
  ScopedEnv half("ZAN_REFL_HALF", "1");
  KeepRun k;
  k.frame(nullptr);
  EXPECT_EQ(k.hits.size(), 32u * 36u);
  EXPECT_TRUE(k.keep.state.empty());
  // The block of (11, 41) is traced from its first reflecting pixel (10, 40).
  const RayHit direct = reflect_ray_runs(k.r.s, k.r.rgb.data(), k.r.mask.data(), k.r.w, 10, 40, nullptr, 0, nullptr,
                                         nullptr);
  const RayHit& entry = k.hits[ray_entry(k.r.w, 11, 41, 2)];
  EXPECT_EQ(entry.hit, direct.hit);
  EXPECT_EQ(entry.row, direct.row);
}

TEST_F(ReflectRays, RaysAreTheSameWithAndWithoutWorkers) {
  // Pools are never destroyed: their workers outlive the test.
  RowPool* pools[2] = {new RowPool(0), new RowPool(8)};
  std::vector<RayCell> cells[2];
  for (int i = 0; i < 2; ++i) {
    reflect_detail::set_pool(pools[i]);
    KeepRun k;
    const WarpCam cam{0, 150, 0, 300, 0.8f, 1, 0, 0, 30};
    k.frame(&cam);
    k.r.s.serial += 1;
    k.r.s.kx += 2;
    k.frame(&cam);
    cells[i] = k.keep.cells;
    reflect_detail::set_pool(nullptr);
  }
  ASSERT_EQ(cells[0].size(), cells[1].size());
  for (size_t i = 0; i < cells[0].size(); ++i) {
    const RayCell &a = cells[0][i], &b = cells[1][i];
    ASSERT_EQ(a.has_hit, b.has_hit) << i;
    ASSERT_EQ(a.has_sky, b.has_sky) << i;
    if (a.has_hit) {
      ASSERT_EQ(std::memcmp(a.hit_rgb, b.hit_rgb, 3), 0) << i;
    }
    ASSERT_EQ(a.dist, b.dist) << i;
    ASSERT_EQ(a.row, b.row) << i;
  }
}

TEST_F(ReflectRays, SkyDesaturation) {
  struct Case {
    float in[3];
    float out[3];
  } cases[] = {
      {{255, 0, 0}, {121.125f, 57.375f, 57.375f}},  // full strength on a pure colour
      {{100, 80, 60}, {100, 80, 60}},               // saturation 0.4 stays
      {{40, 40, 40}, {40, 40, 40}},
  };
  for (const Case& c : cases) {
    float v[3] = {c.in[0], c.in[1], c.in[2]};
    desaturate_sky(v);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.out[k], 1e-3f) << c.in[0] << " " << k;
  }
}

}  // namespace
