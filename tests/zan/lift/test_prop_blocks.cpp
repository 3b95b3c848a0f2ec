// Prop blocks: which prop pixels are lifted, how props are grouped and cut
// into blocks, and the fields each block carries.
#include <gtest/gtest.h>

#include "props_walls_fixture.h"
#include "zan/scene/row_pool.h"
#include "zan/settings/enhancements.h"

namespace {

using lift_test::PropWallScene;
using zan::lift_prop_blocks;

zan::LiftResult lift(PropWallScene& s, bool enabled = true) {
  return lift_prop_blocks(s.codes.data(), s.W, s.H, enabled, s.box_x, s.box_y, s.origin_x, s.origin_y);
}

TEST(PropBlocks, DisabledLiftsNothing) {
  PropWallScene s(64, 64);
  s.prop_rect(4, 4, 5, 5, 200, 16);
  const zan::LiftResult r = lift(s, false);
  EXPECT_EQ(r.props, 0);
  EXPECT_EQ(r.pixels, 0);
  EXPECT_TRUE(zan::g_scene_blocks.empty());
  EXPECT_EQ(zan::g_layer_lift[s.at(5, 5)], 0);
}

TEST(PropBlocks, OnTheFireMapOnlyFlamePixelsAreLifted) {
  PropWallScene s(64, 64);
  s.set_map(99);
  s.prop(10, 10, 200, 16);
  s.prop(11, 10, 200, 16);
  zan::g_layer_flame.assign(s.N, 0);
  zan::g_layer_flame[s.at(11, 10)] = 1;
  const zan::LiftResult r = lift(s);
  EXPECT_EQ(r.pixels, 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], 0);
  EXPECT_EQ(zan::g_layer_lift[s.at(11, 10)], 1);
}

TEST(PropBlocks, AWideTallPropIsCutIntoBlocksInBandOrder) {
  PropWallScene s(128, 96);
  s.use_layers();
  s.prop_rect(10, 20, 70, 40, 300, 32);
  // Ground under the prop, as it was before props were placed.
  for (int y = 20; y < 60; ++y)
    for (int x = 10; x < 80; ++x) zan::g_layer_base_y[s.at(x, y)] = 7;
  const zan::LiftResult r = lift(s);
  EXPECT_EQ(r.props, 1);
  EXPECT_EQ(r.pixels, 70 * 40);
  struct Expect {
    int x, y, w, h;
  };
  const Expect want[6] = {{10, 20, 32, 32}, {42, 20, 32, 32}, {74, 20, 6, 32},
                          {10, 52, 32, 8},  {42, 52, 32, 8},  {74, 52, 6, 8}};
  ASSERT_EQ(zan::g_scene_blocks.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const zan::SceneBlock& b = zan::g_scene_blocks[static_cast<size_t>(k)];
    EXPECT_EQ(b.x, want[k].x);
    EXPECT_EQ(b.y, want[k].y);
    EXPECT_EQ(b.w, want[k].w);
    EXPECT_EQ(b.h, want[k].h);
    EXPECT_EQ(b.slot, k);
    EXPECT_EQ(b.xz, 300);
    EXPECT_EQ(b.height, 32);
    EXPECT_EQ(b.is_prop, 1);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.prop_id, -1);
    EXPECT_EQ(zan::g_layer_lift[s.at(want[k].x, want[k].y)], k + 1);
  }
  EXPECT_EQ(zan::g_layer_ground_y[s.at(50, 30)], 7);
  EXPECT_EQ(s.used(zan::g_scene_blocks[2], 79, 20), 1);
  // The centre of the prop's box: column 45, so b = 90; xz 300.
  EXPECT_FLOAT_EQ(zan::g_scene_blocks[0].centre_x, 195.0f);
  EXPECT_FLOAT_EQ(zan::g_scene_blocks[0].centre_z, 105.0f);
  EXPECT_FLOAT_EQ(zan::g_scene_blocks[0].base_row, 75.0f - 16.0f);
}

TEST(PropBlocks, ABlockAreaWithoutThePropsPixelsIsSkipped) {
  PropWallScene s(128, 96);
  // An L: a 40-wide bar on rows 0..3 and a 4-wide leg down to row 40; the
  // block right of the leg in the second band holds no prop pixel.
  s.prop_rect(0, 0, 40, 4, 300, 0, 5);
  s.prop_rect(0, 4, 4, 37, 300, 0, 5);
  lift(s);
  ASSERT_EQ(zan::g_scene_blocks.size(), 3u);
  EXPECT_EQ(zan::g_scene_blocks[2].x, 0);
  EXPECT_EQ(zan::g_scene_blocks[2].y, 32);
}

TEST(PropBlocks, AFlamePropStandsAsOneCardAroundItsFlame) {
  PropWallScene s(160, 64);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  zan::g_flame_card_x = {0.0f, 100.4f};
  zan::g_flame_card_top = {0.0f, 5.0f};
  zan::g_layer_flame.assign(s.N, 0);
  for (int y = 5; y <= 24; ++y)
    for (int x = 95; x < 105; ++x) {
      s.prop(x, y, 400, 48, -3);  // flame card 1
      zan::g_layer_flame[s.at(x, y)] = 1;
    }
  const zan::LiftResult r = lift(s);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
  EXPECT_EQ(r.pixels, 10 * 20);
  ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
  const zan::SceneBlock& b = zan::g_scene_blocks[0];
  EXPECT_EQ(b.x, 84);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.w, 32);
  EXPECT_EQ(b.h, 30);
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.self_lit, 1);
  EXPECT_EQ(b.glow_flame, 0);
  EXPECT_FLOAT_EQ(b.flame_x, 100.4f);
  EXPECT_FLOAT_EQ(b.flame_y, 0.0f);
  EXPECT_EQ(b.phase, (400 * 7 + 48 * 13) & 1023);
  int used = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 84; x < 116; ++x) used += s.used(b, x, y);
  EXPECT_EQ(used, 32 * 30);
  EXPECT_EQ(zan::g_layer_lift[s.at(90, 10)], 0);
  EXPECT_EQ(zan::g_layer_lift[s.at(100, 24)], 1);
}

TEST(PropBlocks, PaintedFlameArtIsLiftedButNotShown) {
  // Map 9's first flame: (208, 70, 144), lift 22, half width 8: the art
  // rectangle is columns 24..40, rows 29..53 with no screen offsets.
  PropWallScene s(64, 64);
  s.set_map(9);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  s.prop(30, 40, 200, 0);
  s.prop(45, 40, 200, 0);
  lift(s);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
  ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
  const zan::SceneBlock& b = zan::g_scene_blocks[0];
  EXPECT_EQ(zan::g_layer_lift[s.at(30, 40)], 1);
  EXPECT_EQ(s.used(b, 30, 40), 0);
  EXPECT_EQ(s.used(b, 45, 40), 1);
}

TEST(PropBlocks, ABg0CutOutPixelStaysDrawnAndNamesItsBlock) {
  PropWallScene s(64, 64);
  s.use_layers();
  zan::g_layer_cutout_mark.assign(s.N, 0);
  s.prop(10, 10, 200, 0);
  s.prop(11, 10, 200, 0);
  s.layer(11, 10, 0, 1);
  zan::g_layer_cutout_mark[s.at(11, 10)] = 1;
  const zan::LiftResult r = lift(s);
  EXPECT_EQ(r.pixels, 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(11, 10)], 0);
  EXPECT_EQ(zan::g_layer_lift_cutout[s.at(11, 10)], 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], 1);
}

TEST(PropBlocks, PropsAreGroupedOnDepthHeightAndReference) {
  PropWallScene s(64, 64);
  s.prop(10, 10, 200, 16, 500);
  s.prop(11, 10, 200, 32, 500);  // same reference, another height
  s.prop(12, 10, 200, 16, 501);  // another reference
  s.prop(20, 30, 200, 16, 500);  // joins the first
  // A placed cut-out's reference next to a flame card's at one depth.
  s.prop(30, 30, 208, 0, -105);
  s.prop(31, 30, 208, 0, -2);
  const zan::LiftResult r = lift(s);
  EXPECT_EQ(r.props, 5);
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], zan::g_layer_lift[s.at(20, 30)]);
  EXPECT_NE(zan::g_layer_lift[s.at(10, 10)], zan::g_layer_lift[s.at(11, 10)]);
  EXPECT_NE(zan::g_layer_lift[s.at(30, 30)], zan::g_layer_lift[s.at(31, 30)]);
}

// Props are numbered in the order the rows first meet them, and a prop's
// box spans all its pixels, however the rows are shared out (64 rows: the
// lanes take bands of 8).
TEST(PropBlocks, PropsAcrossManyRowsKeepTheirOrderAndBoxes) {
  ASSERT_GT(zan::row_pool_lanes(), 1) << "the rows are grouped in bands only on more than one lane";
  PropWallScene s(64, 64);
  s.prop(5, 1, 200, 16, 7);   // B: the first prop the rows meet
  s.prop(3, 2, 300, 16, 8);   // A
  s.prop(0, 41, 400, 16, 9);  // C, new in a later band, before A and B there
  s.prop(1, 41, 300, 16, 8);  // A again
  s.prop(2, 41, 200, 16, 7);  // B again
  const zan::LiftResult r = lift(s);
  EXPECT_EQ(r.props, 3);
  // B and A span rows 1..41 and 2..41: two bands of blocks each; C one.
  struct Expect {
    int x, y, xz;
  };
  const Expect want[5] = {{2, 1, 200}, {2, 33, 200}, {1, 2, 300}, {1, 34, 300}, {0, 41, 400}};
  ASSERT_EQ(zan::g_scene_blocks.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(zan::g_scene_blocks[static_cast<size_t>(k)].x, want[k].x);
    EXPECT_EQ(zan::g_scene_blocks[static_cast<size_t>(k)].y, want[k].y);
    EXPECT_EQ(zan::g_scene_blocks[static_cast<size_t>(k)].xz, want[k].xz);
  }
  EXPECT_EQ(zan::g_layer_lift[s.at(5, 1)], 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(2, 41)], 2);
  EXPECT_EQ(zan::g_layer_lift[s.at(3, 2)], 3);
  EXPECT_EQ(zan::g_layer_lift[s.at(1, 41)], 4);
  EXPECT_EQ(zan::g_layer_lift[s.at(0, 41)], 5);
}

TEST(PropBlocks, CellMarksSpiresAndStatueLight) {
  PropWallScene s(64, 64);
  const int cell = zan::scene_cell_index(3, 4);
  zan::g_cell_sway_mark[static_cast<size_t>(cell)] = 1;
  zan::g_cell_prop_flag[static_cast<size_t>(cell)] = 1;
  zan::g_cutout_open_front.assign(zan::kSceneGridCells, 0);
  zan::g_cutout_open_front[static_cast<size_t>(cell)] = 1;
  zan::g_cutout_cards.assign(zan::kSceneGridCells, {-1, 0, 0, 0});
  zan::g_cutout_cards[static_cast<size_t>(cell)] = {7, 8, 9, 10};
  zan::g_lamp_cell_grid.assign(zan::kSceneGridCells, 0);
  zan::g_lamp_cell_grid[static_cast<size_t>(cell)] = 3;
  s.prop_rect(10, 10, 4, 6, 200, 16, cell);
  lift(s);
  ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
  const zan::SceneBlock& b = zan::g_scene_blocks[0];
  EXPECT_EQ(b.prop_id, cell);
  EXPECT_EQ(b.cell_flag, 1);
  EXPECT_EQ(b.spire_size, 32);
  EXPECT_EQ(b.spire[0], 7);
  EXPECT_EQ(b.spire[3], 10);
  EXPECT_EQ(b.statue_lamp, 2);
  EXPECT_FLOAT_EQ(b.statue_light, 1.0f);
  // base row 0.25 x 200 - 8 = 42; top (42 - 10) x 2 + 16, bottom (42 - 16) x 2 + 16.
  EXPECT_FLOAT_EQ(b.statue_top, 80.0f);
  EXPECT_FLOAT_EQ(b.statue_bottom, 68.0f);
}

TEST(PropBlocks, SmokeCardsFadeWithTheConsolesBlend) {
  PropWallScene s(64, 64);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  zan::g_layer_flame.assign(s.N, 0);
  s.prop(20, 20, 200, 0, -2);
  zan::g_layer_flame[s.at(20, 20)] = 2;
  zan::g_flame_card_x = {20.0f};
  zan::g_flame_card_top = {20.0f};
  struct Case {
    uint16_t bldcnt, bldalpha;
    float alpha;
  };
  for (const Case& c : {Case{0x42, 0x0400, 0.75f}, Case{0x42, 0x1000, 0.0f}, Case{0x44, 0x0400, 1.0f}}) {
    SCOPED_TRACE(c.bldcnt);
    s.regs(0, c.bldcnt, c.bldalpha, 0);
    zan::g_scene_blocks.clear();
    std::fill(zan::g_layer_lift.begin(), zan::g_layer_lift.end(), 0);
    lift(s);
    ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
    EXPECT_EQ(zan::g_scene_blocks[0].kind, 2);
    EXPECT_EQ(zan::g_scene_blocks[0].y, 12);  // eight rows over the card's top
    EXPECT_FLOAT_EQ(zan::g_scene_blocks[0].alpha_scale, c.alpha);
  }
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
}

TEST(PropBlocks, AFullBlockListTakesNoPropBlock) {
  PropWallScene s(64, 64);
  PropWallScene::fill_blocks(254);
  s.prop(10, 10, 200, 0);
  lift(s);
  EXPECT_EQ(zan::g_scene_blocks.size(), 254u);
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], 0);
}

}  // namespace
