// The flat stage: the debug text's font and box, the flat mask's scene and
// interface pixels, the card projection, the spell card, the fall card
// (edge ramp, plane and bend, tint picture and its scroll), the moved
// overlay, and golden pictures of a fixture frame.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/flat_cards.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"
#include "support/golden_png.h"

namespace {

using namespace zan;
using env_test::ScopedEnv;

// The glyphs as they look, row by row.
const char* const kGlyphA[5] = {".#.", "#.#", "###", "#.#", "#.#"};
const char* const kGlyphB[5] = {"##.", "#.#", "##.", "#.#", "##."};
const char* const kGlyphC[5] = {".##", "#..", "#..", "#..", ".##"};

struct TextCanvas {
  int w, h;
  TextCanvas(int width, int height) : w(width), h(height) {
    g_moved_mask.assign(static_cast<size_t>(w) * h, 0);
    g_moved_rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  }
  bool set(int x, int y) const { return g_moved_mask[static_cast<size_t>(y) * w + x] != 0; }
  bool ink(int x, int y) const { return g_moved_rgb[(static_cast<size_t>(y) * w + x) * 3] == 255; }
  bool box(int x, int y) const {
    const uint8_t* c = &g_moved_rgb[(static_cast<size_t>(y) * w + x) * 3];
    return set(x, y) && c[0] == 16 && c[1] == 16 && c[2] == 24;
  }
  void expect_glyph(const char* const rows[5], int x0, int y0) const {
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ink(x0 + k, y0 + r), rows[r][k] == '#') << x0 + k << "," << y0 + r;
  }
};

TEST(TextGrid, TwoLinesInTheirBox) {
  TextCanvas c(20, 24);
  draw_text_grid("AB\nC", c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) EXPECT_EQ(c.set(x, y), x >= 2 && x <= 12 && y >= 2 && y <= 18) << x << "," << y;
  c.expect_glyph(kGlyphA, 4, 4);
  c.expect_glyph(kGlyphB, 8, 4);
  c.expect_glyph(kGlyphC, 4, 11);
  EXPECT_TRUE(c.box(7, 4));  // the gap between A and B
  const uint8_t* ink = &g_moved_rgb[(4 * 20 + 5) * 3];
  EXPECT_EQ((std::vector<int>{ink[0], ink[1], ink[2]}), (std::vector<int>{255, 240, 120}));
}

TEST(TextGrid, LowercaseLeavesAGapAndTheFrameClips) {
  TextCanvas c(20, 12);
  draw_text_grid("aB", c.w, c.h);
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(c.box(4 + k, 4 + r));
  c.expect_glyph(kGlyphB, 8, 4);
  // Past the right and bottom edges nothing is written.
  TextCanvas small(10, 7);
  draw_text_grid("AAAA\nAA", small.w, small.h);
  EXPECT_TRUE(small.set(9, 6));
  EXPECT_TRUE(small.ink(9, 4));  // the second A's middle column, clipped after it
  EXPECT_FALSE(small.ink(9, 5));
  EXPECT_EQ(g_moved_mask.size(), 70u);
  TextCanvas narrow(2, 10);
  draw_text_grid("A", narrow.w, narrow.h);
  for (uint8_t v : g_moved_mask) EXPECT_EQ(v, 0);
}

TEST(FlatMask, SceneAndInterfacePixels) {
  struct Case {
    const char* name;
    uint8_t code, sprite, mark, fade;
    int field, glow, second;
    uint8_t spell;
    uint8_t expected;
  } cases[] = {
      {"map over the backdrop", 0x52, 0, 0, 255, -1, 0, 63, 0, 1},
      {"map, the field layer", 0x52, 0, 0, 255, 2, 0, 63, 0, 0},
      {"map, glow over a second target", 0x52, 0, 0, 255, -1, 4, 32, 0, 0},
      {"map, glow over no second target", 0x52, 0, 0, 255, -1, 4, 0, 0, 1},
      {"map, glow over a high code", 0x62, 0, 0, 255, -1, 4, 0, 0, 0},
      {"map, glow over BG3 as target", 0x32, 0, 0, 255, -1, 4, 8, 0, 0},
      {"map, glow with the spell card lit", 0x52, 0, 0, 255, -1, 4, 32, 1, 1},
      {"BG0 interface", 0x50, 0, 0, 255, -1, 0, 63, 0, 0},
      {"sprite over the backdrop", 0x54, 1, 0, 255, -1, 0, 63, 0, 1},
      {"sprite over the backdrop, marked", 0x54, 1, 1, 255, -1, 0, 63, 0, 0},
      {"interface sprite in the edge fade", 0x54, 1, 0, 100, -1, 0, 63, 0, 0},
      {"sprite over a map layer", 0x24, 1, 0, 255, -1, 0, 63, 0, 1},
      {"sprite over the field layer", 0x24, 1, 0, 255, 2, 0, 63, 0, 1},
      {"sprite over the field layer, marked", 0x24, 1, 1, 255, 2, 0, 63, 0, 0},
      {"sprite over a glow layer, marked", 0x34, 1, 1, 255, -1, 8, 63, 0, 0},
      {"sprite code without the sprite mask", 0x54, 0, 0, 255, -1, 0, 63, 0, 0},
  };
  for (const Case& c : cases) {
    ScenePixels s{};
    set_scene_pixels_defaults(s);
    const uint8_t codes[1] = {c.code}, sprite[1] = {c.sprite}, mark[1] = {c.mark}, fade[1] = {c.fade};
    s.sprite = sprite;
    s.edge_fade = fade;
    s.field_bg = c.field;
    s.hud_targets = c.glow;
    s.hud_second_targets = c.second;
    s.spell_card = c.spell;
    build_flat_mask(s, codes, mark, 1, 0, 0, 1, 1);
    ASSERT_EQ(g_flat_mask.size(), 1u);
    EXPECT_EQ(g_flat_mask[0], c.expected) << c.name;
  }
}

WarpCam plain_cam() { return WarpCam{0, 0, 0, 100, 1, 1, 0, 0, 0}; }

TEST(CardProjection, ScaleFromDepthAndTheDeepLimit) {
  WarpCam cam = plain_cam();
  // Depth 50: scale 100 / 50 = 2; Y = 100 / 4 + (5 - 12.5) x 2.
  CardPoint p = card_project(cam, 10, 5, 50, 0);
  EXPECT_FLOAT_EQ(p.scale, 2.0f);
  EXPECT_FLOAT_EQ(p.x, 20.0f);
  EXPECT_FLOAT_EQ(p.y, 10.0f);
  // dref + K - d = 25 is not above K / 4: scale 4.
  p = card_project(cam, 10, 5, 75, 0);
  EXPECT_FLOAT_EQ(p.scale, 4.0f);
  // Depth 0 on the reference height stays where it is; zoom scales about
  // the centre.
  cam.zoom = 2, cam.cx = 1, cam.cy = 3;
  p = card_project(cam, 10, 5, 0, 0);
  EXPECT_FLOAT_EQ(p.scale, 1.0f);
  EXPECT_FLOAT_EQ(p.x, 19.0f);
  EXPECT_FLOAT_EQ(p.y, 7.0f);
}

// A frame with the view box at (1, 1) and the pieces a stage test needs.
struct FlatFrame {
  int w, h;
  std::vector<uint8_t> codes, sprite, place, rgb;
  ScenePixels s{};
  WarpFrame f{};
  WarpOutput out{};
  FlatFrame(int width, int height, int vx, int vy, int vw, int vh)
      : w(width),
        h(height),
        codes(size_t(width) * height, 0x52),
        sprite(size_t(width) * height, 0),
        place(size_t(width) * height, 1),
        rgb(size_t(width) * height * 3, 50) {
    set_scene_pixels_defaults(s);
    s.w = w, s.h = h;
    s.vx = vx, s.vy = vy, s.vw = vw, s.vh = vh;
    s.sprite = sprite.data();
    f.scene = &s;
    f.codes = codes.data();
    f.rgb = rgb.data();
    f.width = w, f.height = h;
    f.pixel_count = size_t(w) * h;
    f.sprite = sprite.data();
    f.view_x = vx, f.view_y = vy, f.view_w = vw, f.view_h = vh;
    f.view_area = int64_t(vw) * vh;
    f.place_surface = place.data();
    f.cam = plain_cam();
    warp_output_reset(out);
    g_under_pixels.clear();
    g_fall_tint = FallTint{};
  }
  size_t at(int x, int y) const { return size_t(y) * w + x; }
  void sprite_at(int x, int y, uint8_t below = 2) {
    codes[at(x, y)] = static_cast<uint8_t>(below << 4 | 4);
    sprite[at(x, y)] = 1;
  }
  uint8_t card(int vx, int vy) const { return out.card_mask[size_t(vy) * f.view_w + vx]; }
  void run() { warp_flat(f, &out); }
};

class FlatStage : public ::testing::Test {
 protected:
  void SetUp() override { env_reset_for_tests(); }
  void TearDown() override {
    g_under_pixels.clear();
    g_fall_tint = FallTint{};
    env_reset_for_tests();
  }
};

TEST_F(FlatStage, TheSpellCardTakesEveryScenePixel) {
  for (const int mode : {0, 1, 2}) {  // plain, sprites as background, spell kept flat
    ScopedEnv as_bg("ZAN_SPELL_CARD_SPRITES_AS_BG", mode == 1 ? "1" : nullptr);
    ScopedEnv flat("ZAN_PERSP_SPELL_FLAT", mode == 2 ? "1" : nullptr);
    env_reset_for_tests();
    FlatFrame t(8, 6, 1, 1, 6, 4);
    t.sprite_at(2, 2);
    t.codes[t.at(3, 3)] = 0x50;  // interface
    t.s.spell_card = 1;
    t.s.cursor_unit_x = 3, t.s.cursor_unit_y = 2, t.s.cursor_unit_depth = 50, t.s.cursor_unit_height = 0;
    t.f.cam.zoom = 1.5f;
    t.run();
    if (mode == 2) {
      EXPECT_EQ(t.out.card_mask, nullptr);
      EXPECT_EQ(g_flat_mask[0], 1);
      EXPECT_EQ(g_front_mask[0], 0) << "a scene pixel is not drawn in front of the mesh";
      EXPECT_EQ(g_front_mask[size_t(2) * t.f.view_w + 2], 1) << "the interface pixel is";
      continue;
    }
    ASSERT_NE(t.out.card_mask, nullptr) << mode;
    for (uint8_t v : g_flat_mask) EXPECT_EQ(v, 0);
    // What stays in front of the mesh is the interface pixel alone: the
    // scene went to the card, not in front of it.
    ASSERT_EQ(g_front_mask.size(), g_flat_mask.size());
    for (int vy = 0; vy < t.f.view_h; ++vy)
      for (int vx = 0; vx < t.f.view_w; ++vx)
        EXPECT_EQ(g_front_mask[size_t(vy) * t.f.view_w + vx], vx == 2 && vy == 2 ? 1 : 0) << vx << "," << vy;
    EXPECT_EQ(t.card(1, 1), mode == 1 ? 1 : 2);  // the sprite
    EXPECT_EQ(t.card(0, 0), 1);
    EXPECT_EQ(t.card(2, 2), 0);  // interface: not on the card
    // Anchor (3, 2) of depth 50 projects to (6, 4) with scale 2, zoomed
    // 1.5 about (0, 0) to (9, 6); all relative to the view origin.
    const float expected[4] = {2, 1, 8, 5};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(t.out.card_anchor[k], expected[k]) << k;
    EXPECT_FLOAT_EQ(t.out.card_scale, 3.0f);
    EXPECT_EQ(t.out.card_plane, 0);
  }
}

// The fall card in a 260 x 170 frame whose game screen starts at (10, 5).
struct FallFrame : FlatFrame {
  FallFrame() : FlatFrame(260, 170, 0, 0, 260, 170) {
    s.ox = 10, s.oy = 5;
    s.fall_card_flag = 1;
    points(100, 200, 20, 20, 30, 120);
    for (int k = 0; k < 3; ++k) s.fall_card_geometry[6 + k] = 0;
    s.fall_card_geometry[9] = 0;
  }
  void points(int x1, int x2, int x3, int y1, int y2, int y3) {
    int32_t* g = s.fall_card_geometry;
    g[0] = x1, g[1] = x2, g[2] = x3, g[3] = y1, g[4] = y2, g[5] = y3;
  }
};

TEST_F(FlatStage, TheFallCardsEdgeRamp) {
  FallFrame t;
  t.sprite_at(2, 80);  // a sprite outside the game screen is still on the card
  t.run();
  ASSERT_NE(t.out.card_mask, nullptr);
  EXPECT_EQ(t.card(10, 80), 19);   // on the screen's edge
  EXPECT_EQ(t.card(21, 80), 235);  // eleven in
  EXPECT_EQ(t.card(22, 80), 2);
  EXPECT_EQ(t.card(100, 5 + 11), 235);
  EXPECT_EQ(t.card(100, 164), 19);
  EXPECT_EQ(t.card(9, 80), 0);  // outside the game screen
  EXPECT_EQ(t.card(100, 165), 0);
  EXPECT_EQ(t.card(2, 80), 2);
  for (uint8_t v : g_flat_mask) EXPECT_EQ(v, 0);
}

TEST_F(FlatStage, TheFallCardsPlaneAndBend) {
  struct Case {
    const char* name;
    int x2, x3, y2, y3;
    bool plane, columns;
  } cases[] = {
      {"bent plane", 200, 20, 30, 120, true, true},
      {"point 3 within 7 columns", 200, 107, 30, 120, true, false},
      {"nearly in line", 110, 150, 20, 21, false, false},
  };
  for (const Case& c : cases) {
    FallFrame t;
    t.points(100, c.x2, c.x3, 20, c.y2, c.y3);
    // Three depths: the card leans into the view.
    t.s.fall_card_geometry[6] = 0, t.s.fall_card_geometry[7] = 20, t.s.fall_card_geometry[8] = 40;
    t.run();
    ASSERT_NE(t.out.card_mask, nullptr) << c.name;
    EXPECT_EQ(t.out.card_plane != 0, c.plane) << c.name;
    EXPECT_EQ(t.out.card_columns != nullptr, c.columns) << c.name;
    if (!c.plane) continue;
    // The matrix carries each source offset onto its projected offset.
    const CardPoint p1 = card_project(t.f.cam, 100, 20, 0, 0), p2 = card_project(t.f.cam, c.x2, c.y2, 20, 0),
                    p3 = card_project(t.f.cam, c.x3, c.y3, 40, 0);
    const float* m = t.out.card_matrix;
    const float d2x = c.x2 - 100.0f, d2y = c.y2 - 20.0f, d3x = c.x3 - 100.0f, d3y = c.y3 - 20.0f;
    EXPECT_NEAR(m[0] * d2x + m[1] * d2y, p2.x - p1.x, 1e-3) << c.name;
    EXPECT_NEAR(m[2] * d2x + m[3] * d2y, p2.y - p1.y, 1e-3) << c.name;
    EXPECT_NEAR(m[0] * d3x + m[1] * d3y, p3.x - p1.x, 1e-3) << c.name;
    EXPECT_NEAR(m[2] * d3x + m[3] * d3y, p3.y - p1.y, 1e-3) << c.name;
    EXPECT_FLOAT_EQ(t.out.card_scale, (p1.scale + p2.scale + p3.scale) / 3.0f);
    if (!c.columns) continue;
    // The top edge runs through the projected points 1 and 2 and 3.
    EXPECT_NEAR(t.out.card_columns[100], p1.x, 1e-3);
    EXPECT_NEAR(t.out.card_columns[c.x2], p2.x, 1e-2);
    EXPECT_NEAR(t.out.card_columns[c.x3], p3.x, 1e-2);
  }
  ScopedEnv plane("ZAN_FALL_CARD_PLANE", "1");
  env_reset_for_tests();
  FallFrame t;
  t.run();
  EXPECT_EQ(t.out.card_plane, 1);
  EXPECT_EQ(t.out.card_columns, nullptr);
}

TEST_F(FlatStage, TheFallCardsTintPictureFollowsTheScroll) {
  FallFrame t;
  t.s.fade_black = 0.25f;  // L = 0.75
  FallTint& tint = g_fall_tint;
  tint.on = true;
  tint.x0 = 0, tint.y0 = 0, tint.width = 16, tint.height = 16;
  tint.picture.assign(16 * 16 * 3, 0);
  uint8_t* texel = &tint.picture[(7 * 16 + 5) * 3];
  texel[0] = 200, texel[1] = 100, texel[2] = 0;
  tint.factors[0] = 1.0f, tint.factors[1] = 0.5f, tint.factors[2] = 1.25f;
  t.s.fall_card_frame = 1;
  t.s.fall_card_pos[0] = 40;
  t.run();
  ASSERT_NE(t.out.card_tint, nullptr);
  auto tint_at = [&](int x, int y) {
    const uint8_t* c = &t.out.card_tint[(size_t(y) * 260 + x) * 3];
    return std::vector<int>{c[0], c[1], c[2]};
  };
  EXPECT_EQ(tint_at(105, 27), (std::vector<int>{150, 75, 1}));
  EXPECT_EQ(tint_at(106, 27), (std::vector<int>{96, 48, 120}));  // the factors x L x 128
  EXPECT_FLOAT_EQ(t.out.card_colour[1], 0.375f);
  EXPECT_EQ(tint.ref_scroll[0], 40);
  // BG2 scrolled down by 3: the texel shows 3 rows higher.
  t.s.fall_card_pos[0] = 43;
  t.run();
  EXPECT_EQ(tint_at(105, 24), (std::vector<int>{150, 75, 1}));
  // A new layer bit starts the scroll again.
  t.s.fall_card_frame = 3;
  t.run();
  EXPECT_EQ(tint_at(105, 27), (std::vector<int>{150, 75, 1}));
  EXPECT_EQ(tint.ref_scroll[0], 43);
  ScopedEnv one("ZAN_FALL_CARD_ONE_TINT", "1");
  env_reset_for_tests();
  t.run();
  EXPECT_EQ(t.out.card_tint, nullptr);
}

TEST_F(FlatStage, UnplacedCardPixelsTakeTheirRowsBackdrop) {
  FallFrame t;
  const int row = 30;
  g_backdrop_rgb.assign(size_t(260) * 170 * 3, 0);
  for (int x = 0; x < 260; ++x) {
    uint8_t* c = &g_backdrop_rgb[(size_t(row) * 260 + x) * 3];
    c[0] = static_cast<uint8_t>(x), c[1] = 1, c[2] = 2;
  }
  t.codes[t.at(0, row)] = 0x50;  // interface, unplaced: in neither mask
  t.place[t.at(0, row)] = 0;
  t.place[t.at(50, row)] = 0;  // a scene pixel with no place
  t.run();
  const uint8_t* c = &g_backdrop_rgb[(size_t(row) * 260 + 50) * 3];
  EXPECT_EQ((std::vector<int>{c[0], c[1], c[2]}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(t.rgb[t.at(50, row) * 3], 0);
  EXPECT_EQ(t.rgb[t.at(51, row) * 3], 50);  // placed: kept
  g_backdrop_rgb.clear();
}

TEST_F(FlatStage, MovedPixelsShiftWithTheirBoxAndLeaveTheViewDropped) {
  FlatFrame t(8, 6, 1, 1, 6, 4);
  // Box centre (2, 2) at depth 50 projects to (4, 4): a shift of (2, 2).
  t.s.cursor_depth = 50, t.s.cursor_height = 0;
  g_under_pixels = {{2, 2, 9, 8, 7}, {5, 4, 1, 1, 1}};
  t.f.under_x0 = 2, t.f.under_x1 = 2, t.f.under_y0 = 2, t.f.under_y1 = 2;
  t.run();
  EXPECT_EQ(t.f.flat_overlay, 1);
  ASSERT_EQ(g_moved_mask.size(), 24u);
  int set = 0;
  for (uint8_t v : g_moved_mask) set += v;
  EXPECT_EQ(set, 1);  // (5, 4) lands at view (6, 5): outside
  EXPECT_EQ(g_moved_mask[3 * 6 + 3], 1);
  EXPECT_EQ(g_moved_rgb[(3 * 6 + 3) * 3], 9);
  // Neither pixels nor text: no overlay; an empty text is no text.
  g_under_pixels.clear();
  t.s.viewer_text = "";
  t.run();
  EXPECT_EQ(t.f.flat_overlay, 0);
  t.s.viewer_text = "A";
  t.run();
  EXPECT_EQ(t.f.flat_overlay, 1);
  EXPECT_EQ(g_moved_mask[2 * 6 + 2], 1);  // the box, at the view's size
}

// Golden pictures of the fixture frame: sky above a placed floor, a sprite
// on the floor and one over the sky, an interface strip, and the fall card.
TEST_F(FlatStage, GoldenBackdropFlatAndCardMasks) {
  const int W = 64, H = 48;
  FlatFrame t(W, H, 0, 0, W, H);
  g_frame_capture.layer_mask = 0;
  g_sky_row_colours.clear();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* c = &t.rgb[t.at(x, y) * 3];
      if (y < 12) {
        t.codes[t.at(x, y)] = 0x55, t.place[t.at(x, y)] = 0;
        c[0] = static_cast<uint8_t>(60 + 2 * y + x / 8), c[1] = static_cast<uint8_t>(120 + 3 * y), c[2] = 220;
      } else {
        c[0] = static_cast<uint8_t>(80 + x), c[1] = static_cast<uint8_t>(100 + y), c[2] = 40;
      }
    }
  for (int y = 20; y < 32; ++y)
    for (int x = 20; x < 28; ++x) t.sprite_at(x, y);
  for (int y = 4; y < 8; ++y)
    for (int x = 40; x < 44; ++x) t.sprite_at(x, y, 5);
  for (int y = 40; y < 48; ++y)
    for (int x = 0; x < 16; ++x) t.codes[t.at(x, y)] = 0x50, t.place[t.at(x, y)] = 0;
  t.s.ox = 4, t.s.oy = 4;
  t.s.fall_card_flag = 1;
  int32_t* g = t.s.fall_card_geometry;
  g[0] = 10, g[1] = 50, g[2] = 6, g[3] = 14, g[4] = 18, g[5] = 40;
  build_backdrop_image(t.f);
  build_flat_mask(t.s, t.f.codes, nullptr, W, 0, 0, W, H);
  std::vector<uint8_t> flat(g_flat_mask);
  for (uint8_t& v : flat) v = v ? 255 : 0;
  EXPECT_EQ(flat[t.at(22, 22)], 255);  // sprite on the floor: scene
  EXPECT_EQ(flat[t.at(2, 44)], 0);     // interface strip
  t.run();
  ASSERT_NE(t.out.card_mask, nullptr);
  const std::vector<uint8_t> card(t.out.card_mask, t.out.card_mask + size_t(W) * H);
  EXPECT_EQ(card[t.at(4, 30)], 19);
  EXPECT_EQ(card[t.at(22, 22)], 2);
  const std::vector<uint8_t> backdrop(g_backdrop_rgb);
  struct Golden {
    const char* file;
    const std::vector<uint8_t>* data;
    int channels;
  } goldens[] = {{"flat_backdrop.png", &backdrop, 3}, {"flat_mask.png", &flat, 1}, {"flat_card_mask.png", &card, 1}};
  for (const Golden& gd : goldens) {
    const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/golden/" + gd.file;
    test_support::expect_golden_png(path, gd.data->data(), W, H, gd.channels);
  }
  g_backdrop_rgb.clear();
}

}  // namespace
