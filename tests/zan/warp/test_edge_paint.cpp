// The edge fade's sprite test, the surface-kind view and the ring lens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/edge_paint.h"

namespace {

using namespace zan;

TEST(EdgePaint, InterfaceSpritesInTheFadeBandStayFlatByTheLayerBelow) {
  uint8_t fade[1] = {100};
  uint8_t sprite[1] = {1};
  struct Case {
    uint8_t code;
    int field_bg, glow_layers;
    uint8_t spell_card, fade, mark;
    bool flat;
  } cases[] = {
      {0x04, -1, 0, 0, 100, 0, true},    // over BG0: always flat
      {0x14, -1, 0, 0, 100, 0, true},    // over BG1
      {0x24, -1, 0, 0, 100, 0, false},   // over BG2: faded
      {0x24, 2, 0, 0, 100, 0, true},     // ... unless BG2 is the field layer
      {0x24, -1, 4, 0, 100, 0, true},    // ... or a glow layer
      {0x24, -1, 4, 1, 100, 0, false},   // ... but not with a lit spell card
      {0x34, 2, 0, 0, 100, 0, false},    // over BG3, BG2 the field: faded
      {0x04, -1, 0, 0, 255, 0, false},   // outside the band
      {0x04, -1, 0, 0, 100, 1, false},   // marked pixel
      {0x02, -1, 0, 0, 100, 0, false},   // not a sprite on top
  };
  for (const Case& c : cases) {
    ScenePixels s{};
    fade[0] = c.fade;
    s.edge_fade = fade;
    s.sprite = sprite;
    s.field_bg = c.field_bg;
    s.hud_targets = c.glow_layers;
    s.spell_card = c.spell_card;
    const uint8_t codes[1] = {c.code};
    const uint8_t mark[1] = {c.mark};
    EXPECT_EQ(edge_sprite_stays_flat(s, codes, mark, 0), c.flat) << int(c.code) << " field " << c.field_bg;
  }
  ScenePixels none{};
  const uint8_t code[1] = {0x04};
  EXPECT_FALSE(edge_sprite_stays_flat(none, code, nullptr, 0));  // no fade mask
}

TEST(EdgePaint, SurfaceKindsPaintStripesAndMarks) {
  const uint8_t surface[] = {1, 1, 2, 3, 0, 1, 2};
  const int32_t xz[] = {0, 8, 8, 0, 8, 0, 0};
  const uint8_t sprite[] = {0, 0, 1, 0, 0, 1, 0};
  const uint8_t mark[] = {0, 0, 0, 0, 0, 1, 0};
  const uint8_t keep[] = {0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> rgb(7 * 3, 7);
  paint_surface_kinds(surface, xz, sprite, mark, rgb.data(), 7, keep);
  const std::vector<uint8_t> expected = {
      0,  160, 0,    // top, no stripe
      40, 255, 0,    // top, stripe
      255, 0,  128,  // side, stripe, sprite
      0,  0,   255,  // overlay
      40, 0,   0,    // none, stripe
      0,  160, 255,  // top, marked
      7,  7,   7,    // kept
  };
  EXPECT_EQ(rgb, expected);
}

struct Picture {
  int w = 64, h = 64;
  std::vector<uint8_t> rgb;
  Picture() : rgb(static_cast<size_t>(w) * h * 3) {
    // A horizontal ramp: red = 2 x column.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rgb[(static_cast<size_t>(y) * w + x) * 3] = static_cast<uint8_t>(2 * x);
  }
  int red(int x, int y) const { return rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

ScenePixels ring(float x, float y, float r) {
  ScenePixels s{};
  s.circle_window_on = 1;
  s.circle_window_x = x;
  s.circle_window_y = y;
  s.circle_window_r = r;
  return s;
}

TEST(EdgePaint, TheRingLensBendsTheBandOutward) {
  Picture p;
  const std::vector<uint8_t> before = p.rgb;
  ring_lens(ring(32, 32, 1.5f), p.rgb.data(), p.w, p.h);  // too small a ring
  EXPECT_EQ(p.rgb, before);
  ScenePixels off = ring(32, 32, 24);
  off.circle_window_on = 0;
  ring_lens(off, p.rgb.data(), p.w, p.h);
  EXPECT_EQ(p.rgb, before);

  // Radius 24 (full strength 0.22), band 16. On the ring at (56, 32):
  // s = 0.22, sample x = 56 + 0.22 x 24 = 61.28 -> red 2 x 61.28 = 122.56 -> 123.
  ring_lens(ring(32, 32, 24), p.rgb.data(), p.w, p.h);
  EXPECT_EQ(p.red(56, 32), 123);
  // Outside the band (d >= 40) and inside it (d <= 8) nothing moves.
  EXPECT_EQ(p.red(32, 32), 64);
  EXPECT_EQ(p.red(36, 32), 72);
  // On the inner circle exactly (d = 8, q = -1, f = 0): unchanged.
  EXPECT_EQ(p.red(40, 32), 80);
}

TEST(EdgePaint, TheRingLensTakesItsNumbersFromTheEnvironment) {
  setenv("ZAN_RING_LENS", "0.5,8", 1);
  env_reset_for_tests();
  Picture p;
  // Band 8 each side: at d = 20 (q = -0.5, f = 0.75, s = 0.5 x 0.5625) the
  // sample moves; at d = 15 (outside 16..32) it does not.
  ring_lens(ring(32, 32, 24), p.rgb.data(), p.w, p.h);
  EXPECT_EQ(p.red(32 + 15, 32), 94);
  // x = 52 + 0.28125 x 20 = 57.625 -> 115.25 -> 115.
  EXPECT_EQ(p.red(52, 32), 115);
  unsetenv("ZAN_RING_LENS");
  env_reset_for_tests();
}

TEST(EdgePaint, TheSpellCardIsLitUnlessASwitchSaysNo) {
  ScenePixels s{};
  EXPECT_FALSE(spell_card_lit(s));
  s.spell_card = 1;
  EXPECT_TRUE(spell_card_lit(s));
  setenv("ZAN_PERSP_SPELL_FLAT", "", 1);
  env_reset_for_tests();
  EXPECT_FALSE(spell_card_lit(s));
  unsetenv("ZAN_PERSP_SPELL_FLAT");
  env_reset_for_tests();
}

}  // namespace
