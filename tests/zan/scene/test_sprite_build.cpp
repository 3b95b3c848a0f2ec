// A whole scene build on a synthetic battle frame through build_scene_cached:
// the focus camera finds two units, the geometry step is a double that
// lays plain ground, the sprite classification and sprite lifting are
// recording doubles, and the sprite-side passes publish the scene view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/layers/prop_groups.h"
#include "zan/lift/lift.h"
#include "zan/release.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/proplight_pass.h"
#include "zan/scene/rest_pass.h"
#include "zan/scene/scene_build.h"

namespace zan {

namespace {
struct Script {
  int classify_calls = 0, lift_calls = 0;
  int classify_units = -1, lift_seats = -1;
  UnitPlace first_seat{};
};
Script g_script;
}  // namespace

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

// Recording double of the OAM classification.
void classify_double(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int unit_count, int, uint8_t, int,
                     int, int32_t*, int32_t*, uint8_t*, uint8_t*) {
  ++g_script.classify_calls;
  g_script.classify_units = unit_count;
}
const ScopedCalls<ProplightPassCalls> g_classify_double{proplight_pass_calls(),
                                                        {.classify_oam_objects = classify_double,
                                                         .scene_props_keep = scene_props_keep}};
void lift_sprites(const uint8_t*, int, int, int, int, int, int, const UnitPlace* seats, int seat_count, int) {
  ++g_script.lift_calls;
  g_script.lift_seats = seat_count;
  g_script.first_seat = seats[0];
  g_block_atlas_pending = true;
}

namespace {

constexpr uint32_t kTable = 0x02010000;
constexpr uint32_t kRecords = 0x02012000;

void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void put16(std::vector<uint8_t>& bytes, uint32_t offset, int value) {
  scene_test::set16(bytes.data(), offset, static_cast<uint16_t>(value));
}

class SpriteBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    focus_cam_detail::reset_focus_state();
    g_script = Script{};
    FrameCapture& c = g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    for (int i = 0; i < 128; ++i) put16(c.blocks[2], static_cast<uint32_t>(i * 8), 0x0200);
    put32(c.blocks[0], rel::kFocusUnitTableEwram, kTable);
    c.valid = 1;
    c.video_valid = 1;
    c.serial = 9;
    c.view_box[2] = 240;
    c.view_box[3] = 160;
    c.warp_hook_on = 1;
    g_use_capture = true;
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  // Unit k standing where origin (ox, oy) puts it, with its task and OBJ.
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
    put16(g_frame_capture.blocks[2], static_cast<uint32_t>(k * 8), (M - 16) & 0xFF);
    put16(g_frame_capture.blocks[2], static_cast<uint32_t>(k * 8 + 2), ((L - 8) & 0x1FF) | 1 << 14);
  }
};

TEST_F(SpriteBuildTest, BuildPublishesTheSceneViewWithTheFramesPlaces) {
  seen_unit(0, 40, 30, 48, 24, 16);
  seen_unit(1, 40, 30, 64, 8, 96);  // column 24: clear of the first
  std::vector<uint8_t> codes(240 * 160, 0x50);
  // The first unit's sprite: pixels of code 4 round its foot.
  for (int r = 36; r < 44; ++r) {
    for (int c = 54; c < 58; ++c) codes[static_cast<size_t>(r) * 240 + static_cast<size_t>(c)] = 0x04;
  }
  g_scene_view = scene_detail::start_scene_view();
  ASSERT_TRUE(build_scene_cached(codes.data(), 240, 160));
  const SceneView& v = g_scene_view;
  EXPECT_EQ(v.width, 240);
  EXPECT_EQ(v.height, 160);
  EXPECT_EQ(v.origin_x, 40);
  EXPECT_EQ(v.origin_y, 30);
  ASSERT_EQ(v.unit_count, 2);
  EXPECT_EQ(v.units[0].x, 48);
  EXPECT_EQ(v.units[0].height, 24);
  EXPECT_EQ(v.units[0].z, 16);
  EXPECT_EQ(v.units[1].x, 64);
  EXPECT_EQ(v.units[1].z, 96);
  EXPECT_EQ(g_script.classify_calls, 1);
  EXPECT_EQ(g_script.classify_units, 2);
  EXPECT_EQ(g_script.lift_calls, 1);  // the ground under the sprites was saved
  EXPECT_EQ(g_script.lift_seats, 2);
  EXPECT_EQ(g_script.first_seat.x, 48);
  // The unit's sprite stood on its place: column 40 + 16 = 56, foot row
  // 30 + 16 - 8 = 38; then the rest pass left it there.
  const size_t seated = 40 * 240 + 56;
  EXPECT_EQ(g_layer_xz[seated], 64);
  EXPECT_EQ(g_layer_y[seated], 24);
  EXPECT_EQ(g_layer_surface[seated], 2);
  EXPECT_EQ(g_layer_sprite[seated], 0);
  EXPECT_FALSE(g_cursor_box_used);

  // The memo: the same frame again builds nothing new.
  ASSERT_TRUE(build_scene_cached(codes.data(), 240, 160));
  EXPECT_EQ(g_script.classify_calls, 1);
}

}  // namespace
}  // namespace zan
