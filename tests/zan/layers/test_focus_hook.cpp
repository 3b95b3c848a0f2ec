// The focus hook through the real scene build: the focus target, the mask's
// scales and the lifted blocks. The empty fixture terrain puts a pixel of
// row r at depth 4 r and height 0 (T = OY = 0), so the view centre (120, 80)
// is the point (320, 0).
#include <gtest/gtest.h>

#include "focus_dump_cases.h"
#include "focus_fixture.h"
#include "host/present_pipeline.h"
#include "support/scoped_env.h"

namespace layers_test {
namespace {

using env_test::ScopedEnv;
using zan::g_focus_point;

// Every pixel covered, so the scales come from the whole view box: near
// side max 320 (row 0), far side max 4 x 159 - 320 = 316.
void cover_all(zan::zan_focus_detail::SceneBuild& b) { zan::layer_reset<uint8_t>(zan::g_layer_covered, b.width, b.height, 1); }

TEST_F(FocusTest, NoSceneLeavesTheMaskAlone) {
  zan::g_frame_capture.valid = 0;
  EXPECT_FALSE(focus());
  EXPECT_EQ(mask_[0], 0xEE);
  EXPECT_FALSE(g_focus_point.set);
}

TEST_F(FocusTest, CursorBeatsAMovedUnit) {
  frame_.unit(0, 100, 8, 50);
  ASSERT_TRUE(focus());
  // Nothing moved yet and no unit near the centre: the centre pixel.
  EXPECT_FLOAT_EQ(g_focus_point.depth, 320.0f);
  EXPECT_FLOAT_EQ(g_focus_point.height, 0.0f);

  frame_.next_frame();
  frame_.unit(0, 120, 8, 50);
  frame_.cursor(64, 0, 32, 16, 24);
  ASSERT_TRUE(focus());
  EXPECT_EQ(zan::g_scene_view.moved_count, 1);
  EXPECT_FLOAT_EQ(g_focus_point.depth, 320.0f + (96.0f - 320.0f) * 0.25f);

  // Without the cursor the lone moved unit wins.
  frame_.next_frame();
  frame_.no_cursor();
  frame_.unit(0, 140, 8, 50);
  forget_focus();
  ASSERT_TRUE(focus());
  EXPECT_FLOAT_EQ(g_focus_point.depth, 190.0f);
  EXPECT_FLOAT_EQ(g_focus_point.height, 8.0f);
}

TEST_F(FocusTest, ThreeMovedUnitsFallBackToTheCentreSearch) {
  frame_.unit(0, 10, 8, 10);
  frame_.unit(1, 20, 8, 10);
  frame_.unit(2, 30, 8, 10);
  ASSERT_TRUE(focus());
  frame_.next_frame();
  // Unit 0 moves onto the view centre: (304 - 64) / 2 = 120, 368 / 4 - 12 = 80.
  frame_.unit(0, 304, 8, 64);
  frame_.unit(1, 22, 8, 10);
  frame_.unit(2, 32, 8, 10);
  forget_focus();
  ASSERT_TRUE(focus());
  EXPECT_EQ(zan::g_scene_view.moved_count, 3);
  EXPECT_EQ(zan::g_scene_view.moved_unit, 2);
  EXPECT_FLOAT_EQ(g_focus_point.depth, 368.0f);
  EXPECT_FLOAT_EQ(g_focus_point.height, 8.0f);
}

TEST_F(FocusTest, CentreSearchTakesOnlyUnitsCloserThan2305) {
  struct Case {
    int x, z;
    float depth, height;
  };
  // (168, 81): 48^2 + 1 = 2305 is too far, the centre pixel answers;
  // (168, 80): 2304 is taken.
  for (const Case& c : {Case{354, 18, 320.0f, 0.0f}, Case{352, 16, 368.0f, 8.0f}}) {
    SCOPED_TRACE(c.x);
    start(240, 160);
    zan::focus_cam_detail::reset_focus_state();
    frame_.unit(0, c.x, 8, c.z);
    ASSERT_TRUE(focus());
    EXPECT_FLOAT_EQ(g_focus_point.depth, c.depth);
    EXPECT_FLOAT_EQ(g_focus_point.height, c.height);
  }
  ScopedEnv centre("ZAN_FOCUS_CENTRE_PIXEL", "0");
  env_reset_for_tests();
  start(240, 160);
  zan::focus_cam_detail::reset_focus_state();
  frame_.unit(0, 304, 8, 64);
  ASSERT_TRUE(focus());
  EXPECT_FLOAT_EQ(g_focus_point.depth, 320.0f);
}

TEST_F(FocusTest, MaskScalesEachSideByItsFarthestPixel) {
  g_scene_script = cover_all;
  ASSERT_TRUE(focus());
  struct Row {
    int row;
    uint8_t value;
  };
  // v = |4 r - 320| - 48, times 255 / 272 nearer than the focus, 255 / 268 beyond.
  for (const Row& r : {Row{0, 255}, Row{60, 30}, Row{70, 0}, Row{80, 0}, Row{85, 0}, Row{100, 30}, Row{159, 255}}) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(mask(0, r.row), r.value);
    EXPECT_EQ(mask(239, r.row), r.value);
  }
}

TEST_F(FocusTest, SharpZoneOnlyGivesTheSmallestScales) {
  // Only rows 75..85 covered, all within 48 of the focus: both scales 255 / 32.
  g_scene_script = [](zan::zan_focus_detail::SceneBuild& b) {
    zan::layer_reset<uint8_t>(zan::g_layer_covered, b.width, b.height, 0);
    for (int y = 75; y <= 85; ++y)
      for (int x = 0; x < b.width; ++x) zan::g_layer_covered[at(b, x, y)] = 1;
  };
  ASSERT_TRUE(focus());
  EXPECT_EQ(mask(5, 80), 0);
  EXPECT_EQ(mask(5, 73), 0);    // 28 is inside the zone
  EXPECT_EQ(mask(5, 95), 95);   // (60 - 48) x 255 / 32
  EXPECT_EQ(mask(5, 0), 255);   // capped
  EXPECT_EQ(mask(5, 62), 191);   // (72 - 48) x 255 / 32
}

TEST_F(FocusTest, SpritesAndUnitPartsStaySharpTheCursorBoxBlurs) {
  g_scene_script = [](zan::zan_focus_detail::SceneBuild& b) {
    cover_all(b);
    zan::layer_reset<uint8_t>(zan::g_layer_cursor_box, b.width, b.height, 0);
    zan::layer_reset<uint8_t>(zan::g_layer_unit_part, b.width, b.height, 0);
    zan::g_layer_sprite[at(b, 10, 0)] = 1;
    zan::g_layer_sprite[at(b, 11, 0)] = 1;
    zan::g_layer_cursor_box[at(b, 11, 0)] = 1;
    zan::g_layer_unit_part[at(b, 12, 0)] = 1;
    zan::g_unit_parts_marked = true;
  };
  ASSERT_TRUE(focus());
  EXPECT_EQ(mask(10, 0), 0);
  EXPECT_EQ(mask(11, 0), 255);
  EXPECT_EQ(mask(12, 0), 0);
  EXPECT_EQ(mask(13, 0), 255);
  // Parts count only in a build that says it marked them.
  frame_.next_frame();
  g_scene_script = [](zan::zan_focus_detail::SceneBuild& b) {
    cover_all(b);
    zan::layer_reset<uint8_t>(zan::g_layer_unit_part, b.width, b.height, 1);
    zan::g_unit_parts_marked = false;
  };
  ASSERT_TRUE(focus());
  EXPECT_EQ(mask(12, 0), 255);
}

TEST_F(FocusTest, FirstCallAfterAMapChangeIsNotEased) {
  ASSERT_TRUE(focus());
  EXPECT_FLOAT_EQ(g_focus_point.depth, 320.0f);
  frame_.next_frame();
  frame_.cursor(64, 0, 32, 16, 24);
  ASSERT_TRUE(focus());
  EXPECT_FLOAT_EQ(g_focus_point.depth, 264.0f);
  // New map cells: the focus camera starts afresh and so does the point.
  frame_.next_frame();
  frame_.set_cell(3, 3, 0, 2, 0x80);
  ASSERT_TRUE(focus());
  EXPECT_FLOAT_EQ(g_focus_point.depth, 96.0f);
}

// Block 0 is drawn per pixel at (100..103, 0..1), its pixels at (100, 0)
// and (101, 0), with ground at the focus; block 1 a whole 3 x 2 block at
// the focus depth; block 2 a flame card at the focus depth, centre column
// 60, rows 40..50.
void lifted_scene(zan::zan_focus_detail::SceneBuild& b) {
  cover_all(b);
  zan::g_scene_blocks.clear();
  zan::g_blocks_present = true;
  zan::layer_reset<uint8_t>(zan::g_layer_lift, b.width, b.height, 0);
  zan::g_layer_ground_xz = zan::g_layer_xz;
  zan::g_layer_ground_y = zan::g_layer_y;
  zan::g_layer_lift[at(b, 100, 0)] = 1;
  zan::g_layer_lift[at(b, 101, 0)] = 1;
  zan::g_layer_ground_xz[at(b, 100, 0)] = 320;
  zan::g_layer_ground_xz[at(b, 101, 0)] = 320;
  zan::g_block_atlas_width = 96;
  zan::g_block_atlas_columns = 3;
  zan::g_block_atlas_height = 32;
  zan::g_block_atlas_blur.assign(96 * 32, 0xAA);
  zan::SceneBlock block{};
  block.x = 100;
  block.y = 0;
  block.w = 4;
  block.h = 2;
  block.slot = 1;
  block.per_pixel_depth = 1;
  zan::g_scene_blocks.push_back(block);
  block = zan::SceneBlock{};
  block.w = 3;
  block.h = 2;
  block.slot = 0;
  block.xz = 320;
  zan::g_scene_blocks.push_back(block);
  block = zan::SceneBlock{};
  block.slot = 2;
  block.xz = 320;
  block.kind = 1;
  block.flame_centre = 60.5f;
  block.flame_top = 40.0f;
  block.flame_bottom = 50.9f;
  zan::g_scene_blocks.push_back(block);
  // Surfaces around the flame; the rest of the frame has none.
  for (int x = 40; x <= 80; ++x) zan::g_layer_surface[at(b, x, 45)] = 1;
  zan::g_layer_surface[at(b, 60, 20)] = 1;
  zan::g_layer_surface[at(b, 60, 60)] = 1;
}

uint8_t atlas(int x, int y) { return zan::g_block_atlas_blur[static_cast<size_t>(y) * 96 + x]; }

TEST_F(FocusTest, LiftedBlocksAndFlames) {
  g_scene_script = lifted_scene;
  ASSERT_TRUE(focus());
  // Lifted pixels blur by their ground, their atlas pixels by their own depth.
  EXPECT_EQ(mask(100, 0), 0);
  EXPECT_EQ(atlas(32, 0), 255);
  EXPECT_EQ(atlas(33, 0), 255);
  EXPECT_EQ(atlas(34, 0), 0xAA);  // not the block's pixel
  EXPECT_EQ(atlas(32, 1), 0xAA);
  // The whole block: its rows in its slot.
  EXPECT_EQ(atlas(0, 0), 0);
  EXPECT_EQ(atlas(2, 1), 0);
  EXPECT_EQ(atlas(3, 0), 0xAA);
  EXPECT_EQ(atlas(0, 2), 0xAA);
  // Behind the flame (value 0): the flame's own columns and empty pixels.
  EXPECT_EQ(mask(60, 45), 0);    // within 10 columns, on a surface
  EXPECT_EQ(mask(75, 45), 86);   // a surface 15 columns aside: (140 - 48) x 255 / 272
  EXPECT_EQ(mask(60, 20), 180);  // a surface above the flame
  EXPECT_EQ(mask(61, 20), 0);    // no surface above the flame
  EXPECT_EQ(mask(60, 60), 30);   // a surface below it
  EXPECT_EQ(mask(61, 60), 0);
  EXPECT_EQ(mask(61, 7), 228);   // above the region
  EXPECT_EQ(mask(93, 20), 180);  // right of the region

  ScopedEnv behind("ZAN_FLAME_BLUR_BEHIND", "");
  env_reset_for_tests();
  frame_.next_frame();
  ASSERT_TRUE(focus());
  EXPECT_EQ(mask(60, 45), 86);
  EXPECT_EQ(mask(61, 20), 180);
}

TEST_F(FocusTest, SlotFillsAndClears) {
  zan::set_focus_hook(true);
  ASSERT_NE(g_focus_hook, nullptr);
  g_scene_script = cover_all;
  EXPECT_EQ(g_focus_hook(frame_.codes(), 240, 160, mask_.data()), 1);
  EXPECT_EQ(mask(0, 0), 255);
  zan::g_frame_capture.valid = 0;
  frame_.next_frame();
  EXPECT_EQ(g_focus_hook(frame_.codes(), 240, 160, mask_.data()), 0);
  zan::set_focus_hook(false);
  EXPECT_EQ(g_focus_hook, nullptr);
}

// The present pipeline's job takes the slot when it is filled and runs it on
// the frame (no scene renderer here) while depth of field is on.
TEST_F(FocusTest, ThePresentJobRunsTheSlot) {
  zan::set_focus_hook(true);
  g_scene_script = cover_all;
  const float strength = g_dof_strength;
  g_dof_strength = 0.5f;
  quillon::WarpJob job;
  quillon::warpjob_fill(job, 240, 160, frame_.picture(), frame_.codes(), nullptr, false);
  quillon::warpjob_run(job);
  g_dof_strength = strength;
  zan::set_focus_hook(false);
  ASSERT_TRUE(job.focus_valid);
  ASSERT_EQ(job.focus_mask.size(), 240u * 160u);
  EXPECT_EQ(job.focus_mask[0], 255);
  EXPECT_EQ(job.focus_mask[80 * 240 + 120], 0);
  EXPECT_EQ(job.focus_mask[100 * 240], 30);
}

}  // namespace
}  // namespace layers_test
