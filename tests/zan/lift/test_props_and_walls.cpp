// The second half of the lifting: props then walls, the serial check of the
// pooled wall lifting and the debug listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "props_walls_fixture.h"
#include "zan/lift/lift.h"

namespace {

using lift_test::EnvGuard;
using lift_test::PropWallScene;

// Results land in zan's globals, so a test that runs this more than once must reset the lift layer
// and block list itself.
void run(PropWallScene& s, bool props = true, bool walls = true) {
  zan::lift_props_and_walls(s.codes.data(), s.W, s.H, props, walls, s.box_x, s.box_y, s.origin_x, s.origin_y);
}

// The prop covers 2 x 2 = 4 pixels and the wall a single one, each filling one block; the counts
// in the expected logs rest on this.
void scene_with_a_prop_and_a_wall(PropWallScene& s) {
  s.use_layers();
  s.prop_rect(10, 10, 2, 2, 200, 16);
  s.wall(40, 40, 100, 40, 100, 0, 2);
}

TEST(PropsAndWalls, PropsThenWallsAndTheDebugListing) {
  EnvGuard debug("ZAN_SPRITE_DEBUG");
  PropWallScene s(64, 64);
  scene_with_a_prop_and_a_wall(s);
  testing::internal::CaptureStderr();
  run(s);
  const std::string log = testing::internal::GetCapturedStderr();
  // The wall line comes first although the prop holds slot 0, and "blocks now 2" already counts
  // the wall's block.
  EXPECT_EQ(log,
            "[surfaces] 1 px of BG1 terrain lifted\n"
            "[props] 1 props, 4 px lifted, blocks now 2\n"
            "   prop slot 0 at (10,10) 2x2 xz=200 y=16\n");
  EXPECT_TRUE(zan::g_blocks_present);
  // The lift layer stores slot + 1, keeping 0 for pixels not lifted: prop slot 0 reads 1, wall
  // slot 1 reads 2.
  EXPECT_EQ(zan::g_layer_lift[s.at(11, 11)], 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(40, 40)], 2);
}

TEST(PropsAndWalls, PropsOffStillLiftsTheWalls) {
  PropWallScene s(64, 64);
  scene_with_a_prop_and_a_wall(s);
  run(s, false, true);
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], 0);
  // With no prop block ahead of it, the wall takes slot 0 and so reads 1 instead of 2.
  EXPECT_EQ(zan::g_layer_lift[s.at(40, 40)], 1);
  ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
  EXPECT_EQ(zan::g_scene_blocks[0].is_prop, 0);
}

TEST(PropsAndWalls, AFrameNarrowerThanASlotLiftsNothing) {
  PropWallScene s(20, 64);
  scene_with_a_prop_and_a_wall(s);
  // Emptied so that the count of 20 x 64 = 1280 zeros below proves the call sizes the layer even
  // when it lifts nothing.
  zan::g_layer_lift.clear();
  run(s);
  EXPECT_EQ(zan::g_block_atlas_columns, 0);
  EXPECT_TRUE(zan::g_scene_blocks.empty());
  EXPECT_EQ(std::count(zan::g_layer_lift.begin(), zan::g_layer_lift.end(), 0), 20 * 64);
  EXPECT_FALSE(zan::g_blocks_present);
}

TEST(PropsAndWalls, TheParallelCheckLogsItsFirstAndEvery300thAgreement) {
  EnvGuard check("ZAN_LIFT_PAR_CHECK");
  // The check counters outlive a single run, so they must start from zero for the totals below to
  // hold.
  zan::props_and_walls_detail::reset_checks();
  PropWallScene s(64, 64);
  s.use_layers();
  s.wall(40, 40, 100, 40, 100, 0, 2);
  testing::internal::CaptureStderr();
  // 301 runs reach the second report: checks 1 and 301 log, those between stay silent.
  for (int k = 0; k < 301; ++k) {
    // Starting each run with no lifted pixels and no blocks makes the wall take number 1 every
    // time.
    std::fill(zan::g_layer_lift.begin(), zan::g_layer_lift.end(), 0);
    zan::g_scene_blocks.clear();
    run(s);
    ASSERT_EQ(zan::g_layer_lift[s.at(40, 40)], 1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "lift-par-check: the same, 1 pixels lifted (1 checks, 0 with a difference)\n"
            "lift-par-check: the same, 1 pixels lifted (301 checks, 0 with a difference)\n");
  EXPECT_EQ(zan::props_and_walls_detail::checks_made(), 301);
  EXPECT_EQ(zan::props_and_walls_detail::checks_different(), 0);
}

// With both switches set the walls are still lifted, but no comparison is counted or logged.
TEST(PropsAndWalls, SerialWinsOverTheCheck) {
  EnvGuard check("ZAN_LIFT_PAR_CHECK");
  EnvGuard serial("ZAN_LIFT_SERIAL");
  zan::props_and_walls_detail::reset_checks();
  PropWallScene s(64, 64);
  s.use_layers();
  s.wall(40, 40, 100, 40, 100, 0, 2);
  testing::internal::CaptureStderr();
  run(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(zan::props_and_walls_detail::checks_made(), 0);
  EXPECT_EQ(zan::g_layer_lift[s.at(40, 40)], 1);
  EXPECT_EQ(zan::g_scene_blocks.size(), 1u);
}

}  // namespace
