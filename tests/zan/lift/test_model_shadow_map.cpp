// The model shadow maps: axes, extent, rasterised depths against a
// brute-force ray cast, the keep rule and the dock split of map 117.
#include <cmath>
#include <cstring>
#include <random>

#include "../capture/scene_fixture.h"
#include "model_fixture.h"
#include "zan/lift/model_shadow_map.h"

namespace {

using model_test::P;
using model_test::SyntheticModel;

class ShadowMap : public ::testing::Test {
 protected:
  void TearDown() override { zan::model_shadow_map_clear(map_); }
  zan::ModelShadowMap map_;
  float at(int k, int j) const { return map_.depth[static_cast<size_t>(j) * map_.width + k]; }
};

uint32_t bits(float value) {
  uint32_t b;
  std::memcpy(&b, &value, 4);
  return b;
}

TEST_F(ShadowMap, AxesAndExtent) {
  SyntheticModel m(62);
  m.triangle({10, 5, 20}, {30, 5, 20}, {10, 5, 50});
  // Straight down: u (1, 0, 0), v (0, dz, -dy) = (0, 0, 1).
  zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 0);
  EXPECT_EQ(map_.u_axis[0], 1.0f);
  EXPECT_EQ(map_.u_axis[1], 0.0f);
  EXPECT_EQ(map_.u_axis[2], 0.0f);
  EXPECT_EQ(map_.v_axis[0], 0.0f);
  EXPECT_EQ(map_.v_axis[1], 0.0f);
  EXPECT_EQ(map_.v_axis[2], 1.0f);
  // u . p spans 10..30, v . p 20..50.
  EXPECT_EQ(map_.u_offset, 8.0f);
  EXPECT_EQ(map_.v_offset, 18.0f);
  ASSERT_EQ(map_.width, 26);
  ASSERT_EQ(map_.height, 36);
  ASSERT_EQ(map_.depth.size(), 26u * 36u);
  ASSERT_EQ(map_.near_max.size(), 26u * 36u);
  // Texel (k, j) is world (k + 8, j + 18); the face is at depth -5.
  EXPECT_FLOAT_EQ(at(2, 2), -5.0f);     // corner (10, 20)
  EXPECT_FLOAT_EQ(at(22, 2), -5.0f);    // corner (30, 20)
  EXPECT_FLOAT_EQ(at(12, 17), -5.0f);   // on the long edge (20, 35)
  EXPECT_EQ(bits(at(1, 2)), 0xCE6E6B28u);
  EXPECT_EQ(bits(at(13, 17)), 0xCE6E6B28u);
  EXPECT_FLOAT_EQ(map_.near_max[static_cast<size_t>(2) * 26 + 1], -5.0f);
  EXPECT_EQ(bits(map_.near_max[0]), 0xCE6E6B28u);

  // A slanted sun: L = 0.6, u (0, 0, 1), v (dy uz, dz ux - dx uz, -dy ux).
  zan::model_shadow_map_build(map_, m.record(), 0.6f, -0.8f, 0, 0);
  EXPECT_FLOAT_EQ(map_.u_axis[0], 0.0f);
  EXPECT_FLOAT_EQ(map_.u_axis[2], 1.0f);
  EXPECT_FLOAT_EQ(map_.v_axis[0], -0.8f);
  EXPECT_FLOAT_EQ(map_.v_axis[1], -0.6f);
  EXPECT_FLOAT_EQ(map_.v_axis[2], 0.0f);
}

TEST_F(ShadowMap, EdgeOnAndUnderFacesCastNothing) {
  SyntheticModel m(62);
  m.quad({0, 0, 0}, {0, 40, 0}, {0, 40, 40}, {0, 0, 40}, 0, 0, {1, 0, 0});  // a wall, edge-on from above
  m.quad({0, 10, 0}, {0, 10, 40}, {40, 10, 40}, {40, 10, 0}, 0, 0x0008);     // an under face
  zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 0);
  ASSERT_FALSE(map_.depth.empty());
  for (float d : map_.depth) ASSERT_EQ(bits(d), 0xCE6E6B28u);
}

TEST_F(ShadowMap, SharedEdgeTakesTheGreaterDepth) {
  // Two faces meeting over the line x + z = 10 at different heights; the
  // light straight down gives depth -y.
  for (bool low_first : {true, false}) {
    SyntheticModel m(62);
    if (low_first) m.triangle({10, 4, 0}, {0, 4, 10}, {10, 4, 10});
    m.triangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
    if (!low_first) m.triangle({10, 4, 0}, {0, 4, 10}, {10, 4, 10});
    zan::model_shadow_map_clear(map_);
    // From below, depth y and v (0, 0, -1): texel (k, j) is world
    // (k - 2, 12 - j).
    zan::model_shadow_map_build(map_, m.record(), 0, 1, 0, 0);
    for (int x = 0; x <= 10; ++x) EXPECT_FLOAT_EQ(at(x + 2, x + 2), 4.0f) << x;
    // From above, depth -y and v (0, 0, 1): world (k - 2, j - 2).
    zan::model_shadow_map_clear(map_);
    zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 0);
    for (int x = 0; x <= 10; ++x) EXPECT_FLOAT_EQ(at(x + 2, 10 - x + 2), 0.0f) << x;
  }
}

TEST_F(ShadowMap, KeptWhileModelAndLightHold) {
  SyntheticModel m(62), other(62);
  m.triangle({0, 0, 0}, {40, 0, 0}, {0, 0, 40});
  other.triangle({0, 0, 0}, {40, 0, 0}, {0, 0, 40});
  const float dx = 0.48f, dy = -0.8f, dz = 0.36f;
  zan::model_shadow_map_build(map_, m.record(), dx, dy, dz, 0);
  map_.depth[0] = 7.0f;
  zan::model_shadow_map_build(map_, m.record(), dx, dy, dz, 0);
  EXPECT_EQ(map_.depth[0], 7.0f) << "the same model and light: kept";
  zan::model_shadow_map_build(map_, m.record(), dx, std::nextafter(dy, 0.0f), dz, 0);
  EXPECT_NE(map_.depth[0], 7.0f) << "a light one bit off: rebuilt";
  EXPECT_EQ(map_.depth_axis[1], std::nextafter(dy, 0.0f));
  map_.depth[0] = 7.0f;
  zan::model_shadow_map_build(map_, other.record(), dx, std::nextafter(dy, 0.0f), dz, 0);
  EXPECT_NE(map_.depth[0], 7.0f) << "another model: rebuilt";
  zan::model_shadow_map_clear(map_);
  EXPECT_TRUE(map_.depth.empty() && map_.near_max.empty() && !map_.model && map_.width == 0);
}

TEST_F(ShadowMap, TexelCountsAreCapped) {
  SyntheticModel m(62);
  m.triangle({0, 0, 0}, {5000, 0, 0}, {0, 0, 3000});
  zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 0);
  EXPECT_EQ(map_.width, 2048);
  EXPECT_EQ(map_.height, 2048);
  EXPECT_FLOAT_EQ(at(2047, 1000), 0.0f);  // world (2045, 998) lies on the face
}

// Map 117: parts 20..29 are the dock. Returns the greatest depth texel.
float greatest(const zan::ModelShadowMap& map) {
  float m = -1e30f;
  for (float d : map.depth) m = std::max(m, d);
  return m;
}

void add_dock_scene(SyntheticModel& m) {
  // Straight down the depth is -y.
  m.triangle({0, 10, 0}, {0, 10, 40}, {40, 10, 0}, 19);       // boat, -10
  m.triangle({0, 2, 0}, {0, 2, 40}, {40, 2, 0}, 20);          // dock, -2
  m.triangle({0, 6, 0}, {0, 6, 40}, {40, 6, 0}, 29);          // dock, -6
  m.triangle({0, 8, 0}, {0, 8, 40}, {40, 8, 0}, 30);          // boat, -8
  m.triangle({0, -1, 0}, {0, -1, 40}, {40, -1, 0}, 25, 0x0008);  // under faces never cast
  m.triangle({0, -1, 0}, {0, -1, 40}, {40, -1, 0}, 3, 0x0008);
}

TEST_F(ShadowMap, DockSplitOnMap117) {
  if (scene_test::in_child()) GTEST_SKIP();
  SyntheticModel m(117), m90(90);
  add_dock_scene(m);
  add_dock_scene(m90);
  struct Case {
    SyntheticModel* model;
    int mode;
    float greatest;
  } cases[] = {{&m, 0, -8}, {&m, 1, -2}, {&m90, 0, -2}, {&m90, 1, zan::kModelShadowNone}};
  for (const Case& k : cases) {
    zan::model_shadow_map_clear(map_);
    zan::model_shadow_map_build(map_, k.model->record(), 0, -1, 0, k.mode);
    EXPECT_FLOAT_EQ(greatest(map_), k.greatest) << "map " << k.model->record()->map_id << " mode " << k.mode;
  }
}

TEST_F(ShadowMap, ChildDockFixed) {
  if (!scene_test::in_child()) GTEST_SKIP();
  SyntheticModel m(117);
  add_dock_scene(m);
  zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 1);
  ASSERT_FALSE(map_.depth.empty());
  for (float d : map_.depth) ASSERT_EQ(bits(d), 0xCE6E6B28u);
  zan::model_shadow_map_clear(map_);
  zan::model_shadow_map_build(map_, m.record(), 0, -1, 0, 0);
  EXPECT_FLOAT_EQ(greatest(map_), -2.0f) << "every face but the under faces";
}

TEST_F(ShadowMap, DockFixedSwitch) {
  if (scene_test::in_child()) GTEST_SKIP();
  const scene_test::ChildRun run = scene_test::run_child("ShadowMap.ChildDockFixed", {{"ZAN_DOCK_SHADOW_FIXED", "0"}});
  EXPECT_EQ(run.status, 0) << run.output;
}

// The brute force: the texel point's ray along the light, met with every
// face in double precision. Texels that lie within a hair of some face's
// edge are left out: there the two inclusion tests may round apart.
struct Cast {
  double depth;
  bool near_edge;
};

Cast ray_cast(const zan::ModelShadowMap& map, const SyntheticModel& m, int k, int j) {
  const double d[3] = {map.depth_axis[0], map.depth_axis[1], map.depth_axis[2]};
  const double u[3] = {map.u_axis[0], map.u_axis[1], map.u_axis[2]};
  const double v[3] = {map.v_axis[0], map.v_axis[1], map.v_axis[2]};
  const double su = k + map.u_offset, sv = j + map.v_offset;
  const double origin[3] = {su * u[0] + sv * v[0], su * u[1] + sv * v[1], su * u[2] + sv * v[2]};
  Cast best{zan::kModelShadowNone, false};
  for (const zan::ModelFace& f : const_cast<SyntheticModel&>(m).faces()) {
    if (f.flags & zan::kModelFaceUnder) continue;
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
      const zan::ModelVertex& x = const_cast<SyntheticModel&>(m).vertices()[f.v[i]];
      p[i][0] = x.x, p[i][1] = x.y, p[i][2] = x.z;
    }
    double e1[3], e2[3], s[3];
    for (int i = 0; i < 3; ++i) e1[i] = p[1][i] - p[0][i], e2[i] = p[2][i] - p[0][i], s[i] = origin[i] - p[0][i];
    const double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double a = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    if (std::fabs(a) < 1e-6) continue;
    const double wq = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / a;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double wr = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / a;
    const double wp = 1 - wq - wr;
    const double least = std::min({wp, wq, wr});
    if (std::fabs(least + 0.0001) < 2e-4) best.near_edge = true;
    if (least < -0.0001) continue;
    double depth = 0;
    for (int i = 0; i < 3; ++i) depth += (wp * p[0][i] + wq * p[1][i] + wr * p[2][i]) * d[i];
    best.depth = std::max(best.depth, depth);
  }
  return best;
}

TEST_F(ShadowMap, AgreesWithARayCast) {
  std::mt19937 rng(67);
  std::uniform_real_distribution<float> coord(-60.0f, 60.0f), size(2.0f, 30.0f);
  const float lights[][3] = {{0, -1, 0}, {0.48f, -0.8f, 0.36f}, {-0.6f, -0.64f, 0.48f}, {0.8f, -0.6f, 0}};
  int compared = 0, skipped = 0;
  for (int trial = 0; trial < 12; ++trial) {
    SyntheticModel m(trial % 2 ? 117 : 62);
    for (int f = 0; f < 25; ++f) {
      const P c{coord(rng), coord(rng) * 0.5f, coord(rng)};
      const float s = size(rng);
      std::uniform_real_distribution<float> off(-s, s);
      m.triangle({c.x + off(rng), c.y + off(rng), c.z + off(rng)}, {c.x + off(rng), c.y + off(rng), c.z + off(rng)},
                 {c.x + off(rng), c.y + off(rng), c.z + off(rng)}, static_cast<uint8_t>(f % 19),
                 f % 11 == 0 ? 0x0008 : 0);
    }
    const float* l = lights[trial % 4];
    zan::model_shadow_map_clear(map_);
    // Mode 0 on map 117 leaves out parts 20..29; the parts here stay below.
    zan::model_shadow_map_build(map_, m.record(), l[0], l[1], l[2], 0);
    ASSERT_GT(map_.width, 0);
    for (int j = 0; j < map_.height; ++j)
      for (int k = 0; k < map_.width; ++k) {
        const Cast cast = ray_cast(map_, m, k, j);
        if (cast.near_edge) {
          ++skipped;
          continue;
        }
        ++compared;
        const double got = at(k, j);
        ASSERT_NEAR(got, cast.depth, 2e-3 * std::max(1.0, std::fabs(cast.depth)))
            << "trial " << trial << " texel " << k << "," << j;
      }
    // The near maximum is the 3 x 3 maximum of the depth texels.
    for (int j = 0; j < map_.height; ++j)
      for (int k = 0; k < map_.width; ++k) {
        float best = -1e30f;
        for (int y = std::max(0, j - 1); y <= std::min(map_.height - 1, j + 1); ++y)
          for (int x = std::max(0, k - 1); x <= std::min(map_.width - 1, k + 1); ++x) best = std::max(best, at(x, y));
        ASSERT_EQ(map_.near_max[static_cast<size_t>(j) * map_.width + k], best) << k << "," << j;
      }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_LT(skipped, compared / 50);
}

}  // namespace
