// Under-unit marks: the seed growth and flood of hidden body pixels, lifted
// walls and props in front of units, the terrain step and its camera test,
// contested marks and the block limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lift_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/lift/lift.h"
#include "zan/lift/sprite_lift.h"
#include "zan/warp/warp.h"

namespace zan {
namespace {

// The camera snapshot the marks read.
float g_yaw = 0.0f, g_pitch = 0.0f, g_blend = 0.0f;
// The doubles read the globals when they are called, so a test can turn the camera between two
// steps by setting a float. The object is at namespace scope and stays in place for all tests of
// this program.
const ScopedCalls<CameraSnapCalls> g_snap_doubles{
    camera_snap_calls(),
    {.strike_blend = [] { return g_blend; }, .look_angle = [](bool pitch) { return pitch ? g_pitch : g_yaw; }}};

using lift_test::EnvGuard;
using lift_test::LiftScene;

// SetUp also serves as a reset in the middle of tests. It restores the camera, the layers and the
// marks but keeps the scene blocks and their places, so a test that wants other blocks clears
// those two lists itself.
class UnderMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_yaw = g_pitch = g_blend = 0.0f;
    std::fill(s.codes.begin(), s.codes.end(), 0x50);  // BG0 over the backdrop
    // By default the terrain qualifies for a unit at depth 100 and height 0: it is 16 nearer, and
    // its height of 10 is above the unit's plus 4.
    g_layer_xz.assign(s.N, 116);
    g_layer_y.assign(s.N, 10);
    g_layer_lift.assign(s.N, 0);
    g_layer_under_mark.assign(s.N, 0);
    g_layer_under_owner.assign(s.N, 0);
    g_under_marks_present = false;
    g_body_groups.clear();
  }
  // Appends to both lists at once so that an index means the same unit in each. The casts flag
  // decides whether the block can own marks.
  void unit_block(int x, int y, int w, int h, int xz, int height, uint8_t casts = 1) {
    SceneBlock b{};
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.xz = xz;
    b.height = height;
    b.slot = static_cast<int32_t>(g_scene_blocks.size());
    g_scene_blocks.push_back(b);
    BlockPlace p{};
    p.casts = casts;
    g_block_places.push_back(p);
  }
  void under(bool props = false, bool walls = false) { blocks_under_units(s.codes.data(), s.W, s.H, props, walls); }
  void grow() { over_grow_blocks(s.codes.data(), s.W, s.H); }
  int count(uint8_t mark) const {
    return static_cast<int>(std::count(g_layer_under_mark.begin(), g_layer_under_mark.end(), mark));
  }
  uint8_t mark_at(int x, int y) const { return g_layer_under_mark[s.at(x, y)]; }
  uint8_t owner_at(int x, int y) const { return g_layer_under_owner[s.at(x, y)]; }
  LiftScene s{200, 160};
};

TEST_F(UnderMarks, TerrainNearAUnitGoesUnderItWhileTheCameraIsTurned) {
  unit_block(40, 40, 16, 32, 100, 0);  // columns 40..55
  // By depth alone this pixel would reach thousands of columns, so its staying unmarked shows that
  // the reach has an upper limit below 70.
  g_layer_xz[s.at(125, 50)] = 100000;   // 70 columns out
  g_layer_lift[s.at(50, 30)] = 1;       // a lifted pixel
  s.codes[s.at(50, 31)] = 0x04;         // a sprite pixel
  under();
  EXPECT_EQ(count(3), 0);  // the camera looks straight on
  // Nothing but the yaw changes between the two calls, so the marks that appear are due to the
  // camera.
  g_yaw = 0.3f;
  under();
  // Depth difference 16: up to 16 / 4 + 8 = 12 pixels out.
  EXPECT_EQ(mark_at(67, 50), 3);
  EXPECT_EQ(owner_at(67, 50), 1);
  EXPECT_EQ(mark_at(68, 50), 0);
  EXPECT_EQ(mark_at(45, 50), 3);  // inside the block
  EXPECT_EQ(mark_at(125, 50), 0);
  EXPECT_EQ(mark_at(50, 30), 0);
  EXPECT_EQ(mark_at(50, 31), 0);
  EXPECT_TRUE(g_under_marks_present);
  // Lower than the unit's height + 4, or no nearer: never.
  SetUp();
  g_layer_y.assign(s.N, 4);
  // The blend alone counts as a turned camera, as yaw and pitch are 0 again after the reset. The
  // last call of this test confirms it by finding marks.
  g_blend = 0.5f;
  under();
  EXPECT_EQ(count(3), 0);
  g_layer_y.assign(s.N, 10);
  g_layer_xz.assign(s.N, 100);
  under();
  EXPECT_EQ(count(3), 0);
  g_layer_xz.assign(s.N, 116);
  {
    // The guard ends with its block. The call after it marks pixels in the same scene, so the zero
    // here comes from the switch.
    EnvGuard off("ZAN_TERRAIN_UNDER_UNITS");
    under();
    EXPECT_EQ(count(3), 0);
  }
  under();
  EXPECT_GT(count(3), 0);
}

TEST_F(UnderMarks, TheNearerUnitKeepsAContestedMark) {
  struct Case {
    int first_xz, second_xz, owner;
  };
  // The same two depths in both orders. Column 48 lies in both blocks, and the one at depth 110
  // must own it whether it is listed first or second.
  for (const Case c : {Case{100, 110, 2}, Case{110, 100, 1}}) {
    SCOPED_TRACE(c.first_xz);
    SetUp();
    g_pitch = -0.3f;
    g_layer_xz.assign(s.N, 300);
    g_scene_blocks.clear();
    g_block_places.clear();
    unit_block(40, 40, 16, 32, c.first_xz, 0);
    unit_block(44, 40, 16, 32, c.second_xz, 0);
    under();
    EXPECT_EQ(owner_at(48, 50), c.owner);
  }
}

TEST_F(UnderMarks, BlocksFromTwoHundredFiftyFiveOnOwnNothing) {
  g_yaw = 0.3f;
  // Owners are index plus one in a byte, so index 254 gives 255, the largest that fits, and index
  // 255 has no number left. The other blocks do not cast, which keeps them from taking the marks.
  for (int i = 0; i < 256; ++i) unit_block(40, 40, 16, 32, 100, 0, i == 255 ? 1 : 0);
  under();
  EXPECT_EQ(count(3), 0);
  g_block_places[254].casts = 1;
  under();
  EXPECT_EQ(owner_at(45, 50), 255);
}

// The camera looks straight on, so the terrain step adds nothing and the marks come from the two
// flags. A wall is compared by each pixel's own depth, a prop by its block's depth plus
// spire_size. Lift mark 2 means the wall at index 1, and 3 the prop at index 2.
TEST_F(UnderMarks, LiftedWallsAndPropsInFrontGoUnderTheUnit) {
  unit_block(40, 40, 16, 32, 100, 0);
  SceneBlock wall{};
  wall.x = 50;
  wall.y = 40;
  wall.w = wall.h = 32;
  wall.per_pixel_depth = 1;
  g_scene_blocks.push_back(wall);
  SceneBlock prop = wall;
  prop.per_pixel_depth = 0;
  prop.is_prop = 1;
  prop.x = 90;
  prop.xz = 90;
  prop.spire_size = 32;  // 100 < 90 + 32: in front
  g_scene_blocks.push_back(prop);
  g_layer_lift[s.at(60, 50)] = 2;  // the wall, nearer and higher
  g_layer_lift[s.at(61, 50)] = 2;
  g_layer_xz[s.at(61, 50)] = 90;   // behind the unit
  g_layer_lift[s.at(100, 50)] = 3;
  under(false, false);
  EXPECT_EQ(count(3), 0);
  under(true, true);
  EXPECT_EQ(mark_at(60, 50), 3);
  EXPECT_EQ(owner_at(60, 50), 1);
  EXPECT_EQ(mark_at(61, 50), 0);
  EXPECT_EQ(mark_at(100, 50), 3);
  SetUp();
  g_layer_lift[s.at(100, 50)] = 3;
  g_scene_blocks[2].spire_size = 0;  // 100 is not below 90
  under(true, true);
  EXPECT_EQ(mark_at(100, 50), 0);
  SetUp();
  g_layer_lift[s.at(60, 50)] = 2;
  {
    // The pixel lifted here is the wall's, so this switch turns off the step for walls as well as
    // for props.
    EnvGuard off("ZAN_PROPS_UNDER_UNITS");
    under(true, true);
    EXPECT_EQ(count(3), 0);
  }
}

// Builds by hand what a sprite lift leaves behind: one hidden seed at (50, 50), marked and owned,
// in a group whose box is 40..60. The terrain is at depth 200, in front of the unit at 100.
class Growth : public UnderMarks {
 protected:
  void SetUp() override {
    UnderMarks::SetUp();
    g_layer_xz.assign(s.N, 200);
    unit_block(50, 50, 8, 8, 100, 0);
    BodyGroup g;
    g.pixels = {static_cast<uint32_t>(s.at(50, 50))};
    g.min_x = 40;
    g.min_y = 40;
    g.max_x = 60;
    g.max_y = 60;
    g.xz = 100;
    g.height = 0;
    g.owner = 0;
    g.block = 0;
    g_body_groups.assign(1, g);
    g_layer_under_mark[s.at(50, 50)] = 1;
    g_layer_under_owner[s.at(50, 50)] = 1;
  }
};

TEST_F(Growth, MapSixtyRunsOnlyTheSevenBySevenGrowth) {
  s.set_map(60);
  grow();
  // Three pixels out from the seed each way, 47..53, make 7 x 7 = 49. Without the flood the group
  // keeps all of them in its list.
  EXPECT_EQ(count(1), 49);
  EXPECT_EQ(count(3), 0);
  EXPECT_EQ(mark_at(53, 53), 1);
  EXPECT_EQ(mark_at(54, 53), 0);
  EXPECT_EQ(owner_at(47, 47), 1);
  EXPECT_EQ(g_body_groups[0].pixels.size(), 49u);
  EnvGuard all("ZAN_OVER_GROW_ALL");
  SetUp();
  s.set_map(60);
  grow();
  // With the flood allowed, the whole box of 21 x 21 pixels is filled; the 49 that the growth
  // reached first keep mark 1.
  EXPECT_EQ(count(3), 21 * 21 - 49);
}

TEST_F(Growth, TheFloodFillsItsBoxEdgesIncluded) {
  const int part = s.part(44, 44, 8, 8, 0);  // the unit's own sprite, inside the box
  s.codes[s.at(44, 44)] = 0x04;
  s.codes[s.at(45, 44)] = 0x04;
  // Without this mark the pixel would count as the unit's own sprite and get mark 2, like its
  // neighbour at (44, 44).
  g_layer_blob[s.at(45, 44)] = 0xFFFF;  // a sprite pixel of no part
  (void)part;
  grow();
  EXPECT_EQ(mark_at(60, 50), 3);
  EXPECT_EQ(mark_at(61, 50), 0);
  EXPECT_EQ(mark_at(40, 40), 3);
  EXPECT_EQ(mark_at(39, 40), 0);
  EXPECT_EQ(mark_at(44, 44), 2);
  EXPECT_EQ(mark_at(45, 44), 0);
  EXPECT_EQ(owner_at(60, 60), 1);
  EXPECT_TRUE(g_body_groups[0].pixels.empty());
  // Behind the unit or not above it: nothing but the seeds' 7 x 7.
  SetUp();
  // At the unit's own depth the terrain is not in front, which stops the flood but not the first
  // growth.
  g_layer_xz.assign(s.N, 100);
  grow();
  EXPECT_EQ(count(3), 0);
  EXPECT_EQ(count(1), 49);
  // Seeds on surfaceless pixels grow nothing.
  SetUp();
  g_layer_surface.assign(s.N, 0);
  grow();
  EXPECT_EQ(count(1), 1);
}

}  // namespace
}  // namespace zan
