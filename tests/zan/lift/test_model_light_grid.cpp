// The model light grid: which maps get one, occupancy, heights, night mode
// and the keep rule.
#include "../capture/scene_fixture.h"
#include "model_fixture.h"
#include "zan/lift/model_light_grid.h"
#include "zan/settings/map_settings.h"

namespace {

using model_test::P;
using model_test::SyntheticModel;
using model_test::TableScope;

constexpr P kUp{0, 1, 0};

class LightGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    zan::map_settings_reset_for_tests();
    zan::model_light_grid_reset_for_tests();
  }
  void TearDown() override { zan::model_light_grid_reset_for_tests(); }
};

int height(const zan::ModelLightGrid& g, int x, int z) { return g.heights[(z + 32) * 96 + (x + 32)]; }

int occupancy(const zan::ModelLightGrid& g, float x, float y, float z) {
  const int cx = static_cast<int>(std::floor(x / 4)) - g.origin_x;
  const int cy = static_cast<int>(std::floor(y / 4)) - g.origin_y;
  const int cz = static_cast<int>(std::floor(z / 4)) - g.origin_z;
  if (cx < 0 || cy < 0 || cz < 0 || cx >= g.size_x || cy >= g.size_y || cz >= g.size_z) return -1;
  return g.occupancy[(static_cast<size_t>(cz) * g.size_y + cy) * g.size_x + cx];
}

// A top at height 48 over cells 1..2 (centres 48 and 80), a flat face
// whose first vertex normal leans (ny 0.5) over cell (5, 5), a triangle at
// height 16 whose edges pass through the centres of cells 10..12, and a top
// left of the map (cells -2, -1).
void add_tops(SyntheticModel& m) {
  m.quad({32, 48, 32}, {32, 48, 96}, {96, 48, 96}, {96, 48, 32});
  m.triangle({160, 64, 160}, {160, 64, 224}, {224, 64, 160}, 0, 0, {0.866f, 0.5f, 0});
  m.triangle({336, 16, 336}, {336, 16, 400}, {400, 16, 336});
  m.triangle({-80, 48, 32}, {-80, 48, 96}, {-16, 48, 32});
}

TEST_F(LightGrid, HeightsFromUpFacingTops) {
  SyntheticModel m(62);
  add_tops(m);
  TableScope scope({m.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(62);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->map_id, 62);
  // Bounds x -80..400, y 16..64, z 32..400 in cells of 4, one spare cell
  // below and two above.
  EXPECT_EQ(g->origin_x, -21);
  EXPECT_EQ(g->origin_y, 3);
  EXPECT_EQ(g->origin_z, 7);
  EXPECT_EQ(g->size_x, 123);
  EXPECT_EQ(g->size_y, 15);
  EXPECT_EQ(g->size_z, 95);
  ASSERT_EQ(g->occupancy.size(), 123u * 15u * 95u);
  ASSERT_EQ(g->heights.size(), 9216u);

  std::vector<int> expected(9216, -1);
  for (int x : {1, 2})
    for (int z : {1, 2}) expected[(z + 32) * 96 + x + 32] = 3;
  for (auto [x, z] : {std::pair{10, 10}, {11, 10}, {12, 10}, {10, 11}, {11, 11}, {10, 12}})
    expected[(z + 32) * 96 + x + 32] = 1;
  for (int z = -32; z < 64; ++z)
    for (int x = -32; x < 64; ++x) EXPECT_EQ(height(*g, x, z), expected[(z + 32) * 96 + x + 32]) << x << "," << z;

  // Map 62 tests no face for flatness: the tops are surfaces of the grid.
  EXPECT_EQ(occupancy(*g, 64, 48, 64), 1);
  EXPECT_EQ(occupancy(*g, 64, 40, 64), 0);
  EXPECT_EQ(occupancy(*g, 170, 64, 170), 1);
}

TEST_F(LightGrid, GridOnlyFacesFillEmptyCells) {
  SyntheticModel m(62);
  // A wall at x 130, z 32..64, then one flagged 0x0200 at z 48..80: the
  // cells they share stay 1. An up-facing top flagged 0x0200 over cell
  // (20, 20) marks its cells 2 and gives no height.
  m.quad({130, 16, 32}, {130, 48, 32}, {130, 48, 64}, {130, 16, 64}, 0, 0, {1, 0, 0});
  m.quad({130, 16, 48}, {130, 48, 48}, {130, 48, 80}, {130, 16, 80}, 0, 0x0200, {1, 0, 0});
  m.quad({640, 16, 640}, {640, 16, 704}, {704, 16, 704}, {704, 16, 640}, 0, 0x0200);
  TableScope scope({m.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(62);
  ASSERT_NE(g, nullptr);
  for (float z : {33.0f, 47.0f, 56.0f, 63.0f}) EXPECT_EQ(occupancy(*g, 130, 30, z), 1) << z;
  for (float z : {69.0f, 75.0f, 79.0f}) EXPECT_EQ(occupancy(*g, 130, 30, z), 2) << z;
  EXPECT_EQ(occupancy(*g, 126, 30, 56), 0);
  EXPECT_EQ(occupancy(*g, 660, 16, 660), 2);
  EXPECT_EQ(height(*g, 20, 20), -1);
}

TEST_F(LightGrid, FlatTestedMapsWithoutHeights) {
  // Map 90 tests faces for flatness and takes no heights: its top is no
  // surface of the grid, its wall is.
  SyntheticModel m(90);
  add_tops(m);
  m.quad({130, 16, 32}, {130, 48, 32}, {130, 48, 64}, {130, 16, 64}, 0, 0, {1, 0, 0});
  TableScope scope({m.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(90);
  ASSERT_NE(g, nullptr);
  for (int8_t h : g->heights) ASSERT_EQ(h, -1);
  EXPECT_EQ(occupancy(*g, 64, 48, 64), 0);
  EXPECT_EQ(occupancy(*g, 130, 30, 40), 1);
}

TEST_F(LightGrid, Map91FixedCells) {
  SyntheticModel m(91);
  add_tops(m);
  TableScope scope({m.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(91);
  ASSERT_NE(g, nullptr);
  for (int z = -32; z < 64; ++z)
    for (int x = -32; x < 64; ++x) {
      const bool fixed = (x == 0 && z == 2) || (x == 7 && z == 1);
      EXPECT_EQ(height(*g, x, z), fixed ? 2 : -1) << x << "," << z;
    }
}

TEST_F(LightGrid, MapsWithoutAGrid) {
  SyntheticModel m84(84), m2(2), m63(63);
  add_tops(m84);
  add_tops(m2);
  TableScope scope({m84.record(), m2.record()});
  EXPECT_EQ(zan::model_light_grid(84), nullptr) << "a model, but no grid map";
  EXPECT_EQ(zan::model_light_grid(2), nullptr);
  EXPECT_EQ(zan::model_light_grid(63), nullptr) << "a grid map without a model";
  EXPECT_EQ(zan::model_light_grid(-1), nullptr);
}

TEST_F(LightGrid, KeptUntilAnotherGridMap) {
  SyntheticModel m62(62), m63(63);
  add_tops(m62);
  m63.triangle({0, 0, 0}, {0, 0, 40}, {40, 0, 0});
  TableScope scope({m62.record(), m63.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(62);
  ASSERT_NE(g, nullptr);
  auto& poked = const_cast<zan::ModelLightGrid*>(g)->heights[0];
  poked = 55;
  EXPECT_EQ(zan::model_light_grid(62), g);
  EXPECT_EQ(g->heights[0], 55) << "asked again: not rebuilt";
  EXPECT_EQ(zan::model_light_grid(2), nullptr);
  EXPECT_EQ(zan::model_light_grid(84), nullptr);
  EXPECT_EQ(g->map_id, 62);
  EXPECT_EQ(zan::model_light_grid(62), g);
  EXPECT_EQ(g->heights[0], 55) << "a map without a grid in between keeps it";
  EXPECT_EQ(zan::model_light_grid(63)->map_id, 63);
  EXPECT_EQ(height(*zan::model_light_grid(62), 1, 1), 3);
  EXPECT_EQ(g->heights[0], -1) << "rebuilt after another grid map";
}

// The ship at night: every face with a floor projection gives height 0,
// under faces and faces seen edge-on from above are left out.
void add_ship(SyntheticModel& m) {
  m.quad({32, 64, 32}, {32, 64, 96}, {96, 64, 96}, {96, 64, 32});                            // deck, cells 1..2
  m.quad({160, 8, 160}, {160, 8, 192}, {192, 8, 192}, {192, 8, 160}, 0, 0x0008);             // under, cell 5
  m.quad({176, 0, 16}, {176, 64, 16}, {176, 64, 80}, {176, 0, 80}, 0, 0, {1, 0, 0});         // wall on x 176
  m.triangle({224, 0, 224}, {224, 0, 288}, {288, 64, 224}, 0, 0, {-0.707f, 0.707f, 0});  // slope, cells 7..8
}

TEST_F(LightGrid, ShipAtNight) {
  ASSERT_TRUE(zan::map_setting(zan::MapSettingKey::ship_light, 58));
  ASSERT_TRUE(zan::ship_light_on(58));
  EXPECT_FALSE(zan::ship_light_on(62));
  EXPECT_FALSE(zan::ship_light_on(-1));
  SyntheticModel m(58);
  add_ship(m);
  TableScope scope({m.record()});
  const zan::ModelLightGrid* g = zan::model_light_grid(58);
  ASSERT_NE(g, nullptr);
  std::vector<int> expected(9216, -1);
  for (auto [x, z] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}, {7, 7}, {8, 7}, {7, 8}}) expected[(z + 32) * 96 + x + 32] = 0;
  for (int z = -32; z < 64; ++z)
    for (int x = -32; x < 64; ++x) EXPECT_EQ(height(*g, x, z), expected[(z + 32) * 96 + x + 32]) << x << "," << z;
  // Night mode tests flatness: the deck is no surface of the grid, the
  // wall and the slope are, the under face is left out.
  EXPECT_EQ(occupancy(*g, 64, 64, 64), 0);
  EXPECT_EQ(occupancy(*g, 176, 32, 48), 1);
  EXPECT_EQ(occupancy(*g, 240, 16, 240), 1);
  EXPECT_EQ(occupancy(*g, 176, 8, 176), 0);
}

TEST_F(LightGrid, ChildNoShipGrid) {
  if (!scene_test::in_child()) GTEST_SKIP();
  SyntheticModel m(58);
  add_ship(m);
  TableScope scope({m.record()});
  EXPECT_FALSE(zan::ship_light_on(58));
  EXPECT_EQ(zan::model_light_grid(58), nullptr);
}

TEST_F(LightGrid, ShipSwitches) {
  if (scene_test::in_child()) GTEST_SKIP();
  for (const auto& env : {std::vector<std::pair<const char*, const char*>>{{"ZAN_SHIP_GRID_LIGHT", "0"}},
                          std::vector<std::pair<const char*, const char*>>{{"ZAN_NIGHT_SHIP", "0"}}}) {
    const scene_test::ChildRun run = scene_test::run_child("LightGrid.ChildNoShipGrid", env);
    EXPECT_EQ(run.status, 0) << env[0].first << "\n" << run.output;
  }
}

}  // namespace
