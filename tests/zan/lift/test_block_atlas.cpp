// The lifted-block store: atlas sizing and growth, slot hand-out, overlay
// blocks from pixel sets and the three on/off tests.
#include "zan/lift/block_atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "lift_fixture.h"
#include "zan/lift/scene_lift.h"

namespace zan {
namespace {

using lift_test::EnvGuard;
using lift_test::LiftScene;

// Drives the store that copies lifted pixels into 32 by 32 atlas slots and lists them as blocks.
// SetUp sizes the atlas to the scene's width and clears the per-pixel marks; a test then calls
// lift() or alloc_block and reads the shared globals back. The block list, the marks and the atlas
// planes must agree: a new block's mark is its list index plus one, and 0 means no block. The
// switch test at the end needs no atlas and works on feature flags, the map number and environment
// variables.
class BlockAtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on an unsized atlas.
    ASSERT_TRUE(size_block_atlas(scene.W));
    g_layer_lift.assign(scene.N, 0);
    g_layer_lift_overlap.clear();
    g_lift_overlap_present = false;
    g_blocks_present = false;
  }
  // The default xz and y come back as each new block's xz and height, which the tiling test checks
  // as 40 and 8.
  void lift(const std::vector<uint32_t>& pixels, int xz = 40, int y = 8) {
    const int32_t w = scene.W, h = scene.H;
    lift_pixels_to_blocks(&w, &h, pixels, xz, y);
  }
  // Every pixel of the rectangle.
  std::vector<uint32_t> rect(int x, int y, int w, int h) const {
    std::vector<uint32_t> out;
    for (int r = y; r < y + h; ++r) {
      for (int c = x; c < x + w; ++c) out.push_back(static_cast<uint32_t>(scene.at(c, r)));
    }
    return out;
  }
  LiftScene scene;
};

TEST_F(BlockAtlasTest, SizingGivesRowsForThirtyTwoSlotsAndGrowsARowAtATime) {
  LiftScene wide(480, 160);
  g_block_atlas_pending = true;
  // 480 / 32 gives 15 columns, and 32 slots then need three rows of 32 pixels, 96 in all. The
  // colour plane has three bytes per pixel, the others one.
  ASSERT_TRUE(size_block_atlas(480));
  EXPECT_FALSE(g_block_atlas_pending);
  EXPECT_EQ(g_block_atlas_columns, 15);
  EXPECT_EQ(g_block_atlas_height, 96);  // 3 rows of 15 hold 32 slots
  EXPECT_EQ(g_block_atlas.size(), 480u * 96 * 3);
  EXPECT_EQ(g_block_atlas_blur.size(), 480u * 96);
  g_block_atlas_used[5] = 7;
  // The slot handed out equals the length of the block list, so resizing the list picks it: 45 = 3
  // x 15 is column 0 of row 3, at y 96.
  g_scene_blocks.resize(45);  // slot 45 opens a fourth row
  int x = -1, y = -1;
  EXPECT_EQ(alloc_block(&x, &y, 1, false), 45);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 96);
  EXPECT_EQ(g_block_atlas_height, 128);
  EXPECT_EQ(g_block_atlas_used.size(), 480u * 128);
  EXPECT_EQ(g_block_atlas.size(), 480u * 128 * 3);
  EXPECT_EQ(g_block_atlas_used[5], 7);  // kept
  // The third argument, 1, fills the slot's used bytes. Column 31 is the slot's last and column 32
  // already belongs to slot 46, so it must stay 0.
  EXPECT_EQ(g_block_atlas_used[480 * 96 + 31], 1);
  EXPECT_EQ(g_block_atlas_used[480 * 96 + 32], 0);
  // The blur plane is cleared on request only.
  g_scene_blocks.resize(46);
  g_block_atlas_blur[480 * 96 + 32] = 9;
  // alloc_block does not add to the list, so the repeated call gets slot 46 again. That slot
  // starts at x 32, the byte set to 9 above.
  EXPECT_EQ(alloc_block(&x, &y, 0, false), 46);
  EXPECT_EQ(g_block_atlas_blur[480 * 96 + 32], 9);
  EXPECT_EQ(alloc_block(&x, &y, 0, true), 46);
  EXPECT_EQ(g_block_atlas_blur[480 * 96 + 32], 0);
  EXPECT_EQ(g_block_atlas_height, 128);
}

TEST_F(BlockAtlasTest, ANarrowFrameLeavesTheAtlasPending) {
  g_block_atlas_pending = true;
  // 31 is one pixel short of a single column, so the call must fail without touching the size
  // SetUp gave.
  EXPECT_FALSE(size_block_atlas(31));
  EXPECT_TRUE(g_block_atlas_pending);
  EXPECT_EQ(g_block_atlas_width, 240);  // as it was
}

TEST_F(BlockAtlasTest, APixelSetIsCutIntoTilesOfThirtyTwo) {
  // Tiles are cut from the corner of the set's bounding box, not from a fixed grid: 70 splits into
  // 32 + 32 + 6 and 40 into 32 + 8, numbered row by row.
  lift(rect(10, 20, 70, 40));
  ASSERT_EQ(g_scene_blocks.size(), 6u);
  const int widths[] = {32, 32, 6, 32, 32, 6}, heights[] = {32, 32, 32, 8, 8, 8};
  const int xs[] = {10, 42, 74, 10, 42, 74}, ys[] = {20, 20, 20, 52, 52, 52};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const SceneBlock& b = g_scene_blocks[static_cast<size_t>(i)];
    EXPECT_EQ(b.x, xs[i]);
    EXPECT_EQ(b.y, ys[i]);
    EXPECT_EQ(b.w, widths[i]);
    EXPECT_EQ(b.h, heights[i]);
    EXPECT_EQ(b.slot, i);
    EXPECT_EQ(b.xz, 40);
    EXPECT_EQ(b.height, 8);
    EXPECT_EQ(b.is_overlay, 1);
  }
  EXPECT_TRUE(g_blocks_present);
  EXPECT_EQ(g_layer_lift[scene.at(10, 20)], 1);
  EXPECT_EQ(g_layer_lift[scene.at(79, 59)], 6);
  EXPECT_EQ(scene.atlas_used(2, 5, 31), 1);
  EXPECT_EQ(scene.atlas_used(2, 6, 0), 0);  // past the 6-wide tile
}

TEST_F(BlockAtlasTest, NewBlocksTakeTheDefaults) {
  lift({static_cast<uint32_t>(scene.at(3, 4))});
  ASSERT_EQ(g_scene_blocks.size(), 1u);
  const SceneBlock& b = g_scene_blocks[0];
  EXPECT_EQ(b.shade_row, 1e9f);
  EXPECT_EQ(b.shade, 1.0f);
  EXPECT_EQ(b.is_prop, 0);
  EXPECT_EQ(b.spire_size, 0);
  EXPECT_EQ(b.spire[0], -1);
  EXPECT_EQ(b.spire[1], 0);
  EXPECT_EQ(b.per_pixel_depth, 0);
  EXPECT_EQ(b.fade, 1.0f);
  EXPECT_EQ(b.has_card, 0);
  EXPECT_EQ(b.order, 1 << 30);
  EXPECT_EQ(b.alpha_scale, 1.0f);
  EXPECT_EQ(b.kind, 0);
  EXPECT_EQ(b.prop_id, -1);
  EXPECT_EQ(b.phase, 0);
  EXPECT_EQ(b.flame_heat, 1.0f);
  EXPECT_EQ(b.flame_width, 1.0f);
  EXPECT_EQ(b.flame_palette, 0);
  EXPECT_EQ(b.hidden, 0);
  EXPECT_EQ(b.w, 1);
  EXPECT_EQ(b.h, 1);
}

TEST_F(BlockAtlasTest, TheListStopsAtTwoHundredFiftyFourBlocks) {
  const SceneBlock filler{};
  // From 254 nothing may be added; from 253 the first of the three tiles fits and the other two
  // are dropped.
  for (const size_t start : {size_t{254}, size_t{253}}) {
    SCOPED_TRACE(start);
    g_scene_blocks.assign(start, filler);
    lift(rect(0, 0, 70, 10));  // three tiles offered
    EXPECT_EQ(g_scene_blocks.size(), 254u);
  }
}

TEST_F(BlockAtlasTest, AnEmptyTileAddsNothingAndItsSlotIsReused) {
  // Two pixels 70 rows apart: the middle tile (rows 32..63) holds neither.
  lift({static_cast<uint32_t>(scene.at(0, 0)), static_cast<uint32_t>(scene.at(0, 70))});
  // The box is 71 rows high, so it offers tiles at rows 0, 32 and 64. The empty one is never
  // listed, so the last takes slot 1, and row 70 becomes its local row 6.
  ASSERT_EQ(g_scene_blocks.size(), 2u);
  EXPECT_EQ(g_scene_blocks[0].slot, 0);
  EXPECT_EQ(g_scene_blocks[1].slot, 1);
  EXPECT_EQ(g_scene_blocks[1].y, 64);
  EXPECT_EQ(g_scene_blocks[1].h, 7);
  EXPECT_EQ(g_layer_lift[scene.at(0, 70)], 2);
  EXPECT_EQ(scene.atlas_used(1, 0, 6), 1);
}

TEST_F(BlockAtlasTest, AnOwnedPixelKeepsItsMarkAndIsCopiedIntoTheOverlay) {
  std::vector<uint8_t> picture(scene.N * 3, 0);
  const size_t p = scene.at(5, 6);
  picture[3 * p] = 200;
  picture[3 * p + 1] = 100;
  picture[3 * p + 2] = 50;
  g_fill_frame_rgb = picture.data();
  g_layer_lift[p] = 3;  // a unit's block
  g_layer_xz[p] = 999;  // the unit's depth over the ground's 100
  // Mark 3 stands for list index 2, so three blocks must exist. The overlay then becomes index and
  // slot 3.
  g_scene_blocks.assign(3, SceneBlock{});
  lift({static_cast<uint32_t>(p)});
  // Reset before the asserts, because a failing one leaves the function and the global would point
  // into the destroyed picture.
  g_fill_frame_rgb = nullptr;
  ASSERT_EQ(g_scene_blocks.size(), 4u);
  EXPECT_EQ(g_layer_lift[p], 3);
  ASSERT_TRUE(g_lift_overlap_present);
  ASSERT_EQ(g_layer_lift_overlap.size(), scene.N);
  EXPECT_EQ(g_layer_lift_overlap[p], 1);
  EXPECT_EQ(g_layer_lift_overlap[p + 1], 0);
  const uint8_t* rgb = scene.atlas_rgb(3, 0, 0);
  EXPECT_EQ(rgb[0], 200);
  EXPECT_EQ(rgb[1], 100);
  EXPECT_EQ(rgb[2], 50);
  EXPECT_EQ(g_layer_xz[p], 100);  // the ground is back under it
}

TEST(BlockSwitches, WallsStayFlatOnTheFireMapAndFallsOnlyOnMapSeventyThree) {
  LiftScene scene;
  settings_set_feature_flag(FeatureFlag::lift_walls, true);
  settings_set_feature_flag(FeatureFlag::special_effects, true);
  scene.set_map(99);
  EXPECT_FALSE(lift_walls_on());
  {
    // Only the variable's presence counts, so even "0" lifts the walls on map 99.
    EnvGuard fire("ZAN_FIRE_MAP_LIFT", "0");  // any value
    EXPECT_TRUE(lift_walls_on());
  }
  scene.set_map(98);
  EXPECT_TRUE(lift_walls_on());
  settings_set_feature_flag(FeatureFlag::lift_walls, false);
  EXPECT_FALSE(lift_walls_on());
  {
    // The variable wins over the lift_walls flag, which is off here.
    EnvGuard forced("ZAN_PERSP_LIFT_WALLS");
    EXPECT_TRUE(lift_walls_on());
  }
  for (const int map : {72, 74, 1}) {
    scene.set_map(map);
    EXPECT_FALSE(falls_on()) << map;
  }
  scene.set_map(73);
  EXPECT_TRUE(falls_on());
  {
    // Presence alone turns the falls off, although the map and the special_effects flag both allow
    // them.
    EnvGuard off("ZAN_NO_FALLS", "0");
    EXPECT_FALSE(falls_on());
  }
  settings_set_feature_flag(FeatureFlag::special_effects, false);
  EXPECT_FALSE(falls_on());
  settings_set_feature_flag(FeatureFlag::lift_props, false);
  EXPECT_FALSE(lift_props_on());
  {
    // Here the value matters, unlike the variables above: with the flag off, "0" leaves props flat
    // and "1" lifts them.
    EnvGuard zero("ZAN_PERSP_LIFT_PROPS", "0");
    EXPECT_FALSE(lift_props_on());
  }
  {
    EnvGuard one("ZAN_PERSP_LIFT_PROPS", "1");
    EXPECT_TRUE(lift_props_on());
  }
}

}  // namespace
}  // namespace zan
