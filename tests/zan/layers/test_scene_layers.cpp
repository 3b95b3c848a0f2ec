// The scene layers through the real build: what an empty frame holds, and
// that a frame of a new size leaves no layer of the old size to a reader.
#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"
#include "scene_script.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace zan {
namespace {

class SceneLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    layers_test::g_scene_script = nullptr;
    g_layer_lift.clear();
  }
  void TearDown() override {
    layers_test::g_scene_script = nullptr;
    g_layer_lift.clear();
    scene_test::reset_scene_state();
  }
  bool build() {
    bool saved = false;
    capture_reads_begin(&saved);
    const bool ok = build_scene_cached(frame_.codes(), frame_.width(), frame_.height());
    capture_reads_end(&saved);
    return ok;
  }
  scene_test::BattleFrame frame_;
};

TEST_F(SceneLayersTest, EmptyFrameHoldsTheResetValues) {
  // A 480 x 200 frame with the game picture's box at (120, 20): T = 20.
  frame_.start(480, 200);
  g_frame_capture.view_box[0] = 120;
  g_frame_capture.view_box[1] = 20;
  g_frame_capture.view_box[2] = 240;
  g_frame_capture.view_box[3] = 160;
  ASSERT_TRUE(build());
  const size_t n = 480 * 200;
  ASSERT_EQ(g_layer_xz.size(), n);
  ASSERT_EQ(g_layer_slope.size(), 2 * n);
  for (const size_t p : {size_t{0}, size_t{479}, 480 * 20 + size_t{7}, n - 1}) {
    const int r = static_cast<int>(p / 480);
    SCOPED_TRACE(p);
    EXPECT_EQ(g_layer_covered[p], 0);
    EXPECT_EQ(g_layer_surface[p], 0);
    EXPECT_EQ(g_layer_cell[p], -1);
    EXPECT_EQ(g_layer_y[p], 0);
    EXPECT_EQ(g_layer_xz[p], 4 * (r - 20));
    EXPECT_EQ(g_layer_slope[2 * p], 0);
  }
  // Neither AO nor walls are on: the light and behind groups are absent.
  for (const auto* layer : {&g_layer_ao, &g_layer_back, &g_layer_back_ao}) EXPECT_FALSE(layer_present(*layer, 480, 200));
  EXPECT_FALSE(layer_present(g_layer_bxz, 480, 200));
}

TEST_F(SceneLayersTest, ASizeChangeLeavesNoStaleLayer) {
  frame_.start(240, 160);
  layers_test::g_scene_script = [](zan_focus_detail::SceneBuild& b) {
    layer_reset<uint8_t>(g_layer_lift, b.width, b.height, 0);
  };
  ASSERT_TRUE(build());
  EXPECT_TRUE(layer_present(g_layer_lift, 240, 160));
  layers_test::g_scene_script = nullptr;
  frame_.start(480, 160);
  ASSERT_TRUE(build());
  // The terrain layers follow the frame; a layer no pass wrote is absent.
  for (const auto* layer : {&g_layer_covered, &g_layer_surface, &g_layer_face, &g_layer_top_mark})
    EXPECT_TRUE(layer_present(*layer, 480, 160));
  EXPECT_TRUE(layer_present(g_layer_xz, 480, 160));
  EXPECT_TRUE(layer_present(g_layer_cell, 480, 160));
  EXPECT_TRUE(layer_present(g_layer_slope, 480, 160, 2));
  EXPECT_FALSE(layer_present(g_layer_lift, 480, 160));
  EXPECT_FALSE(layer_present(g_layer_lift, 240, 80));  // the same count is not the same shape
}

TEST(SceneLayerGroups, UnwantedGroupsAreEmptiedNotLeftOver) {
  reset_terrain_layers(8, 4, 0, 0, kTerrainPartLight | kTerrainPartBehind);
  EXPECT_TRUE(layer_present(g_layer_ao, 8, 4));
  EXPECT_EQ(g_layer_ao[5], 255);
  EXPECT_EQ(g_layer_back_ao[5], 255);
  EXPECT_TRUE(layer_present(g_layer_by, 8, 4));
  // The next frame of the same size without AO: last frame's light factors
  // must not pass for this frame's.
  reset_terrain_layers(8, 4, 0, 0, kTerrainPartBehind);
  EXPECT_FALSE(layer_present(g_layer_ao, 8, 4));
  EXPECT_FALSE(layer_present(g_layer_back_ao, 8, 4));
  EXPECT_TRUE(layer_present(g_layer_back, 8, 4));
  reset_terrain_layers(8, 4, 0, 0, 0);
  EXPECT_FALSE(layer_present(g_layer_back, 8, 4));
}

TEST(SceneGeometry, ProjectionCellIndexAndDepth) {
  EXPECT_EQ(scene_cell_index(-32, -32), 0);
  EXPECT_EQ(scene_cell_index(63, 63), 96 * 96 - 1);
  EXPECT_EQ(scene_cell_index(0, 0), 32 * 96 + 32);
  EXPECT_FALSE(scene_cell_in_grid(64, 0));
  EXPECT_FALSE(scene_cell_in_grid(0, -33));
  // The top corner of cell (x, z) at level h: column L + OX + 16 (x - z),
  // row T + OY + 8 (x + z - h).
  struct Case {
    int x, z, h;
  };
  const int L = 120, T = 20, OX = 64, OY = -8;
  for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 2}, Case{-5, 7, 1}, Case{10, 10, 4}}) {
    EXPECT_EQ(scene_column(L, OX, 32 * c.x, 32 * c.z), L + OX + 16 * (c.x - c.z));
    EXPECT_EQ(scene_row(T, OY, 32 * c.x, 32 * c.z, 16 * c.h), T + OY + 8 * (c.x + c.z - c.h));
  }
  // A point of height y on row r has the depth code X + Z it projects from.
  const int X = 96, Z = 64, y = 32;
  const int r = scene_row(T, OY, X, Z, y);
  EXPECT_EQ(scene_depth_code(r, T, OY, y), X + Z);
  EXPECT_EQ(scene_ground_depth(r, T, OY), X + Z - 2 * y);
}

}  // namespace
}  // namespace zan
