// Soft shadow coverage over a hand-made shade grid: the centre test, the
// kernel's spacing and share, the cell-level filter, the awning band and
// the line mode.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "zan/layers/shade_step.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace {

using zan::zan_focus_detail::SceneBuild;

// A 16 x 8 pixel grid over world x 0..64, z 0..32 (cells (0, 0) and (1, 0)).
struct Grid {
  std::vector<int16_t> height = std::vector<int16_t>(16 * 8, -32768);
  std::vector<uint16_t> reach = std::vector<uint16_t>(16 * 8, 40);
  std::vector<int32_t> levels = std::vector<int32_t>(96 * 96, -1);
  std::unique_ptr<SceneBuild> scene = std::make_unique<SceneBuild>();

  // Pixels whose centre (x, z) satisfies `shade` get a shadow 10 high.
  explicit Grid(const std::function<bool(float, float)>& shade, int level_right = 0) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 16; ++c)
        if (shade(4.0f * c + 2, 4.0f * r + 2)) height[r * 16 + c] = 10;
    levels[32 * 96 + 32] = 0;
    levels[32 * 96 + 33] = level_right;
    SceneBuild& s = *scene;
    s.shade_grid.gx0 = 0;
    s.shade_grid.gz0 = 0;
    s.shade_grid.columns = 16;
    s.shade_grid.rows = 8;
    s.shade_grid.height = height.data();
    s.shade_reach = reach.data();
    s.shade_soft = 0.11f;
    s.height_grid = levels.data();
    zan::g_shadow_map_x0 = 256;
    zan::g_shadow_map_z0 = 256;
    zan::g_shadow_map_cols = 16;
    zan::g_shadow_map_rows = 8;
    zan::g_shadows_on = true;
    zan::g_shadow_map_top.clear();
    zan::g_shadow_map_floor.clear();
  }
};

TEST(SoftShadow, SoftnessZeroIsTheCentreTest) {
  Grid g([](float x, float) { return x < 16; });
  g.scene->shade_soft = 0.0f;
  for (float x : {0.5f, 11.7f, 15.9f}) EXPECT_EQ(zan::shadow_coverage_at(*g.scene, x, 16, 0, 0), 1.0f) << x;
  for (float x : {16.0f, 17.0f, 60.0f}) EXPECT_EQ(zan::shadow_coverage_at(*g.scene, x, 16, 0, 0), 0.0f) << x;
  // A reach too short for a soft edge (5 x 0.11 < 1) also gives the centre test.
  g.scene->shade_soft = 0.11f;
  std::fill(g.reach.begin(), g.reach.end(), 5);
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 11.7f, 16, 0, 0), 1.0f);
}

TEST(SoftShadow, KernelSamplesLieHalfTheSoftLengthApart) {
  // Reach 40 and softness 0.11: L = 4.4. From x = 11.7 the probe at x + L
  // (16.1) is lit, so the kernel runs; its columns 7.3, 9.5, 11.7, 13.9 are
  // shaded and 16.1 is not: 20 of 25. (With L = 4 the probes would all agree.)
  Grid g([](float x, float) { return x < 16; });
  EXPECT_NEAR(zan::shadow_coverage_at(*g.scene, 11.7f, 16, 0, 0), 0.8f, 1e-6);
  // Deep in the shadow and far out of it the probes agree.
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 6.0f, 16, 0, 0), 1.0f);
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 40.0f, 16, 0, 0), 0.0f);
  // Outside the soft zone the centre test answers.
  std::vector<uint8_t> zone(16 * 8, 0);
  g.scene->shade_soft_zone = zone.data();
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 11.7f, 16, 0, 0), 1.0f);
}

TEST(SoftShadow, KernelSkipsSamplesOnAnotherCellLevel) {
  // Cell (1, 0) one level up: from x = 30 the columns 32.2 and 34.4 are not
  // taken; of 25.6, 27.8 and 30 the first two are shaded: 10 of 15.
  Grid g([](float x, float) { return x < 28; }, 1);
  EXPECT_NEAR(zan::shadow_coverage_at(*g.scene, 30.0f, 16, 0, 0), 10.0f / 15.0f, 1e-6);
  int count = 0, hits = 0;
  zan::occluder_test(false, *g.scene, 0, &count, &hits, 0, 40, 16);  // level 1: dropped
  EXPECT_EQ(count, 0);
  zan::occluder_test(true, *g.scene, 0, &count, &hits, 0, 20, 16);  // any cell: counted, shaded
  EXPECT_EQ(count, 1);
  EXPECT_EQ(hits, 1);
  zan::occluder_test(false, *g.scene, -1, &count, &hits, 0, -2000, 16);  // off the grid counts as -1
  EXPECT_EQ(count, 2);
  EXPECT_EQ(hits, 1);
}

TEST(SoftShadow, AwningBandAndPointsOffTheMap) {
  Grid g([](float, float) { return false; });
  g.scene->any_open = true;
  zan::g_shadow_map_floor.assign(16 * 8, 0);
  zan::g_shadow_map_top.assign(16 * 8, 100);
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 20, 16, 5, 0), 1.0f);    // inside the band
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 20, 16, 99.6f, 0), 0.0f);  // its top is exclusive
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 20, 16, -1, 0), 0.0f);   // below its floor
  for (float x : {-10.0f, 64.0f}) EXPECT_EQ(zan::shadow_coverage_at(*g.scene, x, 16, 5, 0), 0.0f) << x;
  zan::g_shadows_on = false;
  EXPECT_EQ(zan::shadow_coverage_at(*g.scene, 20, 16, 5, 0), 0.0f);
}

TEST(SoftShadow, LineModeProbesAlongZ) {
  // Shaded for z < 16: from z = 15 the samples 10.6, 12.8, 15 are shaded, 17.2 and 19.4 not.
  Grid g([](float, float z) { return z < 16; });
  EXPECT_NEAR(zan::shadow_coverage_at(*g.scene, 20, 15, 0, 1.0f), 0.6f, 1e-6);
  // The line mode does not filter by cell level: a wall on the level edge.
  g.levels[32 * 96 + 33] = 3;
  EXPECT_NEAR(zan::shadow_coverage_at(*g.scene, 31, 15, 0, 1.0f), 0.6f, 1e-6);
  // Near the map's edge the samples off it (32.2 and 34.4) count as lit.
  Grid all([](float, float) { return true; });
  EXPECT_NEAR(zan::shadow_coverage_at(*all.scene, 20, 30, 0, 1.0f), 3.0f / 5.0f, 1e-6);
}

}  // namespace
