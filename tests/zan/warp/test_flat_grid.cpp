// The flat view's renderer on hand-built scenes: the size gate, the grid of
// ZAN_FLAT_GRID cells, the pan offset, the holes and the card shade of the
// lifted blocks kept in the picture, and the output fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/flat_grid.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace {
// Runs draw_flat_grid on frames built in memory, with the scene fill and the pan replaced by
// doubles that read the globals here. A test sets those globals, then the fixture's draw() points
// the fill at a builder and renders. The fill copies the builder's record into the renderer's
// ScenePixels, and lighting is written back into the builder's own rgb. Checks therefore read
// three places: the WarpOutput, that rgb and g_flat_light_mask. The globals outlive a test, so
// SetUp clears them each time.
float g_pan[2] = {0.0f, 0.0f};
}  // namespace

// The pan offset, put in the frame's calls.
namespace {
// Starts from a copy of the current call table, so only pan_smooth differs. The replacement reads
// g_pan when it is called, which lets a test change the pan between two draws.
const ScopedCalls<zan::WarpFrameCalls> g_pan_double{zan::warp_frame_calls(), [] {
  zan::WarpFrameCalls calls = zan::warp_frame_calls();
  calls.pan_smooth = [](const zan::ScenePixels&, float* dx, float* dy) {
    *dx = g_pan[0];
    *dy = g_pan[1];
  };
  return calls;
}()};
}  // namespace

namespace {

using namespace zan;
using scene_test::ScenePixelsBuilder;

// Borrowed, not owned: the builder must live through the draw. Null makes the fill fail.
const ScenePixelsBuilder* g_scene = nullptr;
const char* g_text = nullptr;
// One byte per frame pixel, borrowed from the test. Null leaves the glow strength as the scene
// record set it.
const uint8_t* g_unit_glow = nullptr;
int g_fills = 0;
bool fake_fill(const uint8_t*, int w, int h, ScenePixels& p, const uint8_t*) {
  // Counted before the checks below, so a fill that fails still counts. Zero therefore proves that
  // the renderer never asked for a scene.
  ++g_fills;
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  // The record goes in first, so the text and glow set after it win over whatever it put in those
  // fields.
  g_scene->record(p);
  p.viewer_text = g_text;
  p.unit_glow = g_unit_glow;
  if (g_unit_glow) p.glow_strength = 1.0f;
  return true;
}

class FlatGrid : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZAN_FLAT_GRID");
    unsetenv("ZAN_CARD_SHADE_SOFT");
    // Follows the unsetenv calls, so that settings read by an earlier test do not stand in this
    // one.
    env_reset_for_tests();
    weather_detail::reset_rain_for_tests();
    weather_detail::reset_snow_for_tests();
    g_warp_scene_fill = fake_fill;
    g_scene = nullptr;
    g_text = nullptr;
    g_unit_glow = nullptr;
    g_fills = 0;
    g_pan[0] = g_pan[1] = 0.0f;
  }
  void TearDown() override {
    // The hook is a global shared with the other tests of the program; left set, it would send
    // their frames to this file's fill.
    g_warp_scene_fill = nullptr;
    unsetenv("ZAN_FLAT_GRID");
    env_reset_for_tests();
  }
  // Renders in place: b.rgb holds the lit picture afterwards, so a second draw of the same builder
  // starts from lit pixels. The output is reset first, so a refused draw cannot show the mesh of
  // an earlier one.
  bool draw(ScenePixelsBuilder& b, WarpOutput& out) {
    g_scene = &b;
    warp_output_reset(out);
    return draw_flat_grid(b.codes.data(), b.rgb.data(), b.w, b.h, &out);
  }
};

TEST_F(FlatGrid, FramesOf240By160AreDrawnSmallerOnesAreNot) {
  // Both limits are inclusive, and each refused case is one pixel short on one side only, so each
  // side is tested by itself.
  struct Case {
    int w, h;
    bool drawn;
  } cases[] = {{240, 160, true}, {239, 160, false}, {240, 159, false}};
  for (const Case& c : cases) {
    ScenePixelsBuilder b(c.w, c.h);
    b.floor(0, 0, c.w, c.h, 0, 0);
    g_fills = 0;
    WarpOutput out;
    EXPECT_EQ(draw(b, out), c.drawn) << c.w << "x" << c.h;
    EXPECT_EQ(g_fills, c.drawn ? 1 : 0) << "refused before any work";
    EXPECT_EQ(out.mesh_xy != nullptr, c.drawn);
  }
  // A fill that finds no scene: not drawn.
  ScenePixelsBuilder b(240, 160);
  WarpOutput out;
  // Calls the renderer directly because draw() would set g_scene again. The size passes the gate
  // here, so the refusal comes from the fill.
  g_scene = nullptr;
  warp_output_reset(out);
  EXPECT_FALSE(draw_flat_grid(b.codes.data(), b.rgb.data(), 240, 160, &out));
}

TEST_F(FlatGrid, TheCellSizeComesFromZanFlatGridAndBadValuesGiveOnePixel) {
  // Cell counts round up: 240 / 7 gives 35 columns and 160 / 7 gives 23 rows, so 36 x 24 = 864
  // vertices and 35 x 23 x 6 = 4830 indices. A cell of 160 still needs two columns, the second
  // only 80 pixels wide.
  struct Case {
    const char* value;
    int N, columns, rows;
  } cases[] = {{"7", 7, 35, 23},     {"0", 1, 240, 160},     {"-4", 1, 240, 160},
               {"abc", 1, 240, 160}, {nullptr, 1, 240, 160}, {"160", 160, 2, 1}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("ZAN_FLAT_GRID", c.value, 1);
    else
      unsetenv("ZAN_FLAT_GRID");
    env_reset_for_tests();
    ScenePixelsBuilder b(240, 160);
    b.floor(0, 0, 240, 160, 0, 0);
    WarpOutput out;
    ASSERT_TRUE(draw(b, out));
    const char* name = c.value ? c.value : "unset";
    ASSERT_EQ(out.mesh_vertex_count, (c.columns + 1) * (c.rows + 1)) << name;
    ASSERT_EQ(out.mesh_index_count, c.columns * c.rows * 6) << name;
    const int stride = c.columns + 1;
    const int N = c.N;
    // The last column's right vertices sit on the frame's edge, the one
    // before N pixels to the left of that column's start.
    EXPECT_EQ(out.mesh_xy[2 * c.columns], 240.0f) << name;
    // For N = 7 this is vertex 34 at x = 238, which leaves the last column 2 pixels wide.
    EXPECT_EQ(out.mesh_xy[2 * (c.columns - 1)], static_cast<float>(N * (c.columns - 1))) << name;
    EXPECT_EQ(out.mesh_xy[2 * (stride * c.rows) + 1], 160.0f) << name;
    // The first cell's two triangles.
    const std::vector<int32_t> first(out.mesh_indices, out.mesh_indices + 6);
    // Both triangles share the diagonal from the top right to the bottom left vertex; with N = 7
    // the stride is 36 and the indices are 0, 1, 36, 1, 37, 36.
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, stride, 1, stride + 1, stride})) << name;
  }
}

TEST_F(FlatGrid, APanMovesThePositionsButNotTheTexturePositions) {
  ScenePixelsBuilder b(240, 160);
  b.floor(0, 0, 240, 160, 0, 0);
  g_pan[0] = 3.0f;
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  ASSERT_NE(out.mesh_xy, out.mesh_uv);
  // With one-pixel cells the vertex index in the top row equals its x. Vertex 236 moves to 239,
  // 237 lands exactly on 240, and 240 would reach 243 but is held at the frame's edge.
  for (int i : {0, 1, 100, 236, 237, 240}) {
    EXPECT_EQ(out.mesh_uv[2 * i], static_cast<float>(i));
    EXPECT_EQ(out.mesh_xy[2 * i], std::min(static_cast<float>(i) + 3.0f, 240.0f)) << i;
    EXPECT_EQ(out.mesh_xy[2 * i + 1], out.mesh_uv[2 * i + 1]);
  }
  g_pan[0] = 0.0f;
  ASSERT_TRUE(draw(b, out));
  // Compares pointers, not contents: without a pan one array serves as both positions and texture
  // positions.
  EXPECT_EQ(out.mesh_xy, out.mesh_uv);
}

TEST_F(FlatGrid, AHoleOfALiftedBlockShowsTheUnderPictureAndCountsAsGround) {
  ScenePixelsBuilder b(240, 160);
  b.floor(0, 0, 240, 160, 0, 0);
  b.lifted_block(50, 50, 60, 60, 100, 0);
  // The atlas pixel of frame pixel (55, 55) is a hole.
  b.atlas_used[static_cast<size_t>(5) * ScenePixelsBuilder::kAtlasColumns * 32 + 5] = 0;
  const size_t hole = b.at(55, 55), solid = b.at(52, 52);
  b.under_rgb.assign(static_cast<size_t>(240) * 160 * 3, 0);
  b.under_rgb[hole * 3] = 11, b.under_rgb[hole * 3 + 1] = 22, b.under_rgb[hole * 3 + 2] = 33;
  // A marker under a covered pixel, which would show up in the result if the under picture were
  // copied outside the holes.
  b.under_rgb[solid * 3] = 44;
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(b.rgb[hole * 3], 11);
  EXPECT_EQ(b.rgb[hole * 3 + 1], 22);
  EXPECT_EQ(b.rgb[hole * 3 + 2], 33);
  ASSERT_EQ(g_flat_light_mask.size(), static_cast<size_t>(240) * 160);
  EXPECT_EQ(g_flat_light_mask[hole], 1);
  EXPECT_EQ(g_flat_light_mask[solid], 0);
  EXPECT_NE(b.rgb[solid * 3], 44) << "a covered pixel keeps the block's colour";

  // The lifted glow reaches the block's pixels but not its hole.
  ScenePixelsBuilder g(240, 160);
  g.floor(0, 0, 240, 160, 0, 0);
  g.lifted_block(50, 50, 60, 60, 100, 0);
  g.atlas_used[static_cast<size_t>(5) * ScenePixelsBuilder::kAtlasColumns * 32 + 5] = 0;
  g.under_rgb = b.under_rgb;
  // Taken from b after its draw without glow, so it is the baseline for the same pixel of the same
  // block in g.
  const std::vector<uint8_t> unlit_block(b.rgb.begin() + solid * 3, b.rgb.begin() + solid * 3 + 3);
  const std::vector<uint8_t> glow(static_cast<size_t>(240) * 160, 200);
  g_unit_glow = glow.data();
  ASSERT_TRUE(draw(g, out));
  EXPECT_EQ(g.rgb[hole * 3], 11);
  EXPECT_EQ(g.rgb[hole * 3 + 1], 22);
  EXPECT_EQ(g.rgb[hole * 3 + 2], 33);
  EXPECT_NE(std::vector<uint8_t>(g.rgb.begin() + solid * 3, g.rgb.begin() + solid * 3 + 3), unlit_block);
  // The next scene is drawn without glow, so its hole can be compared with the exact painted
  // colour.
  g_unit_glow = nullptr;

  // Without an under picture the hole keeps its colour.
  ScenePixelsBuilder c(240, 160);
  c.floor(0, 0, 240, 160, 0, 0);
  c.lifted_block(50, 50, 60, 60, 100, 0);
  c.atlas_used[static_cast<size_t>(5) * ScenePixelsBuilder::kAtlasColumns * 32 + 5] = 0;
  c.paint(hole, 70, 80, 90);
  ASSERT_TRUE(draw(c, out));
  EXPECT_EQ(c.rgb[hole * 3 + 2], 90);
}

TEST_F(FlatGrid, TheCardShadeEasesInOverItsSoftness) {
  ScenePixelsBuilder b(240, 160);
  b.floor(0, 0, 240, 160, 0, 0);
  for (int r = 90; r < 110; ++r)
    for (int x = 20; x < 30; ++x) b.paint(b.at(x, r), 200, 100, 40);
  b.lifted_block(20, 90, 30, 110, 100, 0);
  b.blocks[0].shade_row = 100.0f;
  b.blocks[0].shade = 0.5f;
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  // The ramp runs from row 98 to row 102, centred on shade_row 100. Row 101 gives t = 0.75, eased
  // to 0.75 x 0.75 x (3 - 1.5) = 0.84375, a factor of 0.578125: 200 becomes 115.6, stored as 116.
  struct Row {
    int row;
    uint8_t r, g, b;
  } rows[] = {
      {98, 200, 100, 40},  // t = 0: unchanged
      {101, 116, 58, 23},  // t = 0.75: x (1 - 0.84375 x 0.5)
      {102, 100, 50, 20},  // t = 1: x 0.5
      {109, 100, 50, 20},
  };
  for (const Row& r : rows) {
    const size_t i = b.at(25, r.row) * 3;
    EXPECT_EQ(b.rgb[i], r.r) << "row " << r.row;
    EXPECT_EQ(b.rgb[i + 1], r.g) << "row " << r.row;
    EXPECT_EQ(b.rgb[i + 2], r.b) << "row " << r.row;
  }
}

TEST_F(FlatGrid, TheOutputCarriesTheMaskTheBackdropAndTheTextOnlyWhenThereIsOne) {
  ScenePixelsBuilder b(240, 160);
  // The floor starts at row 20, leaving rows 0 to 19 as backdrop for the mask check below.
  b.floor(0, 20, 240, 160, 0, 0);
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  EXPECT_EQ(out.moved_mask, nullptr);
  EXPECT_EQ(out.moved_rgb, nullptr);
  EXPECT_EQ(out.atlas_rgb, nullptr);
  EXPECT_EQ(out.atlas_rows, 0);
  EXPECT_EQ(out.vertex_alpha, nullptr);
  EXPECT_EQ(out.weather_index_count, 0);
  EXPECT_EQ(out.weather_mode_start, -1);
  ASSERT_NE(out.backdrop_rgb, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out.backdrop_rgb, out.backdrop_rgb + b.rgb.size()), b.rgb);
  // The host draws the frame pixel in front where the mask is set: the
  // floor (scene) is not, the backdrop rows above it (interface) are.
  ASSERT_NE(out.flat_mask, nullptr);
  EXPECT_EQ(out.flat_mask[b.at(100, 100)], 0);
  EXPECT_NE(out.flat_mask[b.at(100, 5)], 0);

  g_text = "AB";
  ASSERT_TRUE(draw(b, out));
  EXPECT_NE(out.moved_mask, nullptr);
  EXPECT_NE(out.moved_rgb, nullptr);
}

TEST_F(FlatGrid, RainFallsThroughTheFlatCamera) {
  ScenePixelsBuilder b(240, 160);
  b.floor(0, 0, 240, 160, 0, 0);
  // Wraps fake_fill to keep its size check and count, and adds the weather fields only once the
  // record is in place.
  struct Rainy {
    static bool fill(const uint8_t* c, int w, int h, ScenePixels& p, const uint8_t* rgb) {
      if (!fake_fill(c, w, h, p, rgb)) return false;
      p.weather_step = 1;
      p.map_id = 12;
      return true;
    }
  };
  g_warp_scene_fill = Rainy::fill;
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  EXPECT_TRUE(rain_shown());
  ASSERT_GT(out.weather_index_count, 0);
  // Streaks may start or end outside the 240-pixel frame, but by less than 40 pixels on either
  // side.
  for (int v = 0; v < out.weather_vertex_count; ++v) {
    EXPECT_GT(out.weather_xy[2 * v], -40.0f);
    EXPECT_LT(out.weather_xy[2 * v], 280.0f);
  }
  // The next call that returns early takes the flag down.
  ScenePixelsBuilder small(239, 160);
  warp_output_reset(out);
  // One column too narrow, so the size gate refuses it. The rain flag must drop on that path too,
  // or it would still report the previous frame's rain.
  EXPECT_FALSE(draw_flat_grid(small.codes.data(), small.rgb.data(), 239, 160, &out));
  EXPECT_FALSE(rain_shown());
}

}  // namespace
