// The line driver's margin path with real content in the margins: whole
// frames of a wide view whose text BG continues above, below and beside the
// picture, a margin change in the middle of a frame, a black picture that
// blacks out filled margins, and trimmed overscan.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "support/ppu_hook_reset.h"
#include "support/ppu_scene.h"
#include "support/ppu_wide_row.h"

namespace {

using ppu_test::bgr;
using ppu_test::HookReset;
using ppu_test::kWideBackdrop;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;
using ppu_test::solid_bg;
using ppu_test::solid_bg_colour;
using ppu_test::solid_colour;
using ppu_test::solid_tiles;

const Rgb kBlack = {0, 0, 0};

// Every map cell its own tile: column and row both show.
uint32_t cell(uint32_t tc, uint32_t tr) { return 1 + (tc + 32 * tr) % 250; }
constexpr int32_t kHofs = 6, kVofs = 3;

void cell_scene(Scene& s) {
  solid_tiles(s);
  solid_bg(s, 0, 16, 0, cell);
  s.reg16(gba::kBg0hofs, kHofs);
  s.reg16(gba::kBg0vofs, kVofs);
  s.reg16(gba::kDispcnt, 0x0100);
}
Rgb cell_pixel(int32_t gx, int32_t line) { return rgb(solid_bg_colour(cell, kHofs, kVofs, gx, line)); }

void render_line(Scene& s, uint32_t line) {
  gba::render_scanline(*s.ppu, line, s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
}

TEST(PpuWideFrame, MarginsShowTheMapAboveBelowAndBeside) {
  HookReset reset;
  Scene s;
  cell_scene(s);
  s.ppu->set_margins(120, 120, 20, 20);
  s.run_frame();
  ASSERT_EQ(s.ppu->view_width(), 480u);
  ASSERT_EQ(s.ppu->view_height(), 200u);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 480; ++x)
      ASSERT_EQ(s.px(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), cell_pixel(x - 120, y - 20)) << x << "," << y;
}

// A margin change drawn by line 80 makes line 81 redraw every row above it
// in the new geometry: rows 0..80 + T' hold lines -T'..80 of the new view.
TEST(PpuWideFrame, MarginChangeRedrawsRowsAboveWithContent) {
  HookReset reset;
  Scene s;
  cell_scene(s);
  s.ppu->set_margins(40, 40, 10, 0);
  for (uint32_t l = 0; l <= 80; ++l) render_line(s, l);
  s.ppu->set_margins(60, 20, 12, 4);
  std::memset(s.ppu->frame_rgb, 0xAB, sizeof(s.ppu->frame_rgb));
  render_line(s, 81);
  const uint32_t w = s.ppu->frame_width();
  ASSERT_EQ(w, 320u);
  for (uint32_t row = 0; row <= 93; ++row)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(s.live(x, row), cell_pixel(static_cast<int32_t>(x) - 60, static_cast<int32_t>(row) - 12)) << x << "," << row;
  EXPECT_EQ(s.live(0, 94)[0], 0xAB);  // nothing below line 81 yet
  for (uint32_t l = 82; l < 160; ++l) render_line(s, l);
  s.ppu->compose_frame();
  for (uint32_t y = 0; y < s.ppu->view_height(); ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(s.px(x, y), cell_pixel(static_cast<int32_t>(x) - 60, static_cast<int32_t>(y) - 12)) << x << "," << y;
}

// A 512-wide map black over the picture's cells and coloured elsewhere, so
// the margins have content of their own.
TEST(PpuWideFrame, BlackPictureBlacksOutFilledMargins) {
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit);
    HookReset reset;
    Scene s;
    solid_tiles(s);
    s.bg_colour(1, 0);  // tile 1 black
    for (uint32_t tr = 0; tr < 32; ++tr)
      for (uint32_t tc = 0; tc < 64; ++tc) {
        const bool picture = tc < 30 && tr < 20;
        const uint32_t block = tc >> 5;
        s.vram16(16 * 0x800 + block * 0x800 + 2 * (tr * 32 + (tc & 31)), picture ? 1 : 2);
      }
    s.reg16(gba::kBg0cnt, static_cast<uint16_t>(0x80 | (16 << 8) | 0x4000));
    s.reg16(gba::kDispcnt, 0x0100);
    if (lit) {
      s.vram16(16 * 0x800 + 2 * (10 * 32 + 10), 3);  // one cell inside the picture
    }
    g_ppu_scene_layers = 8;  // the scene-layer picture is cleared too
    s.ppu->set_margins(120, 120, 20, 20);
    s.run_frame();
    const Rgb margin = lit ? rgb(solid_colour(2)) : kBlack;
    EXPECT_EQ(s.px(0, 0), margin);
    EXPECT_EQ(s.px(479, 199), margin);
    EXPECT_EQ(s.px(200, 5), margin);
    EXPECT_EQ(s.px(200, 190), margin);
    EXPECT_EQ(s.px(120 + 80, 20 + 80), lit ? rgb(solid_colour(3)) : kBlack);
    EXPECT_EQ(s.px(120 + 5, 20 + 5), kBlack);
    const uint8_t* layer = s.ppu->out_layer_rgb;
    EXPECT_EQ((Rgb{layer[0], layer[1], layer[2]}), margin);
  }
}

// 48 columns of overscan each side and trim 10: the 10 drawn columns carry
// the map continued past the margins, the other 38 are black with tag 255.
TEST(PpuWideFrame, TrimmedOverscanDrawsTheMapAndBlanksTheRest) {
  HookReset reset;
  Scene s;
  cell_scene(s);
  s.ppu->set_margins(8, 8, 4, 4);
  g_ppu_scene_layers = 8;  // BG0 is not a scene layer: it draws in the overscan
  g_ppu_capture_tags = 1;
  g_ppu_overscan[0] = g_ppu_overscan[1] = 48;
  g_ppu_overscan[2] = g_ppu_overscan[3] = 6;
  std::vector<uint8_t> trim(376, 10);
  g_ppu_line_trim = trim.data();
  s.run_frame();
  const gba::Ppu& p = *s.ppu;
  ASSERT_EQ(p.frame_width(), 352u);
  ASSERT_EQ(p.frame_height(), 180u);
  for (uint32_t row = 0; row < 180; ++row) {
    const int32_t line = static_cast<int32_t>(row) - 10;
    for (uint32_t x = 0; x < 352; ++x) {
      const bool blank = x < 38 || x >= 314;
      const uint8_t tag = p.tag_map[row * 352 + x];
      if (blank) {
        ASSERT_EQ(s.live(x, row), kBlack) << x << "," << row;
        ASSERT_EQ(tag, 255) << x << "," << row;
      } else {
        ASSERT_EQ(s.live(x, row), cell_pixel(static_cast<int32_t>(x) - 56, line)) << x << "," << row;
        ASSERT_EQ(tag, 0x50) << x << "," << row;
      }
    }
  }
  // The composed view: 256 x 168 from (48, 6), all drawn.
  EXPECT_EQ(s.px(0, 0), cell_pixel(-8, -4));
  EXPECT_EQ(s.px(255, 167), cell_pixel(247, 163));
}

}  // namespace
