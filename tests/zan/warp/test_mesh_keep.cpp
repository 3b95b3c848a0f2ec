// The vertex keep along a corner row, and the kept mesh through the frame
// driver: reuse of an unchanged frame, rebuilds on every change that shapes
// the mesh, and the keep check over a scripted sequence of frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/mesh.h"
#include "zan/warp/mesh_fixture.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace {

using namespace zan;
using scene_test::ScenePixelsBuilder;

// Corner row 0 of a 10-pixel-wide, one-row frame: 11 corners at x = k,
// y = 0 unless a case moves one; corner row 1 unused.
std::vector<int32_t> keep_row(const std::vector<float>& ys, int32_t cut_at, int32_t unused) {
  mesh_test::MeshFrame m(10, 1);
  WarpFrame& f = m.frame();
  f.grid_w = 11;
  g_mesh_xy.assign(22 * 2, 0.0f);
  g_corner_used.assign(22, 0);
  g_pixel_cut.assign(22, 0);
  for (int32_t k = 0; k <= 10; ++k) {
    g_mesh_xy[k * 2] = static_cast<float>(k);
    g_mesh_xy[k * 2 + 1] = ys[static_cast<size_t>(k)];
    g_corner_used[k] = k == unused ? 0 : 1;
  }
  if (cut_at >= 0) g_pixel_cut[static_cast<size_t>(cut_at)] = 1;
  warp_keep(f);
  std::vector<int32_t> kept;
  for (int32_t k = 0; k <= 10; ++k)
    if (g_corner_keep[k]) kept.push_back(k);
  return kept;
}

TEST(MeshKeep, StraightStretchesKeepOnlyTheCornersThatBendThem) {
  std::vector<float> flat(11, 0.0f), bump = flat, small = flat;
  bump[5] = 1.0f;
  small[5] = 0.05f;
  struct Case {
    const char* name;
    const std::vector<float>& ys;
    int32_t cut, unused;
    std::vector<int32_t> kept;
  } cases[] = {
      {"straight", flat, -1, -1, {0, 10}},
      {"bump of 1", bump, -1, -1, {0, 4, 5, 6, 10}},
      {"bump of 0.05", small, -1, -1, {0, 10}},
      {"cut at 5", flat, 5, -1, {0, 5, 10}},
      {"cut at 5, corner 6 unused", flat, 5, 6, {0, 5, 7, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_row(c.ys, c.cut, c.unused), c.kept) << c.name;
}

TEST(MeshKeep, KeptCornersSpreadOneRowUpAndDownToUsedCorners) {
  // Three corner rows; only the middle row bends (at column 3). The rows
  // above and below take its kept corners where they are used.
  mesh_test::MeshFrame m(6, 2);
  WarpFrame& f = m.frame();
  g_mesh_xy.assign(21 * 2, 0.0f);
  g_corner_used.assign(21, 1);
  g_pixel_cut.assign(21, 0);
  for (int32_t r = 0; r <= 2; ++r)
    for (int32_t k = 0; k <= 6; ++k) {
      g_mesh_xy[(r * 7 + k) * 2] = static_cast<float>(k);
      g_mesh_xy[(r * 7 + k) * 2 + 1] = static_cast<float>(r) + (r == 1 && k == 3 ? 2.0f : 0.0f);
    }
  g_corner_used[2 * 7 + 2] = 0;
  warp_keep(f);
  const auto row = [](int32_t r) {
    std::vector<int32_t> kept;
    for (int32_t k = 0; k <= 6; ++k)
      if (g_corner_keep[static_cast<size_t>(r * 7 + k)]) kept.push_back(k);
    return kept;
  };
  // The middle row also takes corner 1 from the row below.
  EXPECT_EQ(row(1), (std::vector<int32_t>{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(row(0), (std::vector<int32_t>{0, 2, 3, 4, 6}));
  // Corner 2 of the last row is unused; the stretches end at 1 and 6.
  EXPECT_EQ(row(2), (std::vector<int32_t>{0, 1, 3, 4, 6}));
}

// The driver on hand-built scenes.
const ScenePixelsBuilder* g_scene = nullptr;
bool fake_fill(const uint8_t*, int w, int h, ScenePixels& p, const uint8_t*) {
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  return true;
}

ScenePixelsBuilder battle_scene(int32_t shift = 0, int32_t rise = 0, int32_t block_x = 120) {
  ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160)
      .floor(0, 40, 256, 160, 100 + shift, 16 + rise)
      .wall(60, 20, 90, 40, 60 + shift, 56 + rise)
      .lifted_block(block_x, 80, block_x + 16, 100, 300, 16, true);
  return b;
}

class MeshKeepDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    warp_camera_detail::reset_for_tests();
    g_warp_scene_fill = fake_fill;
    // A frame no case draws, so that the first frame of a case is built.
    ScenePixelsBuilder other = battle_scene(1000);
    WarpOutput out;
    draw(other, out);
    warp_camera_detail::reset_for_tests();
    g_mesh_keep_counts = MeshKeepCounts{};
  }
  void TearDown() override { g_warp_scene_fill = nullptr; }
  bool draw(ScenePixelsBuilder& b, WarpOutput& out) {
    g_scene = &b;
    warp_output_reset(out);
    return draw_warp_frame(b.codes.data(), b.rgb.data(), b.w, b.h, &out);
  }
};

TEST_F(MeshKeepDriver, AnUnchangedFrameReusesTheMeshAndItsIndexList) {
  ScenePixelsBuilder b = battle_scene();
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.made, 1);
  EXPECT_EQ(g_mesh_keep_counts.kept, 0);
  ASSERT_GT(out.mesh_vertex_count, 0);
  ASSERT_GT(out.mesh_index_count, 0);
  const std::vector<float> xy(out.mesh_xy, out.mesh_xy + 2 * out.mesh_vertex_count);
  const std::vector<float> uv(out.mesh_uv, out.mesh_uv + 2 * out.mesh_vertex_count);
  const std::vector<int32_t> indices(out.mesh_indices, out.mesh_indices + out.mesh_index_count);
  const uint64_t builds = g_index_builds, generation = out.uv_generation;

  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.made, 1);
  EXPECT_EQ(g_mesh_keep_counts.kept, 1);
  EXPECT_EQ(g_index_builds, builds);
  EXPECT_EQ(out.uv_generation, generation);
  EXPECT_EQ(std::vector<float>(out.mesh_xy, out.mesh_xy + 2 * out.mesh_vertex_count), xy);
  EXPECT_EQ(std::vector<float>(out.mesh_uv, out.mesh_uv + 2 * out.mesh_vertex_count), uv);
  EXPECT_EQ(std::vector<int32_t>(out.mesh_indices, out.mesh_indices + out.mesh_index_count), indices);
}

TEST_F(MeshKeepDriver, ChangedPlacesCameraOrReferenceHeightRebuild) {
  ScenePixelsBuilder b = battle_scene();
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  ASSERT_TRUE(draw(b, out));
  ASSERT_EQ(g_mesh_keep_counts.kept, 1);
  // One pixel's depth.
  b.xz[b.at(150, 120)] += 1;
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.made, 2);
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.kept, 2);
  // The camera turns.
  g_camera_snap[1].store(0.3f);
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.made, 3);
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(g_mesh_keep_counts.kept, 3);
  // Everything 10 higher: the held reference height drifts toward the new
  // mean for several frames of unchanged places, each one rebuilt.
  ScenePixelsBuilder high = battle_scene(0, 10);
  const long made = g_mesh_keep_counts.made;
  ASSERT_TRUE(draw(high, out));
  const float first = g_yref.load();
  ASSERT_TRUE(draw(high, out));
  EXPECT_NE(g_yref.load(), first);
  EXPECT_EQ(g_mesh_keep_counts.made, made + 2);
  EXPECT_EQ(g_mesh_keep_counts.kept, 3);
  int frames = 0;
  while (g_mesh_keep_counts.kept == 3 && frames++ < 400) ASSERT_TRUE(draw(high, out));
  EXPECT_EQ(g_mesh_keep_counts.kept, 4);
  EXPECT_GT(frames, 3);
}

TEST_F(MeshKeepDriver, TheKeepCheckFindsNoDifferenceOverAScriptedSequence) {
  setenv("ZAN_MESH_KEEP_CHECK", "1", 1);
  env_reset_for_tests();
  testing::internal::CaptureStderr();
  WarpOutput out;
  for (int frame = 1; frame <= 600; ++frame) {
    int32_t shift = 0, rise = 0, block_x = 120;
    if (frame > 150 && frame <= 300) shift = 4 * ((frame - 150) / 10);  // a pan, one step every 10 frames
    if (frame > 300) shift = 60, rise = 10;                              // the held height drifts
    if (frame > 420) block_x = 120 + (frame - 420) / 20;                 // a block walks
    ScenePixelsBuilder b = battle_scene(shift, rise, block_x);
    ASSERT_TRUE(draw(b, out)) << frame;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("ZAN_MESH_KEEP_CHECK");
  env_reset_for_tests();
  EXPECT_EQ(g_mesh_keep_counts.bad, 0);
  EXPECT_EQ(log.find("MESH KEEP CHECK FAILED"), std::string::npos) << log.substr(0, 400);
  const std::regex line("zan-persp: mesh keep check: (\\d+) kept, (\\d+) made, (\\d+) bad\n");
  std::vector<long> pictures;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    pictures.push_back(std::stol((*it)[1]) + std::stol((*it)[2]));
    EXPECT_EQ((*it)[3], "0");
  }
  EXPECT_EQ(pictures, (std::vector<long>{300, 600}));
  // Most frames of the sequence stood still long enough to be kept.
  EXPECT_GT(g_mesh_keep_counts.kept, 400);
  EXPECT_GT(g_mesh_keep_counts.made, 20);
}

}  // namespace
