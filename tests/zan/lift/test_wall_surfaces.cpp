// Wall-surface lifting: which BG1 pixels stand clear of what lies behind
// them, the side-face search of candidates, model pieces, the inlay rule,
// the full block list, and serial against pooled runs.
#include <gtest/gtest.h>

#include <random>

#include "props_walls_fixture.h"
#include "zan/settings/enhancements.h"

namespace {

using lift_test::EnvGuard;
using lift_test::PropWallScene;
using zan::lift_wall_surfaces_run;

TEST(WallSurfaces, WallsOffLiftsNothingAndKeepsNoPatch) {
  PropWallScene s(64, 64);
  s.use_layers();
  s.wall(10, 10, 100, 40, 100, 0, 2);
  zan::g_lift_under_patches.push_back(zan::UnderPatch{1, 2, 3, 4, 0});
  EXPECT_EQ(lift_wall_surfaces_run(s.W, s.H, false, false), 0);
  EXPECT_TRUE(zan::g_lift_under_patches.empty());
  EXPECT_EQ(zan::g_layer_lift[s.at(10, 10)], 0);
  EXPECT_TRUE(zan::g_scene_blocks.empty());
}

TEST(WallSurfaces, WhatStandsClearOfWhatLiesBehind) {
  struct Case {
    int map;
    uint8_t back;
    int dy, dxz;
    bool lifted;
  };
  const Case cases[] = {
      {1, 1, 9, 0, false},   // 9 higher over a plain back: not enough
      {1, 2, 9, 0, true},    // a side face behind
      {36, 1, 9, 0, true},   // map 36 lifts any clear difference
      {36, 1, 8, 8, false},  // within 8 both ways is no difference
      {1, 1, 17, 0, true},   // more than 16 higher
      {1, 1, 0, 33, true},   // more than 32 nearer
      {1, 1, 0, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.map << " back " << int(c.back) << " dy " << c.dy << " dxz " << c.dxz);
    PropWallScene s(64, 64);
    s.set_map(c.map);
    s.use_layers();
    s.wall(20, 20, 100 + c.dxz, c.dy, 100, 0, c.back, 1);
    const int lifted = lift_wall_surfaces_run(s.W, s.H, true, false);
    EXPECT_EQ(lifted, c.lifted ? 1 : 0);
    EXPECT_EQ(zan::g_layer_lift[s.at(20, 20)], c.lifted ? 1 : 0);
    if (c.lifted) {
      // The ground shows what lay behind; the block is the pixel's square.
      EXPECT_EQ(zan::g_layer_ground_xz[s.at(20, 20)], 100);
      EXPECT_EQ(zan::g_layer_ground_surface[s.at(20, 20)], c.back);
      ASSERT_EQ(zan::g_scene_blocks.size(), 1u);
      const zan::SceneBlock& b = zan::g_scene_blocks[0];
      EXPECT_EQ(b.x, 0);
      EXPECT_EQ(b.y, 0);
      EXPECT_EQ(b.w, 32);
      EXPECT_EQ(b.xz, 100 + c.dxz);
      EXPECT_EQ(b.per_pixel_depth, 1);
      EXPECT_EQ(b.is_prop, 0);
      EXPECT_EQ(s.used(b, 20, 20), 1);
    }
  }
}

TEST(WallSurfaces, AnyBackSwitchLiftsOverAPlainBack) {
  EnvGuard any("ZAN_WALL_LIFT_ANY_BACK");
  PropWallScene s(64, 64);
  s.use_layers();
  s.wall(20, 20, 100, 9, 100, 0, 1);
  EXPECT_EQ(lift_wall_surfaces_run(s.W, s.H, true, false), 1);
}

// Map 84's model: a BG1 pixel over BG5 with a side face behind is a
// candidate, kept only when a BG1 side face lies within 48 rows.
TEST(WallSurfaces, ACandidateNeedsASideFaceWithin48Rows) {
  for (int distance : {48, 49}) {
    SCOPED_TRACE(distance);
    PropWallScene s(64, 128);
    s.set_map(84);
    s.use_layers();
    zan::g_layer_model.assign(s.N, 0);
    std::vector<uint8_t> rgb(s.N * 3, 10);
    zan::g_fill_frame_rgb = rgb.data();
    s.wall(5, 10, 120, 0, 100, 0, 2);
    s.layer(5, 10, 1, 5);
    zan::g_layer_model[s.at(5, 10)] = 1;
    const size_t face = s.at(5, 10 + distance);
    s.layer(5, 10 + distance, 1);
    zan::g_layer_surface[face] = 2;
    rgb[3 * face] = 200;
    const int lifted = lift_wall_surfaces_run(s.W, s.H, true, false);
    if (distance == 48) {
      EXPECT_EQ(lifted, 1);
      ASSERT_FALSE(zan::g_lift_under_patches.empty());
      EXPECT_EQ(zan::g_lift_under_patches[0].index, s.at(5, 10));
      EXPECT_EQ(zan::g_lift_under_patches[0].r, 200);
    } else {
      EXPECT_EQ(lifted, 0);
      EXPECT_TRUE(zan::g_lift_under_patches.empty());
      EXPECT_EQ(zan::g_layer_lift[s.at(5, 10)], 0);
    }
  }
}

TEST(WallSurfaces, TwoModelMarksInOneSquareMakeTwoBlocks) {
  PropWallScene s(64, 64);
  s.use_layers();
  zan::g_layer_model.assign(s.N, 0);
  s.wall(4, 4, 140, 20, 100, 0, 2);
  s.wall(5, 4, 140, 20, 100, 0, 2);
  s.wall(20, 20, 130, 20, 100, 0, 2);
  zan::g_layer_model[s.at(4, 4)] = zan::g_layer_model[s.at(5, 4)] = 3;
  zan::g_layer_model[s.at(20, 20)] = 4;
  EXPECT_EQ(lift_wall_surfaces_run(s.W, s.H, true, false), 3);
  ASSERT_EQ(zan::g_scene_blocks.size(), 2u);
  EXPECT_EQ(zan::g_layer_lift[s.at(4, 4)], 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(5, 4)], 1);
  EXPECT_EQ(zan::g_layer_lift[s.at(20, 20)], 2);
  EXPECT_EQ(zan::g_scene_blocks[0].xz, 140);
  EXPECT_EQ(zan::g_scene_blocks[1].xz, 130);
}

// A wall pixel whose neighbours continue its own surface stays in the
// ground as an inlay (with its colour patched in); one whose neighbours
// continue the surface behind lets the ground show that surface.
TEST(WallSurfaces, InlaysFollowTheNeighbouringSurface) {
  PropWallScene s(64, 64);
  s.use_layers();
  std::vector<uint8_t> rgb(s.N * 3, 50);
  zan::g_fill_frame_rgb = rgb.data();
  // Ground around: depth code 100, height 0. Pixel A stands 20 high at
  // depth 100 over a back at depth 60: its neighbours match the front.
  s.wall(10, 10, 100, 0, 60, 20, 2);
  // Pixel B stands 20 high over the ground: neighbours match the back.
  s.wall(40, 40, 100, 20, 100, 0, 2);
  zan::g_layer_ao.assign(s.N, 200);
  zan::g_layer_back_ao.assign(s.N, 90);
  EXPECT_EQ(lift_wall_surfaces_run(s.W, s.H, true, false), 2);
  const size_t a = s.at(10, 10), b = s.at(40, 40);
  EXPECT_EQ(zan::g_layer_ground_xz[a], 100);
  EXPECT_EQ(zan::g_layer_ground_y[a], 0);
  EXPECT_EQ(zan::g_layer_ground_y[b], 0);
  EXPECT_EQ(zan::g_layer_ground_surface[b], 2);
  ASSERT_EQ(zan::g_lift_under_patches.size(), 1u);
  EXPECT_EQ(zan::g_lift_under_patches[0].index, a);
  EXPECT_EQ(zan::g_lift_under_patches[0].r, 50);
  // The AO layers trade places under lifted pixels.
  EXPECT_EQ(zan::g_layer_ground_ao[a], 200);
  EXPECT_EQ(zan::g_layer_ao[a], 90);
  EXPECT_EQ(zan::g_layer_ao[s.at(0, 0)], 200);
  EXPECT_TRUE(zan::g_lift_ao_swapped);
}

TEST(WallSurfaces, AFullBlockListLiftsNothing) {
  PropWallScene s(64, 64);
  s.use_layers();
  PropWallScene::fill_blocks(254);
  s.wall(20, 20, 100, 40, 100, 0, 2);
  EXPECT_EQ(lift_wall_surfaces_run(s.W, s.H, true, false), 0);
  EXPECT_EQ(zan::g_scene_blocks.size(), 254u);
  EXPECT_EQ(zan::g_layer_lift[s.at(20, 20)], 0);
}

// A random scene of walls, model parts, awnings, top marks and under
// colours, the same for a pooled and a serial run.
void random_scene(PropWallScene& s, std::vector<uint8_t>& rgb, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  zan::g_layer_model.assign(s.N, 0);
  zan::g_layer_model_code.assign(s.N, 0);
  zan::g_layer_awning.assign(s.N, 0);
  zan::g_layer_top_mark.assign(s.N, 0);
  zan::g_layer_ao.assign(s.N, 255);
  zan::g_layer_back_ao.assign(s.N, 128);
  rgb.assign(s.N * 3, 0);
  zan::FrameCapture& c = zan::g_frame_capture;
  c.under.assign(s.N * 3, 0);
  c.under_valid = 1;
  for (size_t i = 0; i < s.N; ++i) {
    const uint8_t tops[4] = {0x01, 0x51, 0x21, 0x00};
    s.layers[i] = tops[pick(4)];
    zan::g_layer_xz[i] = 100 + pick(60);
    zan::g_layer_y[i] = pick(40);
    zan::g_layer_surface[i] = static_cast<uint8_t>(pick(3));
    zan::g_layer_back[i] = static_cast<uint8_t>(pick(3));
    zan::g_layer_bxz[i] = 100 + pick(30);
    zan::g_layer_by[i] = pick(12);
    if (pick(5) == 0) zan::g_layer_model[i] = static_cast<uint8_t>(1 + pick(3));
    if (pick(17) == 0) zan::g_layer_model_code[i] = static_cast<uint8_t>(pick(4));
    if (pick(13) == 0) zan::g_layer_awning[i] = 2;
    if (pick(23) == 0) zan::g_layer_top_mark[i] = 1;
    for (int k = 0; k < 3; ++k) {
      rgb[3 * i + static_cast<size_t>(k)] = static_cast<uint8_t>(pick(2) * 100);
      c.under[3 * i + static_cast<size_t>(k)] = static_cast<uint8_t>(pick(2) * 100);
    }
  }
  zan::g_fill_frame_rgb = rgb.data();
  zan::g_layer_ground_ao.clear();
}

TEST(WallSurfaces, SerialAndPooledRunsAgree) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (bool effects : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " effects " << effects);
      zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, effects);
      PropWallScene s(150, 100);
      s.set_map(effects ? 84 : 5);
      s.use_layers();
      std::vector<uint8_t> rgb;
      random_scene(s, rgb, seed);
      zan::LiftState before, pooled, serial;
      zan::lift_state_save(before);
      const int a = lift_wall_surfaces_run(s.W, s.H, true, true);
      zan::lift_state_save(pooled);
      zan::g_layer_lift = before.lift;
      zan::g_block_atlas_used = before.atlas_used;
      zan::g_layer_ground_surface = before.ground_surface;
      zan::g_layer_ao = before.ao;
      zan::g_layer_ground_ao = before.ground_ao;
      zan::g_layer_ground_xz = before.ground_xz;
      zan::g_layer_ground_y = before.ground_y;
      zan::g_scene_blocks = before.blocks;
      zan::g_block_atlas_height = before.atlas_height;
      const int b = lift_wall_surfaces_run(s.W, s.H, true, false);
      zan::lift_state_save(serial);
      EXPECT_GT(b, 100);
      EXPECT_EQ(a, b);
      EXPECT_EQ(pooled.lift, serial.lift);
      EXPECT_EQ(pooled.atlas_used, serial.atlas_used);
      EXPECT_EQ(pooled.ground_surface, serial.ground_surface);
      EXPECT_EQ(pooled.ground_xz, serial.ground_xz);
      EXPECT_EQ(pooled.ground_y, serial.ground_y);
      EXPECT_EQ(pooled.ao, serial.ao);
      EXPECT_EQ(pooled.ground_ao, serial.ground_ao);
      ASSERT_EQ(pooled.blocks.size(), serial.blocks.size());
      for (size_t k = 0; k < serial.blocks.size(); ++k) {
        EXPECT_EQ(pooled.blocks[k].x, serial.blocks[k].x);
        EXPECT_EQ(pooled.blocks[k].y, serial.blocks[k].y);
        EXPECT_EQ(pooled.blocks[k].xz, serial.blocks[k].xz);
      }
      ASSERT_EQ(pooled.patches.size(), serial.patches.size());
      for (size_t k = 0; k < serial.patches.size(); ++k) {
        EXPECT_EQ(pooled.patches[k].index, serial.patches[k].index);
        EXPECT_EQ(pooled.patches[k].r, serial.patches[k].r);
      }
    }
  }
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
}

}  // namespace
