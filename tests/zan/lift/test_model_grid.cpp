// The model grid: the rasteriser against a brute-force oracle, the samples'
// light and normals, the cover buffers, the shadow sample at the map's edge,
// the grid's key, and a map without a model. Switches read once per process
// run in child runs.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "../capture/scene_fixture.h"
#include "model_pass_fixture.h"

using model_pass_test::Frame;
using model_pass_test::P;
using model_pass_test::SyntheticModel;
using model_test::TableScope;

namespace {

class ModelGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_pass_test::reset_model_state();
    model_test::capture_map(70);
  }
  void TearDown() override { model_pass_test::reset_model_state(); }
};

// --------------------------------------------------------------- rasteriser

struct Raster {
  int W, H;
  std::vector<float> heights[zan::kModelBuffers];
  std::vector<int32_t> faces[zan::kModelBuffers];
  zan::ModelVertex v[3];
  zan::ModelRasterTarget target;
  Raster(int w, int h) : W(w), H(h) {
    for (int b = 0; b < zan::kModelBuffers; ++b) {
      heights[b].assign(static_cast<size_t>(w) * h, zan::kModelEmptyHeight);
      faces[b].assign(static_cast<size_t>(w) * h, -1);
      target.heights[b] = heights[b].data();
      target.faces[b] = faces[b].data();
    }
    for (int k = 0; k < 3; ++k) target.vertex[k] = &v[k];
  }
  void draw(const float (&c)[3], const float (&r)[3], const float (&y)[3], int32_t face) {
    for (int k = 0; k < 3; ++k) v[k] = {0, y[k], 0, 0, 1, 0};
    target.face = face;
    zan::model_triangle_raster(c[0], r[0], c[1], r[1], c[2], r[2], W, H, target);
  }
};

TEST_F(ModelGridTest, RasterAgreesWithBarycentricOracle) {
  std::mt19937 rng(73);
  std::uniform_real_distribution<float> col(-6.0f, 46.0f), row(-6.0f, 36.0f), height(-20.0f, 60.0f);
  int drawn_total = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Raster r(40, 30);
    const float c[3] = {col(rng), col(rng), col(rng)}, rr[3] = {row(rng), row(rng), row(rng)};
    const float y[3] = {height(rng), height(rng), height(rng)};
    r.draw(c, rr, y, trial);
    const double a = (double(c[1]) - c[0]) * (double(rr[2]) - rr[0]) - (double(c[2]) - c[0]) * (double(rr[1]) - rr[0]);
    for (int row_i = 0; row_i < 30; ++row_i) {
      for (int col_i = 0; col_i < 40; ++col_i) {
        const size_t at = static_cast<size_t>(row_i) * 40 + col_i;
        // Edge functions in double: the weight of corner k is the area of the
        // triangle the cell makes with the other two corners.
        auto edge = [&](int i, int j) {
          return ((double(c[j]) - c[i]) * (row_i - double(rr[i])) - (col_i - double(c[i])) * (double(rr[j]) - rr[i])) / a;
        };
        const double w0 = edge(1, 2), w1 = edge(2, 0), w2 = edge(0, 1);
        const bool in_box = row_i >= std::ceil(std::min({rr[0], rr[1], rr[2]})) &&
                            row_i <= std::floor(std::max({rr[0], rr[1], rr[2]})) &&
                            col_i >= std::ceil(std::min({c[0], c[1], c[2]})) &&
                            col_i <= std::floor(std::max({c[0], c[1], c[2]}));
        const double least = std::min({w0, w1, w2});
        const bool drawn = r.faces[0][at] == trial;
        if (std::fabs(a) < 1e-3 || !in_box) {
          if (!in_box) {
            EXPECT_FALSE(drawn) << trial << " at " << col_i << "," << row_i;
          }
          continue;
        }
        // Within 1e-4 of the rule's edge (-1e-4) float and double may differ.
        if (least >= 0.0) {
          EXPECT_TRUE(drawn) << trial << " at " << col_i << "," << row_i;
        }
        if (least < -2e-4) {
          EXPECT_FALSE(drawn) << trial << " at " << col_i << "," << row_i;
        }
        if (drawn) {
          drawn_total++;
          EXPECT_NEAR(r.heights[0][at], w0 * y[0] + w1 * y[1] + w2 * y[2], 1e-2) << trial;
        }
      }
    }
  }
  EXPECT_GT(drawn_total, 10000);
}

TEST_F(ModelGridTest, RasterDegenerateAndEqualHeights) {
  Raster line(20, 20);
  line.draw({2, 8, 14}, {2, 8, 14}, {5, 5, 5}, 0);  // all three corners on one line
  for (int32_t f : line.faces[0]) EXPECT_EQ(f, -1);

  Raster two(20, 20);
  two.draw({1, 18, 1}, {1, 1, 18}, {7, 7, 7}, 0);
  two.draw({1, 18, 1}, {1, 1, 18}, {7, 7, 7}, 1);  // the same place and height
  two.draw({1, 18, 1}, {1, 1, 18}, {6, 6, 6}, 2);  // lower
  int covered = 0;
  for (size_t i = 0; i < two.faces[0].size(); ++i) {
    if (two.faces[0][i] < 0) continue;
    ++covered;
    EXPECT_EQ(two.faces[0][i], 0);
    EXPECT_FLOAT_EQ(two.heights[0][i], 7.0f);
  }
  EXPECT_GT(covered, 100);
  // The switches draw buffers 1 and 3 by their own comparisons.
  Raster both(20, 20);
  both.target.buffer = 2;
  both.target.also_uncovered = true;
  both.target.also_open = true;
  both.draw({1, 18, 1}, {1, 1, 18}, {7, 7, 7}, 4);
  EXPECT_EQ(both.faces[2][both.W * 2 + 2], 4);
  EXPECT_EQ(both.faces[1][both.W * 2 + 2], 4);
  EXPECT_EQ(both.faces[3][both.W * 2 + 2], 4);
  EXPECT_EQ(both.faces[0][both.W * 2 + 2], -1);
}

// ------------------------------------------------------------ shadow sample

TEST_F(ModelGridTest, ShadowSampleCountsInMapTexelsOverNine) {
  zan::ModelShadowMap m;
  m.u_axis[0] = 1, m.v_axis[2] = 1, m.depth_axis[1] = 1;
  m.width = m.height = 4;
  m.depth.assign(16, 100.0f);
  m.near_max.assign(16, 100.0f);
  struct Case {
    float x, z, share;
  } cases[] = {
      {1.5f, 1.5f, 1.0f},         // inside: all nine texels reach past the point
      {-0.5f, 1.5f, 3.0f / 9.0f},   // one texel left of the map: its column 0 counts
      {-0.5f, -0.5f, 1.0f / 9.0f},  // outside both ways: the corner texel alone
      {4.5f, 1.5f, 3.0f / 9.0f},  // one texel right of the map
      {5.5f, 1.5f, 0.0f},         // two texels out
  };
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(zan::model_shadow_sample(m, k.x, 0.0f, k.z, 0, 0, 0), k.share) << k.x << "," << k.z;
  // The point moves 1.5 along its normal before the lookup: from height 97.5
  // up to 99 + 1 = 100, no texel lies beyond it.
  EXPECT_FLOAT_EQ(zan::model_shadow_sample(m, 1.5f, 97.5f, 1.5f, 0, 1, 0), 0.0f);
  EXPECT_FLOAT_EQ(zan::model_shadow_sample(m, 1.5f, 97.4f, 1.5f, 0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(zan::model_shadow_sample(zan::ModelShadowMap{}, 0, 0, 0, 0, 1, 0), 0.0f);
}

// ------------------------------------------------------------------- grid

// A side face at x = 132 facing +x, a lee face, and a top beside it.
SyntheticModel lee_model() {
  SyntheticModel m(70);
  m.quad({132, 16, 100}, {132, 16, 132}, {132, 0, 132}, {132, 0, 100}, 1, zan::kModelFaceLee, {1, 0, 0});
  return m;
}

void expect_lee_light(float light) {
  SyntheticModel m = lee_model();
  TableScope table({m.record()});
  Frame f(70, 100, 100, 50, 10);
  f.scene.shadow_strength = 0.5f;
  f.scene.sun_dx = -1.0f;  // the sun stands toward -x, behind the face
  f.run();
  const zan::ModelGrid& g = zan::g_model_grid;
  ASSERT_EQ(g.model, m.record());
  int cells = 0;
  for (size_t c = 0; c < g.mask.size(); ++c) {
    if (g.sample(c, 0).part < 0) continue;
    ++cells;
    EXPECT_EQ(g.sample(c, 0).light, light);
    EXPECT_EQ(g.sample(c, 0).orientation, 1);
  }
  EXPECT_GT(cells, 50);
}

TEST_F(ModelGridTest, LeeFaceTurnedFromTheSunIsDark) { expect_lee_light(0.0f); }

TEST_F(ModelGridTest, ChildLeeFaceLitWithNoLee) {
  if (!scene_test::in_child()) GTEST_SKIP();
  model_pass_test::reset_model_state();
  model_test::capture_map(70);
  expect_lee_light(1.0f);
}

// A ramp rising 1 in 2 along x: y = (x - 100) / 2 over x 100..164, z
// 100..132. A cell (c, r) sees world x = X + y with X = 2 (r + row0) +
// (c + col0), so the ramp meets it at y = X - 100.
TEST_F(ModelGridTest, RampHeightsFollowTheSlope) {
  SyntheticModel m(70);
  const P n{-0.4472136f, 0.8944272f, 0};
  m.quad({100, 0, 100}, {100, 0, 132}, {164, 32, 132}, {164, 32, 100}, 0, 0, n);
  TableScope table({m.record()});
  Frame f(70, 100, 100, 50, 10);
  f.run();
  const zan::ModelGrid& g = zan::g_model_grid;
  int cells = 0;
  for (int r = 0; r < g.height; ++r) {
    for (int c = 0; c < g.width; ++c) {
      const zan::ModelSample& s = g.sample(static_cast<size_t>(r) * g.width + c, 0);
      if (s.part < 0) continue;
      ++cells;
      const float X = 2.0f * (r + g.row0) + (c + g.col0);
      EXPECT_NEAR(s.height, X - 100.0f, 1e-3f) << c << "," << r;
      EXPECT_EQ(s.top, 1);
      EXPECT_EQ(s.normal[0], -57);  // lround(-0.447 x 127)
      EXPECT_EQ(s.normal[1], 114);
    }
  }
  EXPECT_GT(cells, 250);
}

TEST_F(ModelGridTest, TwoSidedFaceSeenFromItsBack) {
  struct Case {
    uint16_t flags;
    int8_t ny;
    uint8_t top;
  } cases[] = {{zan::kModelFaceTwoSided, 127, 1}, {0, -127, 0}};
  for (const Case& k : cases) {
    SyntheticModel m(70);
    m.quad({100, 16, 100}, {100, 16, 132}, {132, 16, 132}, {132, 16, 100}, 0, k.flags, {0, -1, 0});
    TableScope table({m.record()});
    zan::g_model_grid = zan::ModelGrid{};
    Frame f(70, 100, 100, 50, 10);
    f.run();
    const zan::ModelGrid& g = zan::g_model_grid;
    int cells = 0;
    for (size_t c = 0; c < g.mask.size(); ++c) {
      const zan::ModelSample& s = g.sample(c, 0);
      if (s.part < 0) continue;
      ++cells;
      EXPECT_EQ(s.normal[1], k.ny) << k.flags;
      EXPECT_EQ(s.top, k.top) << k.flags;
    }
    EXPECT_GT(cells, 100);
  }
}

// The two-part model: an open top (part 1) at height 16 under a cover top
// (part 0, flagged 0x0800) at height 24 over the same floor.
SyntheticModel cover_model(bool cover) {
  SyntheticModel m(70);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 1);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 24, 0, cover ? zan::kModelFaceCover : 0);
  return m;
}

TEST_F(ModelGridTest, CoverBuffersOnlyWithCoverFaces) {
  for (bool cover : {false, true}) {
    SyntheticModel m = cover_model(cover);
    TableScope table({m.record()});
    zan::g_model_grid = zan::ModelGrid{};
    Frame f(70, 100, 100, 50, 10);
    f.run();
    const zan::ModelGrid& g = zan::g_model_grid;
    EXPECT_EQ(g.any_cover, cover);
    int open_under_cover = 0, cover_bits = 0;
    for (size_t c = 0; c < g.mask.size(); ++c) {
      if (!cover) {
        EXPECT_LT(g.sample(c, 1).part, 0);
        EXPECT_LT(g.sample(c, 3).part, 0);
      }
      if (g.mask[c] & zan::kModelCellCover) ++cover_bits;
      if (g.sample(c, 0).part == 0 && g.sample(c, 1).part == 1) {
        ++open_under_cover;
        EXPECT_FLOAT_EQ(g.sample(c, 1).height, 16.0f);
        EXPECT_EQ(g.sample(c, 3).part, 0);  // buffer 3 takes the cover: it has no 0x0020
      }
    }
    EXPECT_EQ(cover_bits > 0, cover);
    EXPECT_EQ(open_under_cover > 0, cover);
  }
}

TEST_F(ModelGridTest, KeyKeepsTheGridAndOneSunBitRedoesItsLight) {
  SyntheticModel m = cover_model(false);
  TableScope table({m.record()});
  Frame f(70, 100, 100, 50, 10);
  f.run();
  const uint32_t key = zan::g_model_grid.key;
  ASSERT_FALSE(zan::g_model_grid.samples.empty());
  size_t face = 0;
  while (face < zan::g_model_grid.mask.size() && zan::g_model_grid.sample(face, 0).part < 0) ++face;
  ASSERT_LT(face, zan::g_model_grid.mask.size());
  zan::g_model_grid.samples[face * 4].light = 0.25f;  // a mark that only new light clears
  f.run();
  EXPECT_EQ(zan::g_model_grid.key, key);
  EXPECT_EQ(zan::g_model_grid.samples[face * 4].light, 0.25f);
  f.scene.sun_dx = std::numeric_limits<float>::denorm_min();  // s.x: 0 -> its lowest bit
  f.run();
  EXPECT_NE(zan::g_model_grid.key, key);
  EXPECT_EQ(zan::g_model_grid.samples[face * 4].light, 1.0f);
}

// A sun move keeps the rasterised shape and redoes only the light, which
// then equals a grid built afresh under the new sun.
TEST_F(ModelGridTest, SunMoveKeepsTheShapeAndRelightsAsAFreshBuild) {
  SyntheticModel m = lee_model();
  TableScope table({m.record()});
  Frame f(70, 100, 100, 50, 10);
  f.scene.shadow_strength = 0.5f;
  f.scene.sun_dx = 1.0f;  // toward +x: the face is lit
  f.run();
  zan::ModelGrid& g = zan::g_model_grid;
  std::vector<size_t> faces;
  for (size_t c = 0; c < g.mask.size(); ++c) {
    if (g.sample(c, 0).part >= 0) faces.push_back(c);
  }
  ASSERT_GT(faces.size(), 50u);
  for (size_t c : faces) {
    EXPECT_EQ(g.sample(c, 0).light, 1.0f);
    g.samples[c * 4].art = 7;  // a shape mark that only a rebuild clears
  }
  f.scene.sun_dx = -1.0f;  // behind the lee face: dark
  f.run();
  std::vector<float> relit;
  for (size_t c : faces) {
    EXPECT_EQ(g.sample(c, 0).art, 7);
    EXPECT_EQ(g.sample(c, 0).light, 0.0f);
    relit.push_back(g.sample(c, 0).light);
  }
  g = zan::ModelGrid{};
  f.run();
  ASSERT_GT(g.mask.size(), faces.back());
  for (size_t k = 0; k < faces.size(); ++k) {
    EXPECT_EQ(g.sample(faces[k], 0).art, 0);
    EXPECT_EQ(g.sample(faces[k], 0).light, relit[k]);
  }
}

TEST_F(ModelGridTest, NoModelLeavesLayersEmptyWhileTheAoStepsRun) {
  SyntheticModel other = cover_model(false);  // a model of map 70 only
  TableScope table({other.record()});
  model_test::capture_map(71);
  Frame f(71, 60, 40, 20, 0);  // map 71 lists model_ao among its built-in settings
  zan::g_layer_model.assign(f.n(), 9);
  zan::g_layer_model_code.assign(f.n(), 1);
  zan::g_sea_foam_pixels.push_back({});
  zan::g_model_behind_colours.push_back({});
  zan::g_layer_wx.assign(f.n(), 100);
  zan::g_layer_wz.assign(f.n(), 100);
  zan::g_layer_surface.assign(f.n(), 1);
  // One occupied cell 4 units along +x of every pixel's point (100, 0, 100).
  zan::ModelLightGrid grid;
  grid.size_x = grid.size_y = grid.size_z = 40;
  grid.occupancy.assign(40 * 40 * 40, 0);
  grid.occupancy[(25 * 40 + 0) * 40 + 26] = 1;
  zan::g_model_light_grid = &grid;
  f.scene.ao_strength = 1.0f;
  f.scene.terrain_ao_radius = 16.0f;
  f.run();
  EXPECT_TRUE(zan::g_layer_model.empty());
  EXPECT_TRUE(zan::g_layer_model_code.empty());
  EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
  EXPECT_TRUE(zan::g_model_behind_colours.empty());
  EXPECT_EQ(zan::g_model_grid.model, nullptr);
  EXPECT_TRUE(zan::g_model_grid.samples.empty());
  // m = 1 - (1 - 4/16) x 8/32 = 0.8125; 255 x 0.8125 rounds to 207, and
  // (207 x 255 + 127) / 255 = 207.
  EXPECT_EQ(zan::g_layer_ao[f.at(5, 5)], 207);
  EXPECT_EQ(model_pass_test::g_lamp_light_calls, 1);
}

TEST_F(ModelGridTest, GridSwitchesFromTheEnvironment) {
  if (scene_test::in_child()) GTEST_SKIP();
  const scene_test::ChildRun run =
      scene_test::run_child("ModelGridTest.ChildLeeFaceLitWithNoLee", {{"ZAN_MODEL_NO_LEE", "0"}});
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
