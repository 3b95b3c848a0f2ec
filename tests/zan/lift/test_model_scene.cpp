// The model pass inside the real scene build: on a battle frame of map 2
// whose BG1 shows the built-in box, the box's pixels stand at the heights
// and depth codes of the box's faces.
#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"
#include "../layers/scene_script.h"
#include "zan/lift/model_pass.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/focus_cam.h"

namespace {

// The game screen lies at column 200 of a 480 x 160 frame; the default game
// camera puts the map origin at the screen's corner, so a world point
// (x, y, z) is pixel (200 + (x - z) / 2, (x + z) / 4 - y / 2).
constexpr int kScreenX = 200;

struct BoxPixel {
  const char* name;
  int col, row;
  int y, xz;
  uint8_t surface, face;
};
// Map 2's box: a top at 80 over x 131..155, z 316..386, and its sides at
// x = 155 and z = 386 down to 76.
const BoxPixel kBoxPixels[] = {
    {"top at (144, 80, 352)", 96, 84, 80, 496, 1, 0},
    {"+x side at (155, 78, 341)", 107, 85, 78, 496, 2, 1},
    {"+z side at (142, 78, 386)", 78, 93, 78, 528, 2, 2},
};

class ModelScene : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    zan::focus_cam_detail::reset_focus_state();
    layers_test::g_scene_script = nullptr;
    zan::g_model_grid = zan::ModelGrid{};
  }
  void TearDown() override {
    scene_test::reset_scene_state();
    zan::g_model_grid = zan::ModelGrid{};
  }
  bool build() {
    bool saved = false;
    zan::capture_reads_begin(&saved);
    const bool ok = zan::build_scene_cached(frame_.codes(), frame_.width(), frame_.height());
    zan::capture_reads_end(&saved);
    return ok;
  }
  scene_test::BattleFrame frame_;
};

TEST_F(ModelScene, Map2BoxRaisesItsBg1Pixels) {
  frame_.start(480, 160);
  frame_.set_map(2);
  zan::FrameCapture& c = zan::g_frame_capture;
  c.map_id = 2;
  c.view_box[0] = kScreenX;
  c.view_box[1] = 0;
  c.view_box[2] = 240;
  c.view_box[3] = 160;
  // BG1 over the backdrop on every pixel that shows the box.
  std::vector<std::string> art(160, std::string(480, '.'));
  for (int row = 0; row < 160; ++row) {
    for (int col = 0; col < 480; ++col) {
      const int c0 = col - kScreenX;
      const float r = static_cast<float>(row), cc = static_cast<float>(c0);
      // Top: h = 80; +x side: x = 155; +z side: z = 386.
      const float tx = 2 * r + cc + 80, tz = 2 * r - cc + 80;
      const bool top = tx >= 131 && tx <= 155 && tz >= 316 && tz <= 386;
      const float hx = 155 - 2 * r - cc, zx = 2 * r - cc + hx;  // height and z on the x side
      const bool side_x = hx >= 76 && hx <= 80 && zx >= 316 && zx <= 386;
      const float hz = 386 - 2 * r + cc, xz = 2 * r + cc + hz;  // height and x on the z side
      const bool side_z = hz >= 76 && hz <= 80 && xz >= 131 && xz <= 155;
      if (top || side_x || side_z) art[static_cast<size_t>(row)][static_cast<size_t>(col)] = '1';
    }
  }
  frame_.codes_from_art(art, 0, 0, {{'.', 0x05}, {'1', 0x51}});
  ASSERT_TRUE(build());
  ASSERT_EQ(zan::g_scene_view.screen_x, kScreenX);
  ASSERT_EQ(zan::g_scene_view.origin_x, 0);
  ASSERT_EQ(zan::g_scene_view.origin_y, 0);
  const size_t n = 480 * 160;
  ASSERT_EQ(zan::g_layer_model.size(), n);
  for (const BoxPixel& k : kBoxPixels) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(art[static_cast<size_t>(k.row)][static_cast<size_t>(k.col)], '1');
    const size_t p = static_cast<size_t>(k.row) * 480 + static_cast<size_t>(k.col);
    EXPECT_EQ(zan::g_layer_model[p], 1);
    EXPECT_EQ(zan::g_layer_y[p], k.y);
    EXPECT_EQ(zan::g_layer_xz[p], k.xz);
    EXPECT_EQ(zan::g_layer_surface[p], k.surface);
    EXPECT_EQ(zan::g_layer_face[p], k.face);
    EXPECT_EQ(zan::g_layer_covered[p], 1);
  }
  // The backdrop beside the box keeps its flat ground.
  const size_t beside = 84 * 480 + 40;
  EXPECT_EQ(zan::g_layer_model[beside], 0);
  EXPECT_EQ(zan::g_layer_y[beside], 0);
}

}  // namespace
