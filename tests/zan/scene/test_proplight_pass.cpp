// The proplight pass on small synthetic layers, with the real shading on
// scripted knobs and shadow map, and scripted doubles for the prop grouping
// and sprite classification it calls.
#include "zan/scene/proplight_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "sprite_scene.h"
#include "support/scoped_env.h"
#include "zan/layers/prop_groups.h"
#include "zan/layers/shade.h"
#include "zan/lift/lift.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

namespace zan {

namespace {
struct Script {
  float ao = 0.0f;  // the AO knob: 0.5 gives 10 rows of foot shade of darkness 0.5, raised 4
  std::vector<PropGroup> groups;
  int classify_calls = 0;
  int classify_units = -1, classify_extras = -1;
};
Script g_script;

// The shade queries are real: the test sets the AO knob they read, and the
// shadow map and strength through their own inputs.
const ScopedCalls<ShadeKnobs> g_knobs{shade_knobs(),
                                      {.knob_ao = [] { return g_script.ao; }, .knob_indoor_dark = knob_indoor_dark}};

// The sun's shadow map of one cell, shading up to `height`, over world
// (x, z).
void shadow_map_over(int x, int z, int16_t height) {
  g_shadow_map_x0 = (x + 1024) >> 2;
  g_shadow_map_z0 = (z + 1024) >> 2;
  g_shadow_map_cols = g_shadow_map_rows = 1;
  g_shadow_map_height.assign(1, height);
}
void no_shadow_map() {
  g_shadows_on = false;
  g_shadow_map_cols = g_shadow_map_rows = 0;
  g_shadow_map_height.clear();
  g_shadow_map_top.clear();
  g_shadow_map_floor.clear();
}
}  // namespace

// The prop grouping answers the scripted groups.
PropGroupsKept groups_double(int, int) {
  static const std::vector<int32_t> no_map;
  return {g_script.groups, no_map};
}
// Recording double of the OAM classification.
void classify_double(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int unit_count, int extra_count,
                     uint8_t, int, int, int32_t*, int32_t*, uint8_t*, uint8_t*) {
  ++g_script.classify_calls;
  g_script.classify_units = unit_count;
  g_script.classify_extras = extra_count;
}
const ScopedCalls<ProplightPassCalls> g_pass_doubles{proplight_pass_calls(),
                                                     {.classify_oam_objects = classify_double,
                                                      .scene_props_keep = groups_double}};

namespace {

using sprite_test::SpriteScene;

class ProplightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = Script{};
    no_shadow_map();
  }
  void TearDown() override { no_shadow_map(); }
  SpriteScene scene;
  zan_focus_detail::SceneBuild& b = *scene.build;
};

// Ground of depth 100 and height 0 lies on row 25 (origin and screen at 0).
TEST_F(ProplightTest, FootDarknessFadesOverTheRowsAboveTheFoot) {
  g_script.ao = 0.5f;
  struct Case {
    int row;
    int ao;  // 255 x (1 - k), k the foot darkness at u = 25 - row rows over the foot
  };
  const Case cases[] = {{30, 128}, {21, 128}, {16, 223}, {11, 255}, {5, 255}};
  for (const Case& c : cases) g_layer_prop[SpriteScene::at(10, c.row)] = 3;
  b.proplight_pass();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(g_layer_ao[SpriteScene::at(10, c.row)], c.ao);
    EXPECT_EQ(g_layer_glow[SpriteScene::at(10, c.row)], 0);
  }
  EXPECT_EQ(g_layer_ao[SpriteScene::at(11, 21)], 255);  // not a prop pixel
  EXPECT_EQ(g_layer_glow[SpriteScene::at(11, 21)], 77);
}

TEST_F(ProplightTest, CastShadeOnAPropPixelBlendsOverTheSoftEdge) {
  // Strength 0.6: S = 102. The pixels of column 4 stand at world (54, 0, 46)
  // with their foot on row 25; shaded up to height 30, the cut is row 10.
  {
    const env_test::ScopedEnv strength("ZAN_PERSP_SHADOW", "0.6");
    env_reset_for_tests();
    g_shadows_on = true;
    shadow_map_over(54, 46, 30);
    struct Case {
      int row, ao;
    };
    const Case cases[] = {{20, 102}, {9, 231}, {7, 255}};
    for (const Case& c : cases) g_layer_prop[SpriteScene::at(4, c.row)] = 1;
    b.proplight_pass();
    for (const Case& c : cases) EXPECT_EQ(g_layer_ao[SpriteScene::at(4, c.row)], c.ao) << c.row;
  }
  env_reset_for_tests();
}

TEST_F(ProplightTest, FlameCardsAndLiftedBg1Props) {
  g_script.ao = 0.5f;
  const size_t flame = SpriteScene::at(10, 21), bg1 = SpriteScene::at(12, 21), bg1_flame = SpriteScene::at(14, 21);
  for (size_t i : {flame, bg1, bg1_flame}) g_layer_prop[i] = 2;
  g_layer_flame[flame] = g_layer_flame[bg1_flame] = 1;
  scene.code(12, 21, 1);
  scene.code(14, 21, 1);
  b.props_lifted = true;
  g_layer_ao[bg1] = 90;
  b.proplight_pass();
  EXPECT_EQ(g_layer_ao[flame], 255);
  EXPECT_EQ(g_layer_glow[flame], 0);
  EXPECT_EQ(g_layer_ao[bg1], 90);  // keeps its AO and glow
  EXPECT_EQ(g_layer_glow[bg1], 77);
  ASSERT_EQ(g_layer_ground_mask.size(), SpriteScene::L);
  EXPECT_EQ(g_layer_ground_mask[bg1], 1);
  EXPECT_EQ(g_layer_ground_mask[bg1_flame], 0);
  EXPECT_EQ(g_layer_ground_mask[flame], 0);
}

// A group anchored at depth 100, height 0: anchor row 25, middle column 32,
// the spot's centre on the ground pixel (32, 25).
PropGroup group_with_lowest_row(int max_row) {
  PropGroup g{};
  g.xz = 100;
  g.y = 0;
  g.min_column = 30;
  g.max_column = 33;
  g.min_row = 10;
  g.max_row = max_row;
  return g;
}

TEST_F(ProplightTest, SpotDarkensTheGroundRoundAGroupNearItsBase) {
  g_script.ao = 0.5f;
  g_script.groups = {group_with_lowest_row(21)};
  g_layer_y[SpriteScene::at(40, 25)] = 3;  // three units higher: no spot
  b.proplight_pass();
  EXPECT_EQ(g_layer_ao[SpriteScene::at(32, 25)], 128);  // the centre: 255 x (1 - D)
  EXPECT_LT(g_layer_ao[SpriteScene::at(34, 25)], 255);
  EXPECT_EQ(g_layer_ao[SpriteScene::at(40, 25)], 255);
  EXPECT_EQ(g_layer_ao[SpriteScene::at(32, 5)], 255);  // outside the window
}

// Frame after frame on the same layers the spots darken the same; a
// changed height under a spot, or a group moved, is darkened afresh.
TEST_F(ProplightTest, RepeatedFramesKeepTheSpotsOnlyWhileTheirGroundAndGroupsHold) {
  g_script.ao = 0.5f;
  g_script.groups = {group_with_lowest_row(21)};
  const auto frame = [&] {
    g_layer_ao.assign(SpriteScene::L, 255);
    b.proplight_pass();
    return g_layer_ao;
  };
  const std::vector<uint8_t> first = frame();
  EXPECT_EQ(first[SpriteScene::at(32, 25)], 128);
  EXPECT_LT(first[SpriteScene::at(34, 25)], 255);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(frame(), first) << k;
  g_layer_y[SpriteScene::at(34, 25)] = 3;  // three units higher: out of the spot
  const std::vector<uint8_t> raised = frame();
  EXPECT_EQ(raised[SpriteScene::at(34, 25)], 255);
  EXPECT_EQ(raised[SpriteScene::at(32, 25)], 128);
  EXPECT_EQ(frame(), raised);
  g_script.groups[0].min_column = 40;  // the middle column moves to 42
  g_script.groups[0].max_column = 43;
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint8_t> moved = frame();
    EXPECT_EQ(moved[SpriteScene::at(42, 25)], 128) << k;
    EXPECT_GT(moved[SpriteScene::at(32, 25)], 128) << k;
  }
}

TEST_F(ProplightTest, GroupFarAboveItsAnchorGetsNoSpotUnlessAnyGroup) {
  g_script.ao = 0.5f;
  g_script.groups = {group_with_lowest_row(20)};
  b.proplight_pass();
  EXPECT_EQ(g_layer_ao[SpriteScene::at(32, 25)], scene_test::in_child() ? 128 : 255);
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("ProplightTest.GroupFarAboveItsAnchorGetsNoSpotUnlessAnyGroup",
                                           {{"ZAN_SPOT_ANY_GROUP", "0"}});
    EXPECT_EQ(run.status, 0) << run.output;
  }
}

TEST_F(ProplightTest, SeatsStandSpritePixelsOnTheNearerUnit) {
  // Unit 0 (key 104 x 1024 + 8) paints columns 20..43, unit 1 (key
  // 100 x 1024 + 16) columns 0..21, both rows 0..32: they share 20 and 21.
  b.unit_count = 2;
  b.units[0] = UnitPlace{84, 8, 20, proplight_detail::depth_key(84, 8, 20), 1.0f, 0, 1, 1};
  b.units[1] = UnitPlace{60, 16, 40, proplight_detail::depth_key(60, 16, 40), 1.0f, 0, 2, 1};
  for (int c = 0; c < SpriteScene::W; ++c) {
    for (int r = 0; r < SpriteScene::H; ++r) scene.code(c, r, 4, 0);
  }
  const size_t overlap = SpriteScene::at(21, 18);
  g_layer_xz[overlap] = 77;
  g_frame_capture.warp_hook_on = 1;
  b.proplight_pass();
  EXPECT_TRUE(b.ground_saved);
  ASSERT_EQ(g_layer_ground_xz.size(), SpriteScene::L);
  EXPECT_EQ(g_layer_ground_xz[overlap], 77);  // saved before seating
  EXPECT_EQ(g_layer_xz[overlap], 104);
  EXPECT_EQ(g_layer_y[overlap], 8);
  EXPECT_EQ(g_layer_surface[overlap], 2);
  EXPECT_EQ(g_layer_sprite[overlap], 0);
  EXPECT_EQ(g_layer_y[SpriteScene::at(5, 20)], 16);  // only unit 1's window
  EXPECT_EQ(g_layer_sprite[SpriteScene::at(60, 45)], 1);  // free sprite
  EXPECT_EQ(g_layer_xz[SpriteScene::at(60, 45)], 100);
  EXPECT_EQ(b.seats[0].sprite_byte, 1);  // seats in the game's order
  EXPECT_EQ(b.seats[1].sprite_byte, 2);
  EXPECT_EQ(g_script.classify_calls, 1);
  EXPECT_EQ(g_script.classify_units, 2);
}

TEST_F(ProplightTest, Map78FixMovesOnlyTheSeat) {
  scene.set_map(78);
  b.origin_x = 60;
  b.unit_count = 2;
  b.units[0] = UnitPlace{10, 32, 100, 0, 1.0f, 0, 1, 1};  // paints column 15, foot row 15
  b.units[1] = UnitPlace{40, 32, 100, 0, 1.0f, 0, 2, 1};  // cell column 1: stays
  scene.code(15, 12, 4);
  b.proplight_pass();
  EXPECT_EQ(b.seats[0].x, -14);
  EXPECT_EQ(b.seats[0].height, 8);
  EXPECT_EQ(b.seats[0].z, 76);
  EXPECT_EQ(b.units[0].x, 10);
  EXPECT_EQ(b.units[0].height, 32);
  EXPECT_EQ(b.seats[1].x, 40);
  EXPECT_EQ(b.seats[1].height, 32);
  EXPECT_EQ(g_layer_xz[SpriteScene::at(15, 12)], 110);
  EXPECT_EQ(g_layer_y[SpriteScene::at(15, 12)], 32);
}

TEST_F(ProplightTest, ExtraFiguresFromTheTaskList) {
  std::vector<uint8_t>& iwram = g_frame_capture.blocks[1];
  const auto task = [&iwram](int slot, int x, int h, int z) {
    const size_t at = rel::kTaskListIwram + static_cast<size_t>(slot) * 32;
    sprite_test::put32(iwram, at, rel::kExtraFigureRoutine);
    sprite_test::put16(iwram, at + 8, x);
    sprite_test::put16(iwram, at + 10, h);
    sprite_test::put16(iwram, at + 12, z);
  };
  b.unit_count = 1;
  b.units[0] = UnitPlace{64, 0, 64, 0, 1.0f, 0, 1, 1};
  for (int k = 0; k < 10; ++k) task(3 + 2 * k, 32 * k, 16, 96);
  b.proplight_pass();
  ASSERT_EQ(b.seat_extra_count, 8);
  for (int k = 0; k < 8; ++k) {
    const UnitPlace& s = b.seats[1 + k];
    EXPECT_EQ(s.x, 32 * k);
    EXPECT_EQ(s.height, 24);
    EXPECT_EQ(s.z, 96);
    EXPECT_EQ(s.depth_key, proplight_detail::depth_key(32 * k, 24, 96));
    EXPECT_EQ(s.unit_class, -1);
    EXPECT_EQ(s.sprite_byte, -1);
  }
  EXPECT_EQ(g_script.classify_extras, 8);

  iwram.assign(0x8000, 0);
  task(0, 5, 6, 7);
  task(1, 5, 6, 7);
  task(2, 5, 6, 8);
  b.proplight_pass();
  EXPECT_EQ(b.seat_extra_count, 2);
  EXPECT_EQ(b.seats[2].z, 8);
}

int32_t ground_of_four(const void*, int, int) { return 4; }

TEST_F(ProplightTest, HighAndRaisedSeats) {
  std::vector<int32_t> memo(96 * 96, static_cast<int32_t>(0x80000000u));
  b.height_sampler[0] = zan_focus_detail::HeightSampler{memo.data(), ground_of_four, nullptr, 0};
  b.unit_count = 4;
  b.units[0] = UnitPlace{-2000, 300, 0, 0, 1.0f, 0, 1, 1};
  b.units[1] = UnitPlace{-2000, 200, 0, 0, 1.0f, 0, 2, 1};
  b.units[2] = UnitPlace{64, 200, 96, 0, 1.0f, 0, 3, 1};  // 136 above its cell of height 4
  b.units[3] = UnitPlace{64, 300, 96, 0, 1.0f, 0, 4, 1};  // 236 above it
  b.proplight_pass();
  EXPECT_TRUE(g_seat_high[0]);
  EXPECT_FALSE(g_seat_raised[0]);
  EXPECT_FALSE(g_seat_high[1]);
  EXPECT_TRUE(g_seat_raised[1]);
  EXPECT_FALSE(g_seat_high[2]);
  EXPECT_TRUE(g_seat_raised[2]);
  EXPECT_TRUE(g_seat_high[3]);
  EXPECT_EQ(memo[(3 + 32) * 96 + 2 + 32], 4);  // the sampled height is kept
  EXPECT_FALSE(g_seat_high[4]);
}

TEST_F(ProplightTest, FrontClaimTakesSpritePixelsOverBg1AndQualifyingBlobs) {
  scene.resolve_layers();
  const size_t prop = SpriteScene::at(20, 20);
  g_layer_prop[prop] = 7;
  g_layer_prop_id[prop] = 42;
  g_layer_xz[prop] = 300;
  g_layer_y[prop] = 16;
  g_layer_surface[prop] = 2;
  scene.code(21, 20, 4, 1);  // over BG1, then its neighbour over BG1
  scene.code(22, 20, 4, 1);
  scene.code(19, 20, 4, 2);  // over BG2
  g_layer_blob[SpriteScene::at(19, 20)] = 5;
  g_blobs[5].unit = -1;
  g_blobs[5].flags = 0x04;
  g_bodies_classified = true;
  for (const bool one_foot : {false, true}) {
    SCOPED_TRACE(one_foot);
    scene.set_map(one_foot ? 57 : 56);
    g_layer_prop.assign(SpriteScene::L, 255);
    g_layer_prop[prop] = 7;
    b.proplight_pass();
    for (const int c : {21, 22}) {
      const size_t i = SpriteScene::at(c, 20);
      EXPECT_EQ(g_layer_prop[i], 7);
      EXPECT_EQ(g_layer_prop_id[i], 42u);
      EXPECT_EQ(g_layer_xz[i], 300);
      EXPECT_EQ(g_layer_y[i], 16);
      EXPECT_EQ(g_layer_sprite[i], 1);  // a claim over BG1 keeps the sprite byte
    }
    const size_t bg2 = SpriteScene::at(19, 20);
    EXPECT_EQ(g_layer_prop[bg2], one_foot ? 7 : 255);
    EXPECT_EQ(g_layer_sprite[bg2], one_foot ? 0 : 1);
  }
  g_blobs[5] = UnitBody{};
  g_blobs[5].link = -1;
}

TEST_F(ProplightTest, FocusBoxOnlySkipsTheClassification) {
  b.focus_box_only = true;
  b.proplight_pass();
  EXPECT_EQ(g_script.classify_calls, 0);
}

}  // namespace
}  // namespace zan
