// Waterfall cards of map 73: the falls' grids, the two-frame simulation
// step, the cards cut from a grid and the block limit.
#include "zan/lift/waterfall_cards.h"

#include <gtest/gtest.h>

#include <vector>

#include "lift_fixture.h"

namespace zan {
namespace {

using lift_test::LiftScene;

class Waterfalls : public ::testing::Test {
 protected:
  void SetUp() override {
    s.set_map(73);
    s.origin_x = 120;
    s.origin_y = 100;
    settings_set_feature_flag(FeatureFlag::special_effects, true);
    g_fall_grid_serial = 0xFFFFFFFFu;
    ASSERT_TRUE(size_block_atlas(s.W));
  }
  void run(uint32_t serial) {
    g_frame_capture.serial = serial;
    waterfall_cards(s.W, s.H, s.box_x, s.box_y, s.origin_x, s.origin_y);
  }
  LiftScene s{480, 280};
};

TEST_F(Waterfalls, FallZerosGridAndCards) {
  run(1000);
  const FallGrid& g = g_fall_grids[0];
  EXPECT_EQ(g.x0, 6);
  EXPECT_EQ(g.y0, -78);
  EXPECT_EQ(g.columns, 35);
  EXPECT_EQ(g.rows, 36);
  ASSERT_EQ(g.cells.size(), 35u * 36u);
  int cards = 0;
  for (const SceneBlock& b : g_scene_blocks) {
    EXPECT_EQ(b.kind, 3);
    EXPECT_EQ(b.is_prop, 1);
    EXPECT_EQ(b.self_lit, 1);
    EXPECT_EQ(b.w, 32);
    EXPECT_EQ(b.flame_x, 120.0f);
    EXPECT_EQ(b.flame_y, 100.0f);
    if (b.phase != 0) continue;
    ++cards;
    // The card stands at z = 64 + 12: x = 2 B + 76 with B the tile's middle column.
    const int B = b.x - s.origin_x + 16;
    EXPECT_EQ(b.xz, 2 * B + 152);
    EXPECT_EQ(b.height, 192);
    EXPECT_EQ((b.y - s.origin_y - g.y0) % 32, 0);
  }
  EXPECT_GT(cards, 0);
  EXPECT_LE(cards, 6);  // a 70 x 72 grid is at most 3 x 3 tiles
  EXPECT_EQ(g_falls_record, static_cast<const void*>(g_fall_grids.data()));
}

TEST_F(Waterfalls, TheMistMovesEverySecondFrame) {
  run(10);
  EXPECT_EQ(g_fall_grid_serial, 5u);
  const std::vector<std::pair<float, float>> first = g_fall_grids[3].cells;
  g_fall_grids[3].cells[0].first = 0.5f;  // not a simulation's value
  run(11);
  EXPECT_EQ(g_fall_grids[3].cells[0].first, 0.5f);
  run(12);
  EXPECT_EQ(g_fall_grid_serial, 6u);
  EXPECT_NE(g_fall_grids[3].cells[0].first, 0.5f);
  EXPECT_NE(g_fall_grids[3].cells, first);
}

TEST_F(Waterfalls, OnlyCoveredCellsWithinATilesReachMakeACard) {
  g_fall_grid_serial = 10;  // no simulation: the grids are as set here
  for (FallGrid& g : g_fall_grids) g = FallGrid{};
  FallGrid& g = g_fall_grids[0];
  g.x0 = 0;
  g.y0 = 0;
  g.columns = 34;
  g.rows = 16;
  g.cells.assign(34 * 16, {0.0f, 0.8f});
  g.cells[17] = {0.5f, 0.9f};  // row 0, column 17: past the first tile's reach
  run(20);
  ASSERT_EQ(g_scene_blocks.size(), 1u);
  const SceneBlock& b = g_scene_blocks[0];
  EXPECT_EQ(b.x, 32 + 120);
  EXPECT_EQ(b.y, 100);
  for (int v = 0; v < 32; ++v) {
    for (int u = 0; u < 32; ++u) {
      // Cells 16 and 17 of rows 0 and 1 reach pixels 0..3 of rows 0..1.
      EXPECT_EQ(s.atlas_used(0, u, v), u < 4 && v < 2 ? 1 : 0) << u << "," << v;
    }
  }
}

TEST_F(Waterfalls, AFullListTakesNoCardButTheMistStillMoves) {
  g_scene_blocks.assign(254, SceneBlock{});
  run(30);
  EXPECT_EQ(g_scene_blocks.size(), 254u);
  EXPECT_EQ(g_fall_grid_serial, 15u);
  EXPECT_EQ(g_fall_grids[0].columns, 35);
  g_scene_blocks.clear();
  s.set_map(72);
  run(40);
  EXPECT_TRUE(g_scene_blocks.empty());
  EXPECT_EQ(g_fall_grid_serial, 15u);
}

TEST(FallHash, FoldsToTheUnitRange) {
  // h = (v ^ v >> 13) x 1274126177; (h ^ h >> 16) & 0xFFFF over 65535.
  EXPECT_EQ(fall_hash(0), 0.0f);
  const uint32_t v = 12345;
  const uint32_t h = (v ^ (v >> 13)) * 1274126177u;
  EXPECT_FLOAT_EQ(fall_hash(v), static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f);
}

}  // namespace
}  // namespace zan
