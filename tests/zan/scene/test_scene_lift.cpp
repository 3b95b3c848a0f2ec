// A whole scene build through the scene pixels fill on a synthetic battle
// frame, with the real sprite classification and lifting: one unit's
// 16 x 16 sprite becomes one body block, and the fill hands the block list,
// the atlas and the lift plane to the warp renderer. The geometry step is a
// double that lays plain ground.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace zan_focus_detail {
// The frame's geometry: plain ground at depth 100, height 0.
void SceneBuild::propbase_pass() {
  pixel_count = static_cast<int64_t>(width) * height;
  const size_t n = static_cast<size_t>(pixel_count);
  g_layer_xz.assign(n, 100);
  g_layer_y.assign(n, 0);
  g_layer_surface.assign(n, 1);
  g_layer_covered.assign(n, 1);
  g_layer_prop.assign(n, 255);
  g_layer_ao.assign(n, 255);
}
}  // namespace zan_focus_detail

namespace {

constexpr uint32_t kTable = 0x02010000;
constexpr uint32_t kRecords = 0x02012000;

void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void put16(std::vector<uint8_t>& bytes, uint32_t offset, int value) {
  scene_test::set16(bytes.data(), offset, static_cast<uint16_t>(value));
}

class SceneLiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    focus_cam_detail::reset_focus_state();
    g_scene_view = scene_detail::start_scene_view();
    g_blocks_present = false;
    g_pixel_layers = nullptr;
    g_blob_count = 0;
    FrameCapture& c = g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    for (int i = 0; i < 128; ++i) put16(c.blocks[2], static_cast<uint32_t>(i * 8), 0x0200);
    c.blocks[3].assign(0x8000, 0x11);  // every texel colour 1
    c.blocks[4].assign(0x400, 0);
    put16(c.blocks[4], 0x200 + 2, 31 | 16 << 5);  // OBJ colour 1: red 31, green 16, blue 0
    put32(c.blocks[0], rel::kFocusUnitTableEwram, kTable);
    put16(c.blocks[0], rel::kMapNumberEwram, 1);
    c.map_id = 1;
    c.valid = 1;
    c.video_valid = 1;
    c.window_ctl = -1;
    c.serial = 77;
    c.view_box[2] = 240;
    c.view_box[3] = 160;
    c.warp_hook_on = 1;
    g_use_capture = true;
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  // Unit k where origin (ox, oy) puts it, with its task and a 16 x 16 OBJ
  // standing on its foot.
  void seen_unit(int k, int ox, int oy, int x, int h, int z) {
    std::vector<uint8_t>& ewram = g_frame_capture.blocks[0];
    std::vector<uint8_t>& iwram = g_frame_capture.blocks[1];
    const uint32_t entry = kTable - 0x02000000 + 208 * static_cast<uint32_t>(k);
    put32(ewram, entry, kRecords + 0x80 * static_cast<uint32_t>(k));
    put16(ewram, entry + 16, x);
    put16(ewram, entry + 18, h);
    put16(ewram, entry + 20, z);
    const int L = ox + (x - z) / 2, M = oy + (x + z) / 4 - (h - 8) / 2;
    const uint32_t t = rel::kTaskListIwram + 32 * static_cast<uint32_t>(k + 1);
    put32(iwram, t, 0x08001001);
    put32(iwram, t + 4, kTable + 208 * static_cast<uint32_t>(k));
    put16(iwram, t + 8, x);
    put16(iwram, t + 10, h - 8);
    put16(iwram, t + 12, z);
    put16(iwram, t + 0x1C, L);
    put16(iwram, t + 0x1E, M);
    std::vector<uint8_t>& oam = g_frame_capture.blocks[2];
    put16(oam, static_cast<uint32_t>(k * 8), (M - 16) & 0xFF);
    put16(oam, static_cast<uint32_t>(k * 8 + 2), ((L - 8) & 0x1FF) | 1 << 14);
    put16(oam, static_cast<uint32_t>(k * 8 + 4), 0x0800 | 16);  // priority 2, tile 16
    sprite_left = L - 8;
    sprite_top = M - 16;
  }
  int sprite_left = 0, sprite_top = 0;
};

TEST_F(SceneLiftTest, TheFillPublishesTheLiftedBody) {
  seen_unit(0, 40, 30, 48, 24, 16);
  std::vector<uint8_t> codes(240 * 160, 0x50);
  for (int r = sprite_top; r < sprite_top + 16; ++r) {
    for (int c = sprite_left; c < sprite_left + 16; ++c) codes[static_cast<size_t>(r) * 240 + static_cast<size_t>(c)] = 0x04;
  }
  std::vector<uint8_t> rgb(240 * 160 * 3, 0);
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  ASSERT_TRUE(fill_scene_pixels(codes.data(), 240, 160, p, rgb.data()));
  ASSERT_EQ(p.block_count, 1);
  ASSERT_NE(p.blocks, nullptr);
  const SceneBlock& b = p.blocks[0];
  EXPECT_EQ(b.x, sprite_left);
  EXPECT_EQ(b.y, sprite_top);
  EXPECT_EQ(b.w, 16);
  EXPECT_EQ(b.h, 16);
  EXPECT_EQ(b.xz, 64);
  EXPECT_EQ(b.height, 24);
  EXPECT_EQ(b.slot, 0);
  EXPECT_EQ(p.block_atlas_width, 240);
  EXPECT_EQ(p.block_atlas_columns, 7);
  EXPECT_EQ(p.block_atlas_height, 160);  // five rows of seven hold 32 slots
  ASSERT_NE(p.block_atlas, nullptr);
  // (31 << 3) | 7, (16 << 3) | 4, 0.
  EXPECT_EQ(p.block_atlas[0], 255);
  EXPECT_EQ(p.block_atlas[1], 132);
  EXPECT_EQ(p.block_atlas[2], 0);
  EXPECT_EQ(p.block_atlas_used[15], 1);
  EXPECT_EQ(p.block_atlas_used[16], 0);
  ASSERT_NE(p.lift, nullptr);
  EXPECT_EQ(p.lift[static_cast<size_t>(sprite_top + 8) * 240 + static_cast<size_t>(sprite_left + 8)], 1);
  EXPECT_EQ(p.lift[0], 0);
  ASSERT_EQ(g_block_places.size(), 1u);
  EXPECT_EQ(g_block_places[0].world_x, 48);
  EXPECT_EQ(g_block_places[0].casts, 1);
}

}  // namespace
}  // namespace zan
