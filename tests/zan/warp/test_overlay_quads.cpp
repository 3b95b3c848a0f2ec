// The window light and HUD glow quads over a 480 x 160 view (the game
// screen in its middle, gx = 120): the glow's on/off rules, the two blend
// groups and where the second begins, the glow colour, the selectors and
// which shape decides an overlap, a round window carried past the screen
// edges, and a placed light following its anchor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/overlay_quads.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;

constexpr int kW = 480, kH = 160;

struct Quad {
  float x0, y0, x1, y1;
  uint32_t colour;
};

// The quads of the output, the plain group first (4 vertices each), then
// the second group (6 each).
struct Quads {
  std::vector<Quad> plain, second;
};

Quads read_quads(const WarpOutput& out, int first_vertex = 0) {
  Quads q;
  const int plain_end = out.weather_mode_start >= 0 ? out.weather_mode_start : out.weather_index_count;
  for (int i = 0; i < plain_end; i += 6) {
    const int v = out.weather_indices[i];
    if (v < first_vertex) continue;
    q.plain.push_back({out.weather_xy[2 * v], out.weather_xy[2 * v + 1], out.weather_xy[2 * (v + 2)],
                       out.weather_xy[2 * (v + 2) + 1], out.weather_rgba[v]});
  }
  for (int i = plain_end; i < out.weather_index_count; i += 6) {
    const int v = out.weather_indices[i];
    q.second.push_back({out.weather_xy[2 * v], out.weather_xy[2 * v + 1], out.weather_xy[2 * (v + 2)],
                        out.weather_xy[2 * (v + 2) + 1], out.weather_rgba[v]});
  }
  return q;
}

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

struct Overlay : testing::Test {
  ScenePixels p{};
  WarpOutput out{};
  std::vector<uint64_t> glow;
  OverlayCam cam{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, kW, kH, 1};

  void SetUp() override {
    unsetenv("ZAN_HUD_GLOW_ALPHA");
    unsetenv("ZAN_WINDOW_LIGHT_FIXED");
    env_reset_for_tests();
    set_scene_pixels_defaults(p);
    p.vw = kW;
    p.vh = kH;
    warp_output_reset(out);
  }
  void add_glow(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    GlowPoint gp{static_cast<int16_t>(x), static_cast<int16_t>(y), r, g, b, 0};
    uint64_t rec;
    std::memcpy(&rec, &gp, sizeof rec);
    glow.push_back(rec);
    p.hud_glow = glow.data();
    p.hud_glow_count = static_cast<int32_t>(glow.size());
  }
  // A plain (not round) shape spanning game columns [l, r) on lines
  // [top, bottom).
  void plain_shape(int k, int l, int r, int top, int bottom) {
    WindowShape& w = p.window_shapes[k];
    w.on = 1;
    for (int j = top; j < bottom; ++j) {
      w.left[j] = static_cast<uint8_t>(l);
      w.right[j] = static_cast<uint8_t>(r);
    }
  }
  Quads run() {
    add_overlay_quads(p, &out, kW, kH, cam);
    return read_quads(out);
  }
};

TEST_F(Overlay, ALitSpellCardTurnsTheGlowOffAndWithoutAWindowTheMeshPassesUntouched) {
  const float xy[6] = {1, 2, 3, 4, 5, 6};
  const uint32_t colours[3] = {7, 8, 9};
  const int32_t tri[3] = {0, 1, 2};
  out.weather_xy = xy;
  out.weather_rgba = colours;
  out.weather_vertex_count = 3;
  out.weather_indices = tri;
  out.weather_index_count = 3;
  add_glow(10, 10, 200, 100, 0);
  p.spell_card = 1;
  ASSERT_TRUE(spell_card_lit(p));
  run();
  EXPECT_EQ(out.weather_xy, xy);
  EXPECT_EQ(out.weather_indices, tri);
  EXPECT_EQ(out.weather_index_count, 3);
  // Without the spell card: the weather first, then the glow's quad.
  p.spell_card = 0;
  warp_output_reset(out);
  out.weather_xy = xy;
  out.weather_rgba = colours;
  out.weather_vertex_count = 3;
  out.weather_indices = tri;
  out.weather_index_count = 3;
  run();
  ASSERT_EQ(out.weather_vertex_count, 7);
  EXPECT_EQ(out.weather_rgba[1], 8u);
  EXPECT_EQ(out.weather_indices[0], 0);
  EXPECT_EQ(out.weather_index_count, 9);
  EXPECT_EQ(out.weather_mode_start, -1) << "no second-group quads";
}

TEST_F(Overlay, GlowRunsTakeTheirColourScaledToFullAndTheMaximumAsAlpha) {
  add_glow(10, 5, 8, 4, 0);
  add_glow(11, 5, 8, 4, 0);
  add_glow(12, 5, 8, 4, 0);
  add_glow(13, 5, 9, 4, 0);  // another colour: a new run
  add_glow(15, 5, 9, 4, 0);  // a gap: a new run
  add_glow(16, 6, 0, 0, 0);  // black: nothing
  const Quads q = run();
  ASSERT_EQ(q.plain.size(), 3u);
  EXPECT_TRUE(q.second.empty());
  EXPECT_EQ(q.plain[0].colour, rgba(255, 127, 0, 6));  // round(8 x 0.75)
  EXPECT_EQ(q.plain[0].x0, 10.0f);
  EXPECT_EQ(q.plain[0].x1, 13.0f);
  EXPECT_EQ(q.plain[0].y0, 5.0f);
  EXPECT_EQ(q.plain[0].y1, 6.0f);
  EXPECT_EQ(q.plain[1].colour, rgba(255, 113, 0, 7));  // round(6.75)
  EXPECT_EQ(q.plain[2].x0, 15.0f);
  EXPECT_EQ(out.weather_mode_start, -1);
}

TEST_F(Overlay, SolidGlowGoesToTheSecondGroupAfterThePlainOne) {
  add_glow(10, 5, 200, 100, 0);
  p.hud_flags[1] = 1;  // solid
  p.hud_eva = 8;
  p.window_on = 1;  // a window light with no quads (all selectors 0)
  const Quads q = run();
  ASSERT_EQ(q.second.size(), 1u);
  EXPECT_TRUE(q.plain.empty());
  EXPECT_EQ(q.second[0].colour, rgba(100, 50, 0, 255));
  EXPECT_EQ(out.weather_mode_start, 0);
  EXPECT_EQ(out.weather_index_count, 6);
  EXPECT_EQ(out.weather_vertex_count, 6);
}

TEST_F(Overlay, SelectorsAllZeroAddNoWindowQuadsYetTheModeFlagSetsTheGlowColour) {
  p.window_on = 1;
  plain_shape(0, 40, 200, 0, 160);
  p.window_mode_a = 1;
  p.window_gain = 4;
  add_glow(3, 3, 160, 80, 40);
  const Quads q = run();
  EXPECT_TRUE(q.plain.empty());
  ASSERT_EQ(q.second.size(), 1u) << "only the glow";
  EXPECT_EQ(q.second[0].colour, rgba(40, 20, 10, 255));
}

TEST_F(Overlay, ShapeZeroDecidesWhereTheShapesOverlap) {
  p.window_on = 1;
  plain_shape(0, 40, 100, 10, 11);
  plain_shape(1, 80, 160, 10, 11);
  p.window_select[0] = 1;
  p.window_select[1] = 2;
  p.window_select[2] = 0;
  std::memcpy(p.window_colour_a, "\x10\x20\x30\x80", 4);
  std::memcpy(p.window_colour_b, "\x50\x60\x70", 3);
  const Quads q = run();
  // Game line 10 is view row 10 (gy = 0); columns move by gx = 120.
  ASSERT_EQ(q.plain.size(), 2u);
  EXPECT_TRUE(q.second.empty());
  EXPECT_EQ(q.plain[0].x0, 160.0f);
  EXPECT_EQ(q.plain[0].x1, 220.0f);
  EXPECT_EQ(q.plain[0].y0, 10.0f);
  EXPECT_EQ(q.plain[0].y1, 11.0f);
  EXPECT_EQ(q.plain[0].colour, rgba(0x10, 0x20, 0x30, 0x80));
  EXPECT_EQ(q.plain[1].x0, 220.0f) << "shape 1 only where shape 0 is not";
  EXPECT_EQ(q.plain[1].x1, 280.0f);
  EXPECT_EQ(q.plain[1].colour, rgba(0x50, 0x60, 0x70, 255));

  // Outside drawn too: one run per selector change across the whole row;
  // colour A with its mode flag goes to the second group.
  p.window_select[2] = 2;
  p.window_mode_a = 1;
  warp_output_reset(out);
  const Quads r = run();
  ASSERT_EQ(r.second.size(), 1u);
  EXPECT_EQ(r.second[0].x0, 160.0f);
  std::vector<std::pair<float, float>> b_runs;
  for (const Quad& k : r.plain)
    if (k.y0 == 10.0f) b_runs.push_back({k.x0, k.x1});
  EXPECT_EQ(b_runs, (std::vector<std::pair<float, float>>{{0.0f, 160.0f}, {220.0f, 480.0f}}));
  EXPECT_EQ(out.weather_mode_start, static_cast<int32_t>(r.plain.size()) * 6);
}

TEST_F(Overlay, ARoundWindowTouchingTheScreenEdgesFollowsTheCircleBeyondThem) {
  p.window_on = 1;
  WindowShape& w = p.window_shapes[0];
  w.on = 1;
  w.round = 1;
  w.cx = 120.0f;
  w.cy = 80.0f;
  w.radius = 200.0f;
  for (int j = 0; j < 160; ++j) {
    w.left[j] = 0;
    w.right[j] = 240;
  }
  p.window_select[0] = 2;
  p.vh = 200;  // gy = 20: rows 0..19 lie above the game screen
  const Quads q = run();
  const auto row_span = [&](float row) {
    for (const Quad& k : q.plain)
      if (k.y0 == row) return std::pair<float, float>{k.x0, k.x1};
    return std::pair<float, float>{-1.0f, -1.0f};
  };
  // Line 80 (view row 100): the chord is 2 x 200 wide about column 120,
  // i.e. view columns 40..440.
  EXPECT_EQ(row_span(100.0f), (std::pair<float, float>{40.0f, 440.0f}));
  // View row 0 is line -20, above the screen: the circle alone.
  const float half = std::sqrt(200.0f * 200.0f - (-20.0f + 0.5f - 80.0f) * (-20.0f + 0.5f - 80.0f));
  const std::pair<float, float> top = row_span(0.0f);
  EXPECT_EQ(top.first, std::round(120.0f - half + 120.0f));
  EXPECT_EQ(top.second, std::round(120.0f + half + 120.0f));
}

TEST_F(Overlay, APlacedLightFollowsItsAnchorThroughTheCamera) {
  p.window_on = 1;
  plain_shape(0, 100, 140, 70, 90);
  p.window_select[0] = 2;
  p.window_placed = 1;
  p.window_anchor[0] = 120.0f;
  p.window_anchor[1] = 80.0f;
  // The flat camera leaves it where the game put it.
  Quads q = run();
  ASSERT_EQ(q.plain.size(), 20u);
  EXPECT_EQ(q.plain.front().y0, 70.0f);
  EXPECT_EQ(q.plain.front().x0, 220.0f);
  // A camera that doubles the scale at the anchor (view 240, 80), with no
  // ground under it (o = yref = 0): D = 4 x 80 = 320, t = K / (K + dref - D)
  // = 2 with K 320, dref 160; the anchor's row g = (160 + 160 x 2) / 4 = 120
  // and column L = (240 - 240) t + 240.
  cam = OverlayCam{0, 0, 160, 0, 320, 1, 1, 0, 0, 240, 0, 0, kW, kH, 0};
  warp_output_reset(out);
  q = run();
  ASSERT_FALSE(q.plain.empty());
  // Lines 70..89 about the anchor's line 80 double: rows 100..139; columns
  // 100..140 about the anchor's column 120: 200..280.
  EXPECT_EQ(q.plain.front().y0, 100.0f);
  EXPECT_EQ(q.plain.back().y1, 140.0f);
  EXPECT_EQ(q.plain.front().x0, 200.0f);
  EXPECT_EQ(q.plain.front().x1, 280.0f);
  EXPECT_EQ(q.plain.size(), 40u);
}

}  // namespace
