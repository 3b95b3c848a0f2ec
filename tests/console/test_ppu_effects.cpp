// Colour special effects: the rounding of each effect, the 6-bit green, the
// targets and windows that allow them, semi-transparent OBJs and tag bytes.
#include <gtest/gtest.h>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "support/ppu_scene.h"

namespace {

using gba::LinePixel;
using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;

LinePixel pixel(uint16_t colour, uint8_t layer, bool first, bool second, bool semi = false) {
  LinePixel p{};
  p.red = static_cast<uint8_t>(((colour & 31) << 3) | ((colour & 31) >> 2));
  p.green = static_cast<uint8_t>((((colour >> 5) & 31) << 3) | (((colour >> 5) & 31) >> 2));
  p.blue = static_cast<uint8_t>((((colour >> 10) & 31) << 3) | (((colour >> 10) & 31) >> 2));
  p.colour = colour;
  p.key = layer * 10;
  p.layer = layer;
  p.first_target = first;
  p.second_target = second;
  p.opaque = 1;
  p.semi = semi;
  return p;
}

LinePixel empty() {
  LinePixel p{};
  p.key = gba::kKeyEmpty;
  p.layer = 5;
  return p;
}

// Runs the effect stage on one pixel pair repeated over the line.
Rgb effect(const LinePixel& f, const LinePixel& b, uint16_t bldcnt, uint16_t bldalpha, uint16_t bldy) {
  LinePixel front[240], behind[240];
  for (int i = 0; i < 240; ++i) {
    front[i] = f;
    behind[i] = b;
  }
  uint8_t out[720];
  gba::apply_effects_240(front, behind, bldcnt, bldalpha, bldy, out, nullptr);
  return {out[0], out[1], out[2]};
}

constexpr uint16_t kAlpha = 1 << 6, kBrighten = 2 << 6, kDarken = 3 << 6;

struct EffectCase {
  const char* name;
  LinePixel front, behind;
  uint16_t bldcnt, bldalpha, bldy;
  uint16_t expected;  // BGR555 result
};

TEST(PpuEffects, RoundingAndLimits) {
  const uint16_t white = bgr(31, 31, 31);
  const EffectCase cases[] = {
      {"alpha 8/8 red over blue", pixel(bgr(31, 0, 0), 0, true, false), pixel(bgr(0, 0, 31), 1, false, true),
       kAlpha, 8 | (8 << 8), 0, bgr(16, 0, 16)},
      {"alpha 16/16 of white clamps", pixel(white, 0, true, false), pixel(white, 1, false, true), kAlpha,
       16 | (16 << 8), 0, white},
      {"EVA 31 acts as 16", pixel(bgr(10, 10, 10), 0, true, false), pixel(bgr(20, 20, 20), 1, false, true),
       kAlpha, 31, 0, bgr(10, 10, 10)},
      {"EVB 20 acts as 16", pixel(bgr(0, 0, 0), 0, true, false), pixel(bgr(7, 7, 7), 1, false, true), kAlpha,
       20 << 8, 0, bgr(7, 7, 7)},
      {"darken 16 is black", pixel(bgr(31, 17, 5), 0, true, false), empty(), kDarken, 0, 16, 0},
      {"brighten 16 is white", pixel(bgr(0, 17, 5), 0, true, false), empty(), kBrighten, 0, 16, white},
      {"EVY 31 acts as 16", pixel(bgr(0, 17, 5), 0, true, false), empty(), kBrighten, 0, 31, white},
      // Red 8 stays ((8 + 7) >> 4 = 0), blue 9 drops by one; green 8 is a
      // 6-bit 16, which drops to 15 and reads back as 7.
      {"darken 1", pixel(bgr(8, 8, 9), 0, true, false), empty(), kDarken, 0, 1, bgr(8, 7, 8)},
      // 23 + ((8 + 8) >> 4) = 24; green 23 is 46 at six bits, 46 + 1 = 47 -> 23.
      {"brighten 1", pixel(bgr(23, 23, 22), 0, true, false), empty(), kBrighten, 0, 1, bgr(24, 23, 23)},
      {"bit 15 raises blended green", pixel(bgr(0, 10, 0) | 0x8000, 0, true, false),
       pixel(bgr(0, 10, 0) | 0x8000, 1, false, true), kAlpha, 16 | (16 << 8), 0, bgr(0, 21, 0)},
      {"same without bit 15", pixel(bgr(0, 10, 0), 0, true, false), pixel(bgr(0, 10, 0), 1, false, true), kAlpha,
       16 | (16 << 8), 0, bgr(0, 20, 0)},
      {"no first target", pixel(bgr(31, 0, 0), 0, false, false), pixel(bgr(0, 0, 31), 1, false, true), kAlpha,
       8 | (8 << 8), 0, bgr(31, 0, 0)},
      {"behind not second target", pixel(bgr(31, 0, 0), 0, true, false), pixel(bgr(0, 0, 31), 1, false, false),
       kAlpha, 8 | (8 << 8), 0, bgr(31, 0, 0)},
      {"alpha mode never brightens", pixel(bgr(4, 4, 4), 0, true, false), empty(), kAlpha, 8, 16, bgr(4, 4, 4)},
      {"brighten with EVY 0 is plain", pixel(bgr(4, 4, 4), 0, true, false), empty(), kBrighten, 0, 0,
       bgr(4, 4, 4)},
      {"semi OBJ blends in mode 0", pixel(bgr(31, 0, 0), 4, true, false, true), pixel(bgr(0, 0, 31), 1, false, true),
       0, 8 | (8 << 8), 0, bgr(16, 0, 16)},
      {"semi OBJ over OBJ does not blend", pixel(bgr(31, 0, 0), 4, true, false, true),
       pixel(bgr(0, 0, 31), 4, false, true), 0, 8 | (8 << 8), 0, bgr(31, 0, 0)},
      {"semi OBJ in brighten mode unblendable", pixel(bgr(10, 10, 10), 4, true, false, true), empty(),
       kBrighten, 8, 16, bgr(10, 10, 10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(effect(c.front, c.behind, c.bldcnt, c.bldalpha, c.bldy), rgb(c.expected)) << c.name;
  }
}

TEST(PpuEffects, StandaloneBlend) {
  EXPECT_EQ(gba::rgb555_blend(bgr(31, 0, 0), bgr(0, 0, 31), 8, 8), bgr(16, 0, 16));
  EXPECT_EQ(gba::rgb555_blend(bgr(31, 31, 31), bgr(31, 31, 31), 16, 16), bgr(31, 31, 31));
  EXPECT_EQ(gba::rgb555_blend(bgr(10, 10, 10), bgr(20, 20, 20), 31, 0), bgr(10, 10, 10));
  EXPECT_EQ(gba::rgb555_blend(bgr(0, 10, 0) | 0x8000, bgr(0, 10, 0) | 0x8000, 16, 16), bgr(0, 21, 0));
  EXPECT_EQ(gba::rgb555_blend(0x8000, 0x8000, 16, 0) & 0x8000, 0);
}

// A scene with BG0 (red) over BG1 (blue) on the whole screen, and WIN0 on
// columns 0..99 whose control lacks the effects bit.
Scene two_layers() {
  Scene s;
  s.bg_colour(0, bgr(2, 2, 2));
  s.bg_colour(1, bgr(31, 0, 0));
  s.bg_colour(2, bgr(0, 0, 31));
  s.solid_tile4(0, 1, 1);
  s.solid_tile4(0, 2, 2);
  for (int i = 0; i < 1024; ++i) {
    s.vram16(0x800 * 8 + 2 * i, 1);
    s.vram16(0x800 * 9 + 2 * i, 2);
  }
  s.reg16(gba::kBg0cnt, 8 << 8);
  s.reg16(gba::kBg1cnt, 9 << 8);
  return s;
}

TEST(PpuEffects, AlphaBlendSceneWithWindow) {
  Scene s = two_layers();
  s.reg16(gba::kWin0h, 0 << 8 | 100);
  s.reg16(gba::kWin0v, 0 << 8 | 160);
  s.reg16(gba::kWinin, 0x03);         // WIN0: BG0, BG1, no effects
  s.reg16(gba::kWinout, 0x23);         // outside: BG0, BG1, effects
  s.reg16(gba::kBldcnt, 0x01 | kAlpha | (0x02 << 8));
  s.reg16(gba::kBldalpha, 8 | (8 << 8));
  s.reg16(gba::kDispcnt, 0x2300);
  s.run_frame();
  for (int y = 0; y < 160; y += 7)
    for (int x = 0; x < 240; ++x)
      ASSERT_EQ(s.px(x, y), x < 100 ? rgb(bgr(31, 0, 0)) : rgb(bgr(16, 0, 16))) << x << "," << y;
}

// Darken with the backdrop as a first target too: BG0 on the left half,
// backdrop on the right, both darkened; BG1 is not a target.
TEST(PpuEffects, DarkenBackdropAndLayer) {
  Scene s;
  s.bg_colour(0, bgr(20, 10, 30));
  s.bg_colour(1, bgr(16, 16, 16));
  s.bg_colour(2, bgr(8, 8, 8));
  s.solid_tile4(0, 1, 1);
  s.solid_tile4(0, 2, 2);
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx) {
      if (tx < 10) s.vram16(0x800 * 8 + 2 * (ty * 32 + tx), 1);
      if (tx >= 20) s.vram16(0x800 * 9 + 2 * (ty * 32 + tx), 2);
    }
  s.reg16(gba::kBg0cnt, 8 << 8);
  s.reg16(gba::kBg1cnt, 9 << 8);
  s.reg16(gba::kBldcnt, 0x21 | kDarken);
  s.reg16(gba::kBldy, 8);
  s.reg16(gba::kDispcnt, 0x0300);
  s.run_frame();
  // c - ((c x 8 + 7) >> 4): 16 -> 8, 20 -> 10, 30 -> 15; six-bit greens 32 -> 16
  // and 20 -> 10 read back as 8 and 5.
  for (int x = 0; x < 240; ++x) {
    const Rgb want = x < 80 ? rgb(bgr(8, 8, 8)) : x < 160 ? rgb(bgr(10, 5, 15)) : rgb(bgr(8, 8, 8));
    ASSERT_EQ(s.px(x, 33), want) << x;
  }
}

// Semi-transparent OBJs in a real scene: OBJ 0 (semi, red) over BG0 (blue,
// second target) blends with BLDCNT mode 0; where it overlaps OBJ 1 it is
// shown unchanged; OBJ 1 outside is plain.
TEST(PpuEffects, SemiTransparentObjScene) {
  Scene s;
  s.bg_colour(0, bgr(1, 1, 1));
  s.bg_colour(1, bgr(0, 0, 31));
  s.obj_colour(1, bgr(31, 0, 0));
  s.obj_colour(2, bgr(0, 31, 0));
  s.solid_tile4(0, 1, 1);
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      if (tx < 15) s.vram16(0x800 * 8 + 2 * (ty * 32 + tx), 1);  // BG0 on columns 0..119
  s.reg16(gba::kBg0cnt, 8 << 8);
  for (int t = 0; t < 8; ++t) {
    s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
    s.solid_tile4(0x10000, static_cast<uint32_t>(8 + t), 2);
  }
  s.obj(0, static_cast<uint16_t>(40 | (1 << 10) | (1 << 14)), static_cast<uint16_t>(100 | (2 << 14)), 0);  // 32x16 at 100..131
  s.obj(1, static_cast<uint16_t>(40 | (1 << 14)), static_cast<uint16_t>(124 | (2 << 14)), 8);              // 32x16 at 124..155
  s.reg16(gba::kBldcnt, (1 << 8) | (1 << 12));  // BG0 and OBJ second targets, mode 0
  s.reg16(gba::kBldalpha, 8 | (8 << 8));
  s.reg16(gba::kDispcnt, 0x1140);
  s.run_frame();
  for (int x = 90; x < 170; ++x) {
    Rgb want;
    if (x >= 100 && x < 120) want = rgb(bgr(16, 0, 16));       // semi over BG0
    else if (x >= 120 && x < 132) want = rgb(bgr(31, 0, 0));   // semi over OBJ 1 or backdrop
    else if (x >= 132 && x < 156) want = rgb(bgr(0, 31, 0));   // OBJ 1
    else if (x < 120) want = rgb(bgr(0, 0, 31));
    else want = rgb(bgr(1, 1, 1));
    ASSERT_EQ(s.px(x, 45), want) << x;
  }
}

// Tag bytes: front layer in the low nibble, the opaque layer behind it (or
// 5) in the high nibble.
TEST(PpuEffects, TagBytes) {
  Scene s = two_layers();
  // BG1 only on the right half: clear its map on columns 0..119.
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 15; ++tx) s.vram16(0x800 * 9 + 2 * (ty * 32 + tx), 0);
  // BG0 only on columns 0..59 and 120..179.
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      if (!((tx < 8) || (tx >= 15 && tx < 23))) s.vram16(0x800 * 8 + 2 * (ty * 32 + tx), 0);
  s.obj_colour(1, bgr(0, 31, 0));
  s.solid_tile4(0x10000, 0, 1);
  s.obj(0, 0, 200, 0);  // 8 x 8 at (200, 0)
  s.reg16(gba::kDispcnt, 0x1340);
  g_ppu_capture_tags = 1;
  s.run_frame();
  g_ppu_capture_tags = 0;
  auto tag = [&](int x, int y) { return s.ppu->out_tag_map[y * 240 + x]; };
  EXPECT_EQ(tag(10, 20), 0x50);   // BG0 over backdrop
  EXPECT_EQ(tag(80, 20), 0x55);   // backdrop alone
  EXPECT_EQ(tag(130, 20), 0x10);  // BG0 over BG1
  EXPECT_EQ(tag(190, 20), 0x51);  // BG1 over backdrop
  EXPECT_EQ(tag(203, 3), 0x14);   // OBJ over BG1
}

}  // namespace
