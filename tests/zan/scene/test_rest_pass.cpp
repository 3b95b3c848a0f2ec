// The rest pass on small synthetic layers: the ground back under free
// sprites, the cursor box, the strike overlay in lift and mesh mode, the
// published scene view with the fall card, and the strike target. The ice
// marks and the overlay lifter are recording doubles.
#include "zan/scene/rest_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/scoped_calls.h"
#include "sprite_scene.h"
#include "zan/lift/lift.h"
#include "zan/scene/viewer_hud.h"

namespace zan {

namespace {
// One recorded call of lift_pixels_to_blocks: the pixel indices in ascending order, with the depth
// and height passed for them.
struct Lifted {
  std::vector<uint32_t> pixels;
  int xz, y;
};
// Shared by both doubles: a test fills ice with the pixel indices to mark, and the doubles write
// lifted and ice_calls. RestTest::SetUp replaces the whole script, so ice has to be set after that
// call.
struct Script {
  std::vector<uint32_t> ice;
  std::vector<Lifted> lifted;
  int ice_calls = 0;
};
Script g_script;

// Recording double of the ice marks.
void ice_marks_double(const uint8_t*, int width, int height, int, int) {
  ++g_script.ice_calls;
  // Rebuilt from zeros at each call, so marks from an earlier pass do not leak into the next. The
  // indices in ice are not checked and must lie below width * height.
  g_layer_ice_sprite.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (const uint32_t p : g_script.ice) g_layer_ice_sprite[p] = 1;
}
// Held at namespace scope, so the double is in place before main runs the tests and no fixture has
// to install it.
const ScopedCalls<RestPassCalls> g_ice_double{rest_pass_calls(), {.mark_ice_sprite_pixels = ice_marks_double}};
}  // namespace

// Stands outside the unnamed namespace because the rest pass reaches it by its linked name;
// inside, it would be a separate function and no call would be recorded.
void lift_pixels_to_blocks(const int32_t*, const int32_t*, const std::vector<uint32_t>& pixels, int xz, int y) {
  // Sorted so that the expectations compare which pixels were lifted, not the order in which the
  // pass walked the region.
  std::vector<uint32_t> sorted = pixels;
  std::sort(sorted.begin(), sorted.end());
  g_script.lifted.push_back(Lifted{sorted, xz, y});
}

namespace {

using sprite_test::SpriteScene;

class RestTest : public ::testing::Test {
 protected:
  // Zero atlas columns and an empty lift layer give mesh mode, so lift_mode() has to come after
  // this. Tests that loop over modes call SetUp again, because the pass rewrites the layers in
  // place.
  void SetUp() override {
    SpriteScene::reset_layers();
    g_script = Script{};
    g_block_atlas_columns = 0;
    g_layer_overlay.clear();
    g_layer_lift.clear();
  }
  // A sprite pixel: free (sprite byte 1) or already placed.
  void sprite(int c, int r, bool free = true) {
    scene.code(c, r, 4, 0);
    g_layer_sprite[SpriteScene::at(c, r)] = free ? 1 : 0;
  }
  // In this mode the strike pixels go to lift_pixels_to_blocks instead of being marked in
  // g_layer_overlay.
  void lift_mode() {
    g_block_atlas_columns = 2;
    g_layer_lift.assign(SpriteScene::L, 0);
    g_layer_ground_xz.assign(SpriteScene::L, 0);
  }
  SpriteScene scene;
  // Bound to the build owned by scene, so scene has to stay declared first: members are
  // initialised in declaration order.
  zan_focus_detail::SceneBuild& b = *scene.build;
};

TEST_F(RestTest, SavedGroundGoesBackUnderFreeSprites) {
  for (const bool box_only : {false, true}) {
    SCOPED_TRACE(box_only);
    SpriteScene::reset_layers();
    g_layer_ground_xz.assign(SpriteScene::L, 40);
    g_layer_ground_y.assign(SpriteScene::L, 6);
    g_layer_ground_surface.assign(SpriteScene::L, 2);
    sprite(5, 5);
    sprite(6, 5, false);
    // Both pixels start at 900, far from the saved 40, so a restored pixel can be told from an
    // untouched one.
    g_layer_xz[SpriteScene::at(5, 5)] = g_layer_xz[SpriteScene::at(6, 5)] = 900;
    b.ground_saved = true;
    b.focus_box_only = box_only;
    b.rest_pass();
    // A box-only build skips the restore and the free pixel keeps 900; a full build gives it depth
    // 40, height 6 and surface 2 from the saved ground.
    EXPECT_EQ(g_layer_xz[SpriteScene::at(5, 5)], box_only ? 900 : 40);
    EXPECT_EQ(g_layer_y[SpriteScene::at(5, 5)], box_only ? 0 : 6);
    EXPECT_EQ(g_layer_surface[SpriteScene::at(5, 5)], box_only ? 1 : 2);
    EXPECT_EQ(g_layer_xz[SpriteScene::at(6, 5)], 900);  // seated: stays
  }
}

// The cursor at column 30, row 70, height 16, depth 200.
class CursorBoxTest : public RestTest {
 protected:
  void SetUp() override {
    RestTest::SetUp();
    b.cursor_found = 1;
    b.cursor_column = 30;
    b.cursor_row = 70;
    b.cursor_height = 16;
    b.cursor_depth = 200;
    g_bodies_classified = true;
    // Five bodies make the indices 3 and 4 below valid; pixels left at 0xFFFF in the blob layer
    // belong to no body.
    g_body_count = 5;
    g_body_cursor_piece[3] = 1;
    g_body_ice[4] = 1;
    g_layer_blob.assign(SpriteScene::L, 0xFFFF);
    sprite(30, 10);  // a cursor piece, 60 rows above
    g_layer_blob[SpriteScene::at(30, 10)] = 3;
    sprite(31, 50);  // no body, 20 rows above: not a piece
    sprite(32, 60);  // no body, 10 rows above: a piece
    sprite(33, 65);  // an ice body
    g_layer_blob[SpriteScene::at(33, 65)] = 4;
    sprite(34, 66);  // under an ice sprite
    // Row 66 is just 4 rows above the cursor row, so distance alone does not rule this pixel out
    // as a piece; the ice mark has to do it.
    g_script.ice = {static_cast<uint32_t>(SpriteScene::at(34, 66))};
  }
};

TEST_F(CursorBoxTest, PiecesLieFlatAndTheRestGoesToTheRenderer) {
  for (const bool warp : {true, false}) {
    SCOPED_TRACE(warp);
    // The first round has already flattened the pieces and cleared their sprite bytes, so the
    // second needs fresh layers.
    SetUp();
    g_frame_capture.warp_hook_on = warp ? 1 : 0;
    b.rest_pass();
    EXPECT_EQ(g_script.ice_calls, 1);
    ASSERT_EQ(g_layer_cursor_flat.size(), SpriteScene::L);
    for (const size_t p : {SpriteScene::at(30, 10), SpriteScene::at(32, 60)}) {
      const int r = static_cast<int>(p / SpriteScene::W);
      EXPECT_EQ(g_layer_y[p], 16);
      // The depth follows the pixel's own row, not cursor_depth: 32 + 4 * 10 = 72 for the piece at
      // row 10 and 32 + 4 * 60 = 272 for the one at row 60.
      EXPECT_EQ(g_layer_xz[p], 32 + 4 * r);
      EXPECT_EQ(g_layer_surface[p], 1);
      EXPECT_EQ(g_layer_sprite[p], 0);
      EXPECT_EQ(g_layer_cursor_flat[p], 1);
    }
    const size_t other = SpriteScene::at(31, 50);
    // With the warp hook on, a pixel that is no piece is flagged for the renderer and stays a free
    // sprite at its old depth of 100. With it off, the pass seats the pixel itself, at the cursor
    // depth 200 with surface 2.
    EXPECT_EQ(g_layer_cursor_box[other], warp ? 1 : 0);
    EXPECT_EQ(g_cursor_box_used, warp);
    EXPECT_EQ(g_layer_xz[other], warp ? 100 : 200);
    EXPECT_EQ(g_layer_surface[other], warp ? 1 : 2);
    EXPECT_EQ(g_layer_sprite[other], warp ? 1 : 0);
    // Ice pixels stay free sprites in both modes, whether the ice comes from the body (33, 65) or
    // from the ice layer (34, 66), and they are not flagged for the cursor box either.
    for (const size_t ice : {SpriteScene::at(33, 65), SpriteScene::at(34, 66)}) {
      EXPECT_EQ(g_layer_sprite[ice], 1);
      EXPECT_EQ(g_layer_xz[ice], 100);
      EXPECT_EQ(g_layer_cursor_box[ice], 0);
    }
  }
}

// Pixel (32, 60) counts as a piece by its row in the test above. Here it keeps depth 100, so the
// row rule applies only once some body is a cursor piece.
TEST_F(CursorBoxTest, NoPieceAmongTheBodiesMeansNoBoxStep) {
  g_body_cursor_piece[3] = 0;
  g_frame_capture.warp_hook_on = 1;
  b.rest_pass();
  EXPECT_TRUE(g_layer_cursor_flat.empty());
  EXPECT_FALSE(g_cursor_box_used);
  EXPECT_EQ(g_layer_xz[SpriteScene::at(32, 60)], 100);
}

// One unit at world (100, 8, 60): column 20, foot row 40.
class StrikeTest : public RestTest {
 protected:
  void SetUp() override {
    RestTest::SetUp();
    g_frame_capture.strike_on = 1;
    b.unit_count = 1;
    b.units[0] = UnitPlace{100, 8, 60, 0, 1.0f, 0, 1, 1};
    // Attached: a seated pixel and two clumps of free pixels next to it.
    sprite(10, 10, false);
    // The seat differs from the unit in depth (300 against 100 + 60 = 160) and height (24 against
    // 8), so the expected values show which of the two a region took.
    g_layer_xz[SpriteScene::at(10, 10)] = 300;
    g_layer_y[SpriteScene::at(10, 10)] = 24;
    g_layer_surface[SpriteScene::at(10, 10)] = 2;
    for (int c = 11; c <= 12; ++c) sprite(c, 10);
    // Row 11 is empty between this pixel and the seated one, so attachment has to reach across a
    // one-row gap.
    sprite(10, 12);
    // Floating near the unit, and floating 40 columns from it.
    for (int c = 18; c <= 20; ++c) sprite(c, 30);
    for (int c = 60; c <= 62; ++c) sprite(c, 30);
  }
  // Sorted like the recorded pixels, so a test can list the cells in any order.
  static std::vector<uint32_t> pixels(std::initializer_list<std::pair<int, int>> cells) {
    std::vector<uint32_t> out;
    for (const auto& [c, r] : cells) out.push_back(static_cast<uint32_t>(SpriteScene::at(c, r)));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(StrikeTest, RegionsTakeTheSeatedPlaceOrTheNearestUnit) {
  for (const bool lift : {true, false}) {
    SCOPED_TRACE(lift);
    SetUp();
    if (lift) lift_mode();
    b.rest_pass();
    for (const auto& [c, r] : {std::pair{11, 10}, {12, 10}, {10, 12}}) {
      const size_t p = SpriteScene::at(c, r);
      EXPECT_EQ(g_layer_xz[p], 300);
      EXPECT_EQ(g_layer_y[p], 24);
      // Depth and height are copied from the seated neighbour, but its surface 2 is not: placed
      // strike pixels get surface 3.
      EXPECT_EQ(g_layer_surface[p], 3);
      EXPECT_EQ(g_layer_sprite[p], 0);
    }
    for (int c = 18; c <= 20; ++c) {
      // The unit's x + z, 100 + 60, with the unit's height 8 on the next line.
      EXPECT_EQ(g_layer_xz[SpriteScene::at(c, 30)], 160);
      EXPECT_EQ(g_layer_y[SpriteScene::at(c, 30)], 8);
      EXPECT_EQ(g_layer_surface[SpriteScene::at(c, 30)], 3);
    }
    // Forty columns from the unit is too far: these pixels keep depth 100 and stay free sprites.
    for (int c = 60; c <= 62; ++c) {
      EXPECT_EQ(g_layer_xz[SpriteScene::at(c, 30)], 100);
      EXPECT_EQ(g_layer_sprite[SpriteScene::at(c, 30)], 1);
    }
    if (lift) {
      // Both attached clumps arrive in one call, ahead of the floating region. A change that lifts
      // them separately or in another order breaks these indices.
      ASSERT_EQ(g_script.lifted.size(), 2u);
      EXPECT_EQ(g_script.lifted[0].pixels, pixels({{11, 10}, {12, 10}, {10, 12}}));
      EXPECT_EQ(g_script.lifted[0].xz, 300);
      EXPECT_EQ(g_script.lifted[0].y, 24);
      EXPECT_EQ(g_script.lifted[1].pixels, pixels({{18, 30}, {19, 30}, {20, 30}}));
      EXPECT_EQ(g_script.lifted[1].xz, 160);
      EXPECT_FALSE(g_overlay_used);
    } else {
      EXPECT_TRUE(g_script.lifted.empty());
      // Must stop the test on failure, because the overlay layer was cleared in SetUp and is
      // indexed next. The seated pixel (10, 10) is not part of the overlay, nor is the far region.
      ASSERT_TRUE(g_overlay_used);
      EXPECT_EQ(g_layer_overlay[SpriteScene::at(11, 10)], 1);
      EXPECT_EQ(g_layer_overlay[SpriteScene::at(19, 30)], 1);
      EXPECT_EQ(g_layer_overlay[SpriteScene::at(10, 10)], 0);
      EXPECT_EQ(g_layer_overlay[SpriteScene::at(61, 30)], 0);
    }
  }
}

// The hold affects floating regions alone: the one near the unit, placed at 160 in the test above,
// now keeps depth 100.
TEST_F(StrikeTest, AHoldingStrikeKeepsFloatingRegions) {
  g_frame_capture.strike_hold = 1;
  b.rest_pass();
  EXPECT_EQ(g_layer_xz[SpriteScene::at(19, 30)], 100);
  EXPECT_EQ(g_layer_sprite[SpriteScene::at(19, 30)], 1);
  EXPECT_EQ(g_layer_xz[SpriteScene::at(11, 10)], 300);  // attached regions still are placed
}

TEST_F(RestTest, PublishesTheSceneViewAndTheFallCard) {
  b.screen_x = 3;
  b.screen_y = 4;
  b.origin_x = 10;
  b.origin_y = 20;
  b.box_x = 1;
  b.box_y = 2;
  b.box_w = 60;
  b.box_h = 70;
  b.unit_count = 2;
  // The fields carry different numbers so that a swapped copy shows up in the checks below.
  b.units[0] = UnitPlace{1, 2, 3, 4, 0.5f, 6, 7, 1};
  b.units[1] = UnitPlace{8, 9, 10, 11, 1.0f, 12, 13, 0};
  b.moved_unit = 1;
  b.moved_count = 2;
  b.cursor_found = 1;
  b.cursor_depth = 55;
  b.cursor_height = 66;
  g_frame_capture.bg2_yscroll = 17;
  g_frame_capture.bg3_yscroll = 18;
  g_frame_capture.game_mark = 1;
  struct Case {
    int map;
    uint16_t dispcnt;
    uint8_t on, present;
  };
  // The card is present on map 88 alone, and on only if DISPCNT has both 0x8000 (the object
  // window) and 0x0400 (BG2); either bit by itself leaves it off.
  const Case cases[] = {{88, 0x8400, 1, 1}, {88, 0x0400, 0, 1}, {88, 0x8000, 0, 1}, {87, 0x8400, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map * 100000 + c.dispcnt);
    b.map_id = c.map;
    g_frame_capture.display_regs = c.dispcnt;
    b.rest_pass();
    const SceneView& v = g_scene_view;
    EXPECT_EQ(v.fall_card_on, c.on);
    EXPECT_EQ(v.fall_card_present, c.present);
    EXPECT_EQ(v.width, SpriteScene::W);
    EXPECT_EQ(v.height, SpriteScene::H);
    EXPECT_EQ(v.screen_x, 3);
    EXPECT_EQ(v.screen_y, 4);
    EXPECT_EQ(v.origin_x, 10);
    EXPECT_EQ(v.origin_y, 20);
    EXPECT_EQ(v.box_x, 1);
    EXPECT_EQ(v.box_y, 2);
    EXPECT_EQ(v.box_width, 60);
    EXPECT_EQ(v.box_height, 70);
    EXPECT_EQ(v.unit_count, 2);
    EXPECT_EQ(v.units[1].z, 10);
    EXPECT_EQ(v.units[0].fade, 0.5f);
    EXPECT_EQ(v.units[1].valid, 0);
    EXPECT_EQ(v.moved_unit, 1);
    EXPECT_EQ(v.moved_count, 2);
    EXPECT_EQ(v.cursor_found, 1);
    EXPECT_EQ(v.cursor_depth, 55);
    EXPECT_EQ(v.cursor_height, 66);
    EXPECT_EQ(v.target_on, 0);
  }
  // The map-87 case ran after it and did not overwrite the scroll, layers or geometry, so these
  // fields mean something only while fall_card_present is set.
  const SceneView& v = g_scene_view;  // kept from the last map-88 build
  EXPECT_EQ(v.fall_card_scroll[0], 17);
  EXPECT_EQ(v.fall_card_scroll[1], 18);
  EXPECT_EQ(v.fall_card_layers, 0);  // DISPCNT 0x8000 shows neither BG2 nor BG3
  // The first six values are offsets from screen plus origin: 3 + 10 = 13 across and 4 + 20 = 24
  // down, so the first is 13 - 272 = -259 and the fourth 24 + 136 = 160. The last four do not
  // depend on the position.
  const int32_t geometry[10] = {13 - 272, 13 - 192, 13 - 384, 24 + 136, 24 + 176, 24 + 192, 864, 1024, 1088, 160};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(v.fall_card_geometry[k], geometry[k]) << k;
  EXPECT_EQ(g_hud_cell, -1);
}

TEST_F(RestTest, StrikeTargetIsTheUnitUnderTheActionWithin24Columns) {
  g_frame_capture.strike_hold = 1;
  b.unit_count = 1;
  // BG2 action pixels at columns 30..34, rows 20..30: middle (32, 25).
  for (int c = 30; c <= 34; ++c) {
    for (int r = 20; r <= 30; ++r) scene.code(c, r, 2, 3);
  }
  struct Case {
    int x, z;
    bool on;
  };
  // Column (x - z) / 2, foot row (x + z) / 4: 62 and 2 are 30 columns
  // aside, 42 is 10.
  const Case cases[] = {{184, 60, false}, {124, 120, false}, {144, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    b.units[0] = UnitPlace{c.x, 8, c.z, 0, 1.0f, 0, 1, 1};
    b.rest_pass();
    EXPECT_EQ(g_scene_view.target_on, c.on ? 1 : 0);
    if (c.on) {
      EXPECT_EQ(g_scene_view.target_column, 42);
      // Depth is x + z = 144 + 60 = 204 and the foot row 204 / 4 = 51. The target height is 0 here
      // although the unit's y is 8.
      EXPECT_EQ(g_scene_view.target_foot_row, 51);
      EXPECT_EQ(g_scene_view.target_depth, 204);
      EXPECT_EQ(g_scene_view.target_height, 0);
    }
  }
}

}  // namespace
}  // namespace zan
