// Lifted blocks as cards of the mesh: scenery order, rain sway, plant sway
// up a card, the runs of upright, ridged, waterfall and wall cards, the cover
// runs after a card, and the value noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/warp/card_runs.h"
#include "zan/warp/falls_noise.h"
#include "zan/warp/mesh.h"
#include "zan/warp/mesh_fixture.h"

namespace zan {
bool operator==(const MeshRun& a, const MeshRun& b) {
  return a.x0 == b.x0 && a.x1 == b.x1 && a.row == b.row && a.cell == b.cell && a.bucket == b.bucket;
}
void PrintTo(const MeshRun& r, std::ostream* os) {
  *os << "{" << r.x0 << "," << r.x1 << "," << r.row << "," << r.cell << "," << r.bucket << "}";
}
}  // namespace zan

namespace {

using namespace zan;
using mesh_test::MeshFrame;

void set_env(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
  env_reset_for_tests();
}

SceneBlock block_at(int32_t xz, int32_t height, int32_t order, bool scene_object = false) {
  SceneBlock b{};
  b.xz = xz;
  b.height = height;
  b.order = order;
  b.has_card = scene_object ? 1 : 0;
  return b;
}

TEST(CardRuns, SceneryOrderByDepthFootAndOrderTie) {
  const SceneBlock tie5 = block_at(100, 16, 5), tie9 = block_at(100, 16, 9), wall = block_at(100, 16, 1 << 30);
  EXPECT_TRUE(card_order_less(tie9, tie5));
  EXPECT_FALSE(card_order_less(tie5, tie9));
  EXPECT_TRUE(card_order_less(wall, tie9));
  EXPECT_TRUE(card_order_less(wall, tie5));
  // A lower foot first, whatever the tie.
  EXPECT_TRUE(card_order_less(block_at(100, 8, 0), tie9));
  // A scene object sorts 32 farther back: 100 counts as 68, before 80.
  const SceneBlock object = block_at(100, 16, 0, true), unit = block_at(80, 16, 0);
  EXPECT_TRUE(card_order_less(object, unit));
  EXPECT_FALSE(card_order_less(unit, object));
  set_env("ZAN_SCENERY_SORT_TIE", "");
  EXPECT_TRUE(card_order_less(unit, object));
  set_env("ZAN_SCENERY_SORT_TIE", nullptr);
  // Without the tie key, equal blocks are equal either way round.
  set_env("ZAN_CARD_TIE_ANY", "1");
  EXPECT_FALSE(card_order_less(tie9, tie5));
  EXPECT_FALSE(card_order_less(tie5, tie9));
  set_env("ZAN_CARD_TIE_ANY", nullptr);
}

TEST(CardRuns, RainEasesTheSwayAndSpeedsItsPhase) {
  float amplitude = 0, speed = 0;
  set_env("ZAN_RAIN_SWAY", "2");
  rain_sway_factors(&amplitude, &speed);
  EXPECT_FLOAT_EQ(amplitude, 2.0f);
  EXPECT_FLOAT_EQ(speed, 1.6f);
  set_env("ZAN_RAIN_SWAY", nullptr);
  rain_sway_factors(&amplitude, &speed);
  EXPECT_FLOAT_EQ(amplitude, 1.75f);
  EXPECT_FLOAT_EQ(speed, 1.6f);

  // No rain: the factors change nothing.
  g_rain_sway = RainSway{};
  float t = 0, gain = 0;
  rain_sway_step(0.0f, 600, &t, &gain);
  rain_sway_step(0.0f, 700, &t, &gain);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  EXPECT_FLOAT_EQ(t, 700.0f / 60);
  // Rain from 0 to 1 takes 60 calls.
  for (int call = 1; call <= 60; ++call) {
    rain_sway_step(1.0f, 700 + call, &t, &gain);
    if (call == 59) {
      EXPECT_LT(g_rain_sway.amount, 1.0f);
    }
  }
  EXPECT_NEAR(g_rain_sway.amount, 1.0f, 1e-5);
  EXPECT_NEAR(gain, 1.75f, 1e-4);

  // At full rain a step of 600 serials adds (1.6 - 1) x 600 / 60 = 6 s of
  // phase; a step of 601 adds none, nor does a serial that went back.
  struct Case {
    uint32_t from, to;
    float phase_added;
  } cases[] = {{1000, 1600, 6.0f}, {1000, 1601, 0.0f}, {1000, 999, 0.0f}, {1000, 1010, 0.1f}};
  for (const Case& c : cases) {
    g_rain_sway = RainSway{1.0f, 2.0f, c.from};
    rain_sway_step(1.0f, c.to, &t, &gain);
    EXPECT_NEAR(g_rain_sway.phase, 2.0f + c.phase_added, 1e-4) << c.to;
    EXPECT_EQ(g_rain_sway.last_serial, c.to);
    EXPECT_NEAR(t, static_cast<float>(c.to % 86400) / 60 + g_rain_sway.phase, 1e-4);
  }
  // The phase wraps at 41.6 s.
  g_rain_sway = RainSway{1.0f, 40.0f, 1000};
  rain_sway_step(1.0f, 1600, &t, &gain);
  EXPECT_NEAR(g_rain_sway.phase, 46.0f - 41.6f, 1e-3);
}

// The wave of the plant sway, as the design gives it.
float expected_wave(float t, float q) {
  const float pi2 = 6.28318530717958647692f;
  return std::sin(pi2 * (t / 3.2f - q / 384)) * 0.65f + std::sin(pi2 * (t / 1.3f - q / 160) + 1.7f) * 0.35f;
}

TEST(CardRuns, APlantSwaysMoreUpItsCardAndNotBelowItsFoot) {
  set_env("ZAN_PROP_SWAY", "2");
  g_rain_sway = RainSway{};
  // A prop 64 pixels tall standing on row 100 as two blocks of 32 rows.
  MeshFrame m(120, 120);
  m.b.floor(0, 0, 120, 120, 40, 0).lifted_block(40, 36, 56, 68, 200, 0, true).lifted_block(40, 68, 56, 100, 200, 0,
                                                                                              true);
  for (SceneBlock& b : m.b.blocks) {
    b.cell_flag = 1;
    b.base_row = 100.0f;
    b.centre_x = 30.0f;
    b.centre_z = 50.0f;
  }
  m.b.blocks.push_back(m.b.blocks[1]);  // a third copy below the foot: rows 84..116
  m.b.blocks[2].y = 84;
  m.b.blocks[2].slot = 2;
  m.scene.serial = 1234;
  WarpFrame& f = m.frame();
  m.scene.serial = 1234;
  m.build();
  card_runs(f);
  const float wave = expected_wave(1234.0f / 60, 80.0f);
  const auto dx = [&](int32_t slot, int32_t left, int32_t i, int32_t j) {
    const size_t v = f.grid_vertices + static_cast<size_t>(slot) * 1089 + static_cast<size_t>(j) * 33 + i;
    return g_mesh_xy[v * 2] - static_cast<float>(left + i);
  };
  // Upper block: row 36 (t = 64: capped at 1.5), row 52 (t = 48, also 1.5).
  EXPECT_NEAR(dx(0, 40, 0, 0), 2 * std::pow(1.5f, 1.5f) * wave, 1e-3);
  EXPECT_NEAR(dx(0, 40, 5, 16), 2 * std::pow(1.5f, 1.5f) * wave, 1e-3);
  // Row 68 (t = 32): 2 x wave, in both blocks.
  EXPECT_NEAR(dx(0, 40, 3, 32), 2 * wave, 1e-3);
  EXPECT_NEAR(dx(1, 40, 3, 0), 2 * wave, 1e-3);
  // Row 84 (t = 16).
  EXPECT_NEAR(dx(1, 40, 0, 16), 2 * std::pow(0.5f, 1.5f) * wave, 1e-3);
  // The foot's row and below do not move.
  EXPECT_NEAR(dx(1, 40, 0, 32), 0.0f, 1e-4);
  EXPECT_NEAR(dx(2, 40, 0, 16), 0.0f, 1e-4);
  EXPECT_NEAR(dx(2, 40, 0, 30), 0.0f, 1e-4);
  ASSERT_GT(std::fabs(wave), 0.05f);

  // Amplitude 0 stops it.
  set_env("ZAN_PROP_SWAY", "0");
  card_runs(f);
  EXPECT_NEAR(dx(0, 40, 0, 0), 0.0f, 1e-4);
  set_env("ZAN_PROP_SWAY", nullptr);
}

std::vector<MeshRun> card_runs_of(int32_t slot) {
  std::vector<MeshRun> out;
  for (const MeshRun& r : g_mesh_runs)
    if (r.cell == slot) out.push_back(r);
  return out;
}

TEST(CardRuns, UprightRidgedAndWaterfallCardsSpanTheirUsedTexels) {
  MeshFrame m(160, 100);
  m.b.floor(0, 0, 160, 100, 40, 0)
      .lifted_block(10, 10, 30, 12, 200, 0, true)   // flat prop, 20 texels a row
      .lifted_block(40, 10, 60, 11, 200, 0, true)   // ridged prop
      .lifted_block(70, 10, 77, 11, 240, 0)         // waterfall along x
      .lifted_block(90, 10, 97, 11, 240, 0)         // waterfall along z
      .lifted_block(110, 10, 114, 11, 240, 0);      // a unit card, drawn last
  m.b.blocks[0].spire_size = 8;
  m.b.blocks[1].spire[0] = 50;
  m.b.blocks[2].kind = 3;
  m.b.blocks[2].phase = 0;
  m.b.blocks[3].kind = 3;
  m.b.blocks[3].phase = 6;
  m.b.blocks[4].is_overlay = 1;
  // One unused texel in the unit card's row.
  m.b.atlas_used[static_cast<size_t>(0) * 128 + 32 * 0 + 2 + 32 * 32 * 4] = 0;
  WarpFrame& f = m.frame(10.0f);
  m.build();
  const int32_t lo = f.run_xz_min;
  card_runs(f);
  const int32_t prop_bucket = (200 + 8 + 32 - lo) / 4 + 1;
  EXPECT_EQ(card_runs_of(0), (std::vector<MeshRun>{{0, 20, 0, 0, prop_bucket}, {0, 20, 1, 0, prop_bucket}}));
  const std::vector<MeshRun> ridged = card_runs_of(1);
  ASSERT_EQ(ridged.size(), 20u);
  for (int32_t c = 0; c < 20; ++c) EXPECT_EQ(ridged[c].x1 - ridged[c].x0, 1) << c;
  // Waterfall sheets: two texels from even columns. Bucket from the larger
  // of the row term 4 (top + r - oy - ky) + 74 and the sheet's own depth.
  const int32_t row_term = 4 * (10 - m.scene.oy - m.scene.ky) + 74;
  const std::vector<MeshRun> fall = card_runs_of(2);
  ASSERT_EQ(fall.size(), 4u);
  const int32_t spans[4][2] = {{0, 2}, {2, 4}, {4, 6}, {6, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fall[i].x0, spans[i][0]);
    EXPECT_EQ(fall[i].x1, spans[i][1]);
    const int32_t e = std::max(row_term, 240 + 64 + 2 * (spans[i][0] - 3));
    EXPECT_EQ(fall[i].bucket, (e - lo) / 4 + 1) << i;
  }
  const std::vector<MeshRun> along_z = card_runs_of(3);
  ASSERT_EQ(along_z.size(), 4u);
  EXPECT_EQ(along_z[0].bucket, (std::max(row_term, 240 + 64 + 2 * (3 - 0)) - lo) / 4 + 1);
  // The unit card: last bucket, split at its unused texel.
  EXPECT_EQ(card_runs_of(4), (std::vector<MeshRun>{{0, 2, 0, 4, -2}, {3, 4, 0, 4, -2}}));
}

// A floor with a unit card (block 1, depth 100) and a wall in front of it
// (block 2, depth 160) over part of it.
void unit_behind_wall(MeshFrame& m) {
  m.b.floor(0, 0, 100, 60, 40, 0)
      .lifted_block(20, 20, 30, 30, 100, 0)
      .lifted_block(26, 22, 34, 28, 160, 0, false, true);
}

TEST(CardRuns, CoverPixelsAreDrawnAgainRightAfterTheCardTheyCover) {
  MeshFrame m(100, 60);
  unit_behind_wall(m);
  const size_t n = 100 * 60;
  std::vector<uint8_t> kind(n, 0), owner(n, 0);
  const size_t wall_pixel = m.b.at(27, 24), ground_pixel = m.b.at(22, 31), empty_pixel = m.b.at(23, 31);
  for (size_t p : {wall_pixel, ground_pixel, empty_pixel}) kind[p] = 1, owner[p] = 1;
  // A turned camera is needed for kind 2: not counted here.
  kind[m.b.at(24, 31)] = 2;
  owner[m.b.at(24, 31)] = 1;
  WarpFrame& f = m.frame();
  m.scene.under_unit = kind.data();
  m.scene.under_unit_id = owner.data();
  m.build();
  f.place_surface[empty_pixel] = 0;
  const size_t before = g_mesh_runs.size();
  card_runs(f);
  // The unit card (xz 100) sorts before the wall (xz 160): its 100 texels'
  // rows, then its two cover runs, then the wall's texels.
  std::vector<MeshRun> added(g_mesh_runs.begin() + static_cast<std::ptrdiff_t>(before), g_mesh_runs.end());
  ASSERT_GE(added.size(), 12u);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(added[r].cell, 0) << r;
  EXPECT_EQ(added[10], (MeshRun{27 - 26, 28 - 26, 24 - 22, 1, -1}));
  EXPECT_EQ(added[11], (MeshRun{22, 23, 31, -4, -1}));
  for (size_t i = 12; i < added.size(); ++i) {
    EXPECT_EQ(added[i].cell, 1) << i;
    EXPECT_EQ(added[i].x1 - added[i].x0, 1) << i;  // wall texels one at a time
  }
  EXPECT_EQ(added.size() - 12, 8u * 6u);
}

// With the built-in model on screen every cover list also holds the model
// pixels over lifted blocks, all in depth order; at equal depth the block's
// own pixels come first.
TEST(CardRuns, ModelPixelsJoinEveryCoverListInDepthOrder) {
  MeshFrame m(100, 60);
  unit_behind_wall(m);
  const size_t n = 100 * 60;
  std::vector<uint8_t> kind(n, 0), owner(n, 0), model(n, 0);
  // Block 1's own: a wall pixel (depth 160) and a ground pixel (40 + 4 x 31
  // + 2 x 22 = 208). The model's: on the wall at depths 150, 160 and 300.
  const size_t wall_pixel = m.b.at(27, 24), ground_pixel = m.b.at(22, 31);
  for (size_t p : {wall_pixel, ground_pixel}) kind[p] = 1, owner[p] = 1;
  const size_t model_150 = m.b.at(28, 24), model_160 = m.b.at(30, 25), model_300 = m.b.at(31, 26);
  m.b.xz[model_150] = 150;
  m.b.xz[model_300] = 300;
  for (size_t p : {model_150, model_160, model_300}) model[p] = 1;
  model[m.b.at(32, 26)] = 3;  // the model's own kind 3 never covers
  model[m.b.at(10, 10)] = 1;  // nor does a model pixel off the blocks
  WarpFrame& f = m.frame();
  m.scene.under_unit = kind.data();
  m.scene.under_unit_id = owner.data();
  m.scene.model_code = model.data();
  m.build();
  const size_t before = g_mesh_runs.size();
  card_runs(f);
  std::vector<MeshRun> added(g_mesh_runs.begin() + static_cast<std::ptrdiff_t>(before), g_mesh_runs.end());
  // Block 1's 10 texel rows, its 5 cover runs, the wall's 48 texels, then
  // the wall's cover list: the model pixels alone.
  ASSERT_EQ(added.size(), 10u + 5u + 48u + 3u);
  const MeshRun covers[] = {
      {28 - 26, 29 - 26, 24 - 22, 1, -1},  // model, 150
      {27 - 26, 28 - 26, 24 - 22, 1, -1},  // own, 160
      {30 - 26, 31 - 26, 25 - 22, 1, -1},  // model, 160
      {22, 23, 31, -4, -1},                // own ground, 208
      {31 - 26, 32 - 26, 26 - 22, 1, -1},  // model, 300
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(added[10 + i], covers[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(added[63 + i], covers[i == 0 ? 0 : i == 1 ? 2 : 4]) << i;
}

TEST(CardRuns, WallVerticesFollowTheirOwnPixelsPlaces) {
  MeshFrame m(80, 60);
  m.b.floor(0, 0, 80, 60, 40, 0).lifted_block(20, 20, 28, 26, 160, 10, false, true);
  // The wall's pixels (block 1) get their own depths; one pixel of the
  // wall's rectangle belongs to no block.
  for (int32_t r = 20; r < 26; ++r)
    for (int32_t x = 20; x < 28; ++x) m.b.xz[m.b.at(x, r)] = 160 + (x - 20);
  WarpFrame& f = m.frame();
  f.cam = WarpCam{0, 100, 0, 400, 1, 1, 40, 30, 40};
  m.b.lift[m.b.at(20, 20)] = 0;
  m.build();
  card_runs(f);
  const auto vertex = [&](int32_t i, int32_t j) {
    const size_t v = f.grid_vertices + static_cast<size_t>(j) * 33 + i;
    return CornerXY{g_mesh_xy[v * 2], g_mesh_xy[v * 2 + 1]};
  };
  // Corner (0, 0) touches only the pixel that left the block: plain.
  EXPECT_FLOAT_EQ(vertex(0, 0).x, 20.0f);
  EXPECT_FLOAT_EQ(vertex(0, 0).y, 20.0f);
  // Corner (3, 2) touches pixels of columns 22 and 23: the deeper (23) wins.
  const size_t p = m.b.at(23, 21);
  const CornerXY q = project_place(f, 163.0f, static_cast<float>(m.b.y[p]), 2, false, 21, 23.0f, 22.0f);
  EXPECT_FLOAT_EQ(vertex(3, 2).x, q.x);
  EXPECT_FLOAT_EQ(vertex(3, 2).y, q.y);
  // Its runs: one texel each, 47 of the 48 pixels.
  EXPECT_EQ(card_runs_of(0).size(), 47u);
  // A block whose slot lies beyond the mesh's cells is skipped.
  m.b.blocks[0].slot = 9;
  g_mesh_runs.clear();
  card_runs(f);
  EXPECT_TRUE(g_mesh_runs.empty());
}

TEST(ValueNoise, LatticeValuesAndTheirSmoothInterpolation) {
  EXPECT_EQ(value_lattice(0, 0), 0.0f);
  for (int32_t i = -5; i <= 5; ++i)
    for (int32_t j = -5; j <= 5; ++j) {
      const float l = value_lattice(i * 7919, j * 104729);
      EXPECT_GE(l, 0.0f);
      EXPECT_LE(l, 1.0f);
      EXPECT_FLOAT_EQ(value_noise2(static_cast<float>(i), static_cast<float>(j)), value_lattice(i, j));
    }
  // Continuous across a lattice line, and inside the corner values between.
  const float y = 2.3f;
  EXPECT_NEAR(value_noise2(3.0f - 1e-4f, y), value_noise2(3.0f, y), 1e-3);
  const float mid = value_noise2(3.5f, 4.0f);
  EXPECT_GE(mid, std::min(value_lattice(3, 4), value_lattice(4, 4)) - 1e-6f);
  EXPECT_LE(mid, std::max(value_lattice(3, 4), value_lattice(4, 4)) + 1e-6f);
  EXPECT_NEAR(mid, (value_lattice(3, 4) + value_lattice(4, 4)) / 2, 1e-6);
}

}  // namespace
