// The line driver and frame composition: affine reference latches, hidden
// layers, frame and line records, margin rows, redraw after a margin change,
// black frames, overscan trim, whole-frame drawing and restore, and the
// unchanged frame whose composition skips its copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "support/ppu_scene.h"
#include "tools/state_bytes.h"

namespace {

using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;

// Drives the PPU through small synthetic scenes and checks where each pixel, record and latch ends
// up. Most tests load a Mode 3 bitmap whose colours encode their own position, so a wrong colour
// shows which texel was fetched. Lines are drawn into the live frame either singly, letting a test
// change registers between them, or as a whole frame; composition then produces the picture that
// px() is checked against. The hook block is global, so tests that set it hold a guard that clears
// it again.
constexpr uint16_t kBackdrop = bgr(3, 9, 27);
const Rgb kBlack = {0, 0, 0};

// Puts the hook block's capture switches back after a test.
struct HookGuard {
  // Runs from the destructor because a failed ASSERT returns from the test early, and a hook left
  // set would change the tests that follow in the same program.
  ~HookGuard() {
    g_ppu_scene_layers = 0;
    g_ppu_capture_tags = 0;
    g_ppu_capture_lines = 0;
    g_ppu_capture_sprites = 0;
    g_ppu_line_trim = nullptr;
    for (auto& o : g_ppu_overscan) o = 0;
    g_debug_layer_hide_mask = 0;
    g_ppu_obj_repeat = nullptr;
  }
};

// Mode 3 picture whose pixel (tx, ty) has colour tx | ((ty & 127) << 8).
uint16_t texel(int tx, int ty) { return static_cast<uint16_t>(tx | ((ty & 127) << 8)); }
// A texel's column sits in the low byte and its row in bits 8 to 14, so texel(5, 2) is 0x0205.
// Masking the row to seven bits keeps bit 15 clear, but rows 128 apart share a colour: row 0 looks
// like row 128.
void position_bitmap(Scene& s) {
  s.bg_colour(0, kBackdrop);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) s.vram16(2 * (y * 240 + x), texel(x, y));
  // 0x100 is 1.0 in 8.8 fixed point, so PA and PD map the bitmap one to one. Tests add PB to shift
  // the start of each line.
  s.reg16(gba::kBg2pa, 0x100);
  s.reg16(gba::kBg2pd, 0x100);
  // Mode 3 with only BG2 enabled; wherever the bitmap does not reach, the backdrop shows.
  s.reg16(gba::kDispcnt, 0x0403);
}

// Registers and memory are handed over afresh on each call, so a write made between two calls is
// seen by the next line. Nothing is composed here: a test has to call compose_frame() before it
// looks at the composed picture.
void render_line(Scene& s, uint32_t line) {
  gba::render_scanline(*s.ppu, line, s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
}

// Line y starts at texel column start(y); every line checked in full.
template <typename Start>
void expect_line_starts(const Scene& s, Start start) {
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const int tx = start(y) + x;
      // The bitmap is 240 texels wide and does not wrap, so a line starting at texel 50 runs out
      // at x = 190 and shows the backdrop from there on.
      const Rgb want = tx < 240 ? rgb(texel(tx, y)) : rgb(kBackdrop);
      ASSERT_EQ(s.px(x, y), want) << x << "," << y;
    }
}

TEST(PpuAffineLatch, WriteBetweenLinesTakesEffectNextLine) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg2pb, 0x100);  // PB: each line starts one texel further right
  for (uint32_t l = 0; l <= 50; ++l) render_line(s, l);
  s.reg32(gba::kBg2x, 5 << 8);
  s.ppu->mark_affine_reload(2, false);
  for (uint32_t l = 51; l < 160; ++l) render_line(s, l);
  s.ppu->compose_frame();
  expect_line_starts(s, [](int y) { return y <= 50 ? y : 5 + (y - 51); });
}

TEST(PpuAffineLatch, StepComesFromThePreviousLinesRegisters) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg2pb, 0x100);
  for (uint32_t l = 0; l < 10; ++l) render_line(s, l);
  s.reg16(gba::kBg2pb, 0x200);  // no reference-point write
  for (uint32_t l = 10; l < 160; ++l) render_line(s, l);
  s.ppu->compose_frame();
  expect_line_starts(s, [](int y) { return y < 10 ? y : 10 + 2 * (y - 10); });
}

TEST(PpuAffineLatch, YLatchAndReloadAtLineZero) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg2pd, 0x200);  // PD: two texel rows per line
  s.reg32(gba::kBg2y, 0x0FFFFF00);  // -1 as a 28-bit value: line 0 shows row -1
  s.run_frame();
  for (int y = 0; y < 160; ++y) {
    const int ty = -1 + 2 * y;
    const Rgb want = (ty >= 0 && ty < 160) ? rgb(texel(7, ty)) : rgb(kBackdrop);
    ASSERT_EQ(s.px(7, y), want) << y;
  }
  // The latch has stepped once for each of the 160 lines, the last included: -256 + 160 x 512 =
  // 81664.
  EXPECT_EQ(s.ppu->bg2y_latch, -256 + 160 * 0x200);
  // The next frame starts from the register again.
  s.run_frame();
  EXPECT_EQ(s.px(7, 1), rgb(texel(7, 1)));
}

TEST(PpuAffineLatch, AdvancesOnSkippedFrames) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg3pb, 3);  // BG3 PB
  s.reg32(gba::kBg3x, 100);
  s.ppu->skip_period = 2;
  // With a skip period of 2, frame 1 is one that is not drawn, which the compose count of 0
  // confirms.
  s.ppu->frame = 1;
  s.run_frame();
  EXPECT_EQ(s.ppu->compose_count, 0u);
  // PB is added as a raw 8.8 value, giving 100 + 160 x 3 = 580. BG3 is not even enabled in this
  // scene, so the latch advances regardless of whether its layer is shown.
  EXPECT_EQ(s.ppu->bg3x_latch, 100 + 160 * 3);
}

// Forced-blank rows that keep their fill are not drawn, but the reference
// points still advance through them: the first drawn line starts where its
// line number says.
TEST(PpuAffineLatch, AdvancesThroughForcedBlankRowsLeftAsTheyAre) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg2pb, 0x100);
  s.reg16(gba::kDispcnt, 0x0403 | gba::kDispcntForcedBlank);
  // This first blank frame puts the white fill in every row, so that the blank lines of the next
  // one find it already there and can leave it alone.
  s.run_frame();
  for (uint32_t l = 0; l < 160; ++l) {
    s.reg16(gba::kDispcnt, l < 100 ? 0x0403 | gba::kDispcntForcedBlank : 0x0403);
    render_line(s, l);
  }
  s.ppu->compose_frame();
  for (int y = 100; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const Rgb want = x + y < 240 ? rgb(texel(x + y, y)) : rgb(kBackdrop);
      ASSERT_EQ(s.px(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(s.px(5, 99), (Rgb{255, 255, 255}));
}

TEST(PpuLineDriver, HideMaskClearsLayers) {
  HookGuard guard;
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(1, bgr(31, 0, 0));
  s.bg_colour(2, bgr(0, 31, 0));
  s.obj_colour(1, bgr(0, 0, 31));
  s.solid_tile4(0, 1, 1);
  s.solid_tile4(0, 2, 2);
  s.solid_tile4(0x10000, 0, 1);
  for (int i = 0; i < 1024; ++i) {
    s.vram16(0x800 * 8 + 2 * i, 1);
    s.vram16(0x800 * 9 + 2 * i, 2);
  }
  s.reg16(gba::kBg0cnt, 8 << 8);
  s.reg16(gba::kBg1cnt, 9 << 8);
  s.obj(0, 0, 0, 0);
  s.reg16(gba::kDispcnt, 0x1300);
  // The mask uses bit 0 for BG0 and bit 4 for OBJ, in the order of DISPCNT's enable bits 8 to 12.
  g_debug_layer_hide_mask = 0x11;  // BG0 and OBJ
  s.run_frame();
  EXPECT_EQ(s.px(3, 3), rgb(bgr(0, 31, 0)));
  EXPECT_EQ(s.px(100, 100), rgb(bgr(0, 31, 0)));
  // The line record keeps DISPCNT after hiding: 0x1300 without BG0 (0x0100) and OBJ (0x1000)
  // leaves 0x0200.
  EXPECT_EQ(s.ppu->out_line_recs[3].dispcnt, 0x0200);
  g_debug_layer_hide_mask = 0;
  s.run_frame();
  // With the mask cleared, the 8 x 8 OBJ covers the corner again and BG0 covers BG1, their
  // priorities being equal.
  EXPECT_EQ(s.px(3, 3), rgb(bgr(0, 0, 31)));
  EXPECT_EQ(s.px(100, 100), rgb(bgr(31, 0, 0)));
}

TEST(PpuLineDriver, FrameAndLineRecords) {
  HookGuard guard;
  Scene s;
  s.reg16(gba::kDispcnt, 0x2100);
  s.reg16(gba::kBg0hofs, 0x3FF);
  s.reg16(gba::kBg0vofs, 0x234);
  s.reg16(gba::kBldcnt, 0x1234);
  s.reg16(gba::kBldalpha, 0x0A0B);
  s.reg16(gba::kBldy, 0x0007);
  s.regs[gba::kDma2cntL] = 0x5A;
  for (uint32_t l = 0; l < 160; ++l) {
    s.reg16(gba::kWin0h, static_cast<uint16_t>(l));
    s.reg16(gba::kWinin, static_cast<uint16_t>(0x100 + l));
    render_line(s, l);
  }
  s.ppu->compose_frame();
  const gba::Ppu& p = *s.ppu;
  EXPECT_EQ(p.out_line_recs_complete, 1);
  EXPECT_EQ(p.out_line_recs[77].win_hv & 0xFFFF, 77u);
  EXPECT_EQ(p.out_line_recs[77].win_ctrl & 0xFFFF, 0x100u + 77);
  EXPECT_EQ(p.out_line_recs[159].dispcnt, 0x2100);
  // Scroll offsets are nine bits wide, so 0x3FF is recorded as 0x1FF, and 0x234 loses bit 9 and
  // becomes 0x034.
  EXPECT_EQ(p.out_bg0hofs, 0x1FF);
  EXPECT_EQ(p.out_bg0vofs, 0x034);
  EXPECT_EQ(p.out_regs[0xD0], 0x5A);
  EXPECT_EQ(p.out_frame, 0u);
  EXPECT_EQ(p.out_valid, 1);
  EXPECT_EQ(p.compose_count, 1u);
  EXPECT_EQ(p.out_copies_valid, 0);  // line capture off
  EXPECT_EQ(p.out_capture_valid, 0);

  // With line capture: OAM, OBJ VRAM, palette and blend registers are copied.
  g_ppu_capture_lines = 1;
  s.oam[17] = 0x99;
  s.vram[0x10005] = 0x77;
  s.pal[0x3FF] = 0x66;
  // An OBJ counts as drawn only if its stamp equals the current frame number. Entry 5 matches;
  // entry 6 is one ahead and must come out as not drawn.
  s.ppu->cap_obj_frame[5] = s.ppu->frame;
  s.ppu->cap_obj_frame[6] = s.ppu->frame + 1;
  s.ppu->cap_obj_x[5] = -7;
  s.run_frame();
  EXPECT_EQ(p.out_copies_valid, 1);
  EXPECT_EQ(p.out_oam[17], 0x99);
  EXPECT_EQ(p.out_obj_vram[5], 0x77);
  EXPECT_EQ(p.out_palette[0x3FF], 0x66);
  EXPECT_EQ(p.out_bldcnt, 0x1234);
  EXPECT_EQ(p.out_bldalpha, 0x0A0B);
  EXPECT_EQ(p.out_bldy, 7);
  EXPECT_EQ(p.out_obj_drawn[5], 1);
  EXPECT_EQ(p.out_obj_drawn[6], 0);
  EXPECT_EQ(p.out_obj_x[5], -7);
}

// Rows of the live frame that the driver wrote: the buffer starts filled
// with a marker no drawing produces.
bool row_written(const Scene& s, uint32_t row) {
  // Takes the width from frame_width() because the row stride grows with margins and overscan; a
  // fixed 240 would look at the wrong bytes. Five-bit colours widen by repeating their top bits,
  // so 21 gives 0xAD and no value gives 0xAB.
  const uint32_t w = s.ppu->frame_width() * 3;
  const uint8_t* p = s.ppu->frame_rgb + static_cast<size_t>(row) * w;
  for (uint32_t i = 0; i < w; ++i)
    if (p[i] != 0xAB) return true;
  return false;
}
void mark_frame(Scene& s) { std::memset(s.ppu->frame_rgb, 0xAB, sizeof(s.ppu->frame_rgb)); }

TEST(PpuMarginRows, TopAndBottomMarginLines) {
  Scene s;
  position_bitmap(s);
  // Margins are given as left, right, top, bottom.
  s.ppu->set_margins(0, 0, 20, 20);
  mark_frame(s);
  render_line(s, 0);
  for (uint32_t r = 0; r < 200; ++r) EXPECT_EQ(row_written(s, r), r <= 20) << r;
  EXPECT_EQ(s.live(5, 20), rgb(texel(5, 0)));
  for (uint32_t l = 1; l < 159; ++l) render_line(s, l);
  for (uint32_t r = 0; r < 200; ++r) EXPECT_EQ(row_written(s, r), r <= 178) << r;
  render_line(s, 159);
  for (uint32_t r = 0; r < 200; ++r) EXPECT_TRUE(row_written(s, r)) << r;
  EXPECT_EQ(s.live(9, 179), rgb(texel(9, 159)));
  s.ppu->compose_frame();
  EXPECT_EQ(s.px(9, 100), rgb(texel(9, 80)));
  EXPECT_EQ(s.ppu->out_valid, 1);
}

TEST(PpuMarginRows, MarginChangeRedrawsRowsAbove) {
  Scene s;
  position_bitmap(s);
  s.ppu->set_margins(0, 0, 10, 0);
  for (uint32_t l = 0; l <= 80; ++l) render_line(s, l);
  s.ppu->set_margins(0, 0, 12, 0);
  // The change is only noted here; the next rendered line acts on it and clears the flag.
  ASSERT_EQ(s.ppu->margins_changed, 1);
  mark_frame(s);
  render_line(s, 81);
  EXPECT_EQ(s.ppu->margins_changed, 0);
  for (uint32_t r = 0; r < 172; ++r) EXPECT_EQ(row_written(s, r), r <= 93) << r;
  for (uint32_t l = 0; l <= 81; ++l) ASSERT_EQ(s.live(3, 12 + l), rgb(texel(3, static_cast<int>(l)))) << l;
}

TEST(PpuMarginRows, MarginChangeToNoMarginsRedrawsToo) {
  Scene s;
  position_bitmap(s);
  s.ppu->set_margins(6, 6, 0, 0);
  for (uint32_t l = 0; l <= 80; ++l) render_line(s, l);
  // Narrowing the frame from 252 to 240 columns changes the row stride, so the old rows would read
  // back skewed even though there is no margin left to draw.
  s.ppu->set_margins(0, 0, 0, 0);
  mark_frame(s);
  render_line(s, 81);
  for (uint32_t r = 0; r < 160; ++r) EXPECT_EQ(row_written(s, r), r <= 81) << r;
  EXPECT_EQ(s.live(0, 40), rgb(texel(0, 40)));
}

TEST(PpuCompose, BlackPictureBlacksOutMargins) {
  for (int lit = 0; lit < 2; ++lit) {
    SCOPED_TRACE(lit);
    Scene s;
    s.bg_colour(0, kBackdrop);
    if (lit) s.vram16(2 * (70 * 240 + 100), bgr(1, 0, 0));
    s.reg16(gba::kBg2pa, 0x100);
    s.reg16(gba::kBg2pd, 0x100);
    s.reg16(gba::kDispcnt, 0x0403);  // mode 3, all black but maybe one pixel
    s.ppu->set_margins(16, 16, 8, 8);
    s.run_frame();
    // The margins hold the backdrop unless the picture is wholly black.
    EXPECT_EQ(s.px(2, 2), lit ? rgb(kBackdrop) : kBlack);
    // The far corner of a 272 x 176 view: 240 + 16 + 16 columns and 160 + 8 + 8 rows.
    EXPECT_EQ(s.px(271, 175), lit ? rgb(kBackdrop) : kBlack);
    EXPECT_EQ(s.px(16 + 100, 8 + 70), lit ? rgb(bgr(1, 0, 0)) : kBlack);
  }
}

// 48 columns of overscan each side, trim 10: 38 columns blanked per side
// (black, tag 255), 10 drawn.
TEST(PpuOverscan, TrimBlanksTheRest) {
  HookGuard guard;
  Scene s;
  position_bitmap(s);
  s.ppu->set_margins(8, 8, 0, 0);
  g_ppu_scene_layers = 1;
  g_ppu_capture_tags = 1;
  g_ppu_overscan[0] = g_ppu_overscan[1] = 48;
  std::vector<uint8_t> trim(376, 10);
  // A trim larger than the 48 columns available leaves nothing to blank.
  trim[5] = 255;  // row 5 keeps its whole overscan
  g_ppu_line_trim = trim.data();
  // A second marker, so that a tag nobody wrote can be told from a real one and from the 255 of
  // blanked columns.
  std::memset(s.ppu->tag_map, 0xEE, sizeof(s.ppu->tag_map));
  s.run_frame();
  const gba::Ppu& p = *s.ppu;
  // 48 + 8 + 240 + 8 + 48 = 352 columns: overscan, margin, picture, margin, overscan.
  ASSERT_EQ(p.frame_width(), 352u);
  ASSERT_EQ(p.line_trim_valid, 1);
  for (uint32_t row : {0u, 77u, 159u}) {
    for (uint32_t x = 0; x < 352; ++x) {
      // 48 - 10 = 38 columns go blank on the left, and on the right those from 352 - 38 = 314.
      const bool blank = x < 38 || x >= 314;
      const uint8_t tag = p.tag_map[row * 352 + x];
      if (blank) {
        ASSERT_EQ(s.live(x, row), (Rgb{0, 0, 0})) << x;
        ASSERT_EQ(tag, 255) << x;
      } else {
        ASSERT_NE(tag, 255) << x;
        ASSERT_NE(tag, 0xEE) << x;
      }
    }
    // Picture column 0 lies behind the overscan and the margin, at 48 + 8 = 56, and column 239 at
    // 295.
    EXPECT_EQ(s.live(56, row), rgb(texel(0, static_cast<int>(row))));
    EXPECT_EQ(s.live(295, row), rgb(texel(239, static_cast<int>(row))));
  }
  for (uint32_t x = 0; x < 352; ++x) ASSERT_NE(p.tag_map[5 * 352 + x], 255) << x;
  // The composed view is the 256 columns from column 48: nothing blank.
  EXPECT_EQ(p.out_has_overscan, 1);
  EXPECT_EQ(p.out_overscan[0], 48u);
  EXPECT_EQ(s.px(8, 30), rgb(texel(0, 30)));
  // The full tag map keeps the overscan and its 352-column stride, so its column 0 is a blanked
  // one.
  EXPECT_EQ(p.out_tag_map_full[30 * 352 + 0], 255);
  EXPECT_EQ(p.out_capture_valid, 1);
  EXPECT_EQ(p.out_scene_complete, 1);
}

TEST(PpuOverscan, OnlyWithMarginsAndSceneLayers) {
  HookGuard guard;
  Scene s;
  g_ppu_overscan[0] = 200;  // limited to 48
  g_ppu_overscan[3] = -1;   // unsigned: also 48
  s.ppu->update_overscan();
  EXPECT_EQ(s.ppu->overscan[0], 0u);
  g_ppu_scene_layers = 4;
  s.ppu->update_overscan();
  EXPECT_EQ(s.ppu->overscan[0], 0u);  // no margins
  // A single margin column on one side is enough to switch on the overscan of every side.
  s.ppu->set_margins(1, 0, 0, 0);
  s.ppu->update_overscan();
  EXPECT_EQ(s.ppu->overscan[0], 48u);
  EXPECT_EQ(s.ppu->overscan[3], 48u);
  EXPECT_EQ(s.ppu->line_trim_valid, 0);  // no trim table
}

TEST(PpuWholeFrame, RenderFrameDrawsCurrentRegisters) {
  Scene s;
  position_bitmap(s);
  s.reg16(gba::kBg2pb, 0x100);
  std::vector<uint8_t> out(240 * 160 * 3);
  s.ppu->render_frame(out.data(), s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  for (int y = 0; y < 160; y += 13)
    for (int x = 0; x < 240; x += 7) {
      const int tx = x + y;
      const Rgb want = tx < 240 ? rgb(texel(tx, y)) : rgb(kBackdrop);
      const uint8_t* p = &out[(y * 240 + x) * 3];
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), want) << x << "," << y;
    }
  // Drawing into the caller's buffer leaves the composed picture alone.
  EXPECT_EQ(s.ppu->compose_count, 0u);
}

TEST(PpuWholeFrame, RenderFrameWithMargins) {
  Scene s;
  position_bitmap(s);
  s.ppu->set_margins(10, 20, 4, 6);
  // The buffer must hold the whole view: 10 + 240 + 20 columns by 4 + 160 + 6 rows, three bytes
  // per pixel.
  std::vector<uint8_t> out(270 * 170 * 3, 0xAB);
  s.ppu->render_frame(out.data(), s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  auto at = [&](int x, int y) {
    const uint8_t* p = &out[(y * 270 + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(10, 4), rgb(texel(0, 0)));
  EXPECT_EQ(at(249, 163), rgb(texel(239, 159)));
  // Not one marker byte may survive, so the margins are drawn as well as the picture.
  for (uint8_t b : out) ASSERT_NE(b, 0xAB);
}

TEST(PpuWholeFrame, RenderFullFrameComposes) {
  HookGuard guard;
  Scene s;
  position_bitmap(s);
  // A pending skip must not suppress this call: it still composes, and it clears the flag.
  s.ppu->skip_frame = 1;
  s.ppu->render_full_frame(s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  EXPECT_EQ(s.ppu->compose_count, 1u);
  EXPECT_EQ(s.ppu->skip_frame, 0);
  EXPECT_EQ(s.ppu->out_line_recs_complete, 1);
  EXPECT_EQ(s.px(17, 99), rgb(texel(17, 99)));
}

TEST(PpuWholeFrame, RestoreFrame) {
  Scene s;
  s.ppu->set_margins(10, 10, 5, 5);
  std::vector<uint8_t> pic(260 * 170 * 3);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 7);
  s.ppu->restore_frame(pic.data());
  EXPECT_EQ(s.ppu->out_valid, 1);
  EXPECT_EQ(std::memcmp(s.ppu->out_rgb, pic.data(), pic.size()), 0);
  // Without overscan the live frame and the composed view share one layout, so a single comparison
  // covers the whole buffer.
  EXPECT_EQ(std::memcmp(s.ppu->frame_rgb, pic.data(), pic.size()), 0);
}

TEST(PpuWholeFrame, RestoreFrameWithOverscan) {
  Scene s;
  s.ppu->set_margins(10, 10, 5, 5);
  s.ppu->overscan[0] = 4;
  s.ppu->overscan[2] = 3;
  std::vector<uint8_t> pic(260 * 170 * 3);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 7 + 1);
  s.ppu->restore_frame(pic.data());
  const uint32_t fw = s.ppu->frame_width();
  ASSERT_EQ(fw, 264u);
  // The live frame has 4 extra columns on the left and 3 extra rows on top, so picture row r
  // starts at column 4 of row r + 3. Rows are compared one by one because the two strides differ,
  // 264 against 260.
  for (int r = 0; r < 170; r += 13)
    EXPECT_EQ(std::memcmp(s.ppu->frame_rgb + ((r + 3) * fw + 4) * 3, &pic[r * 260 * 3], 260 * 3), 0) << r;
}

// Says yes for even OBJs only. OBJs 2 and 4 are therefore accepted here, and their zero flags must
// come from the driver's own check for affine and disabled entries.
int32_t repeat_even(int32_t obj, uint16_t, uint16_t, uint16_t) { return obj % 2 == 0 ? 0x1FF : 0; }

TEST(PpuLineDriver, ObjRepeatDecisionsAtLineZero) {
  HookGuard guard;
  Scene s;
  s.obj(0, 0, 0, 0);          // regular, enabled
  s.obj(1, 0, 0, 0);
  s.obj(2, 0x100, 0, 0);      // affine
  s.obj(4, 0x200, 0, 0);      // disabled
  s.obj(6, 0, 0, 0);
  s.ppu->set_margins(4, 4, 0, 0);
  s.reg16(gba::kDispcnt, 0x1000);
  g_ppu_obj_repeat = repeat_even;
  render_line(s, 0);
  EXPECT_EQ(g_ppu_obj_repeat_any, 1);
  EXPECT_EQ(g_ppu_obj_repeat_flags[0], 0xFF);
  EXPECT_EQ(g_ppu_obj_repeat_flags[1], 0);
  EXPECT_EQ(g_ppu_obj_repeat_flags[2], 0);
  EXPECT_EQ(g_ppu_obj_repeat_flags[4], 0);
  EXPECT_EQ(g_ppu_obj_repeat_flags[6], 0xFF);
  g_ppu_obj_repeat = nullptr;
  render_line(s, 0);
  EXPECT_EQ(g_ppu_obj_repeat_any, 0);
}

TEST(PpuLineDriver, CapturePointersOnlyDuringALine) {
  HookGuard guard;
  Scene s;
  g_ppu_capture_tags = 1;
  g_ppu_capture_lines = 1;
  g_ppu_scene_layers = 1;
  g_ppu_capture_sprites = 1;
  render_line(s, 0);
  // The pointers lead into the PPU's own buffers, so they are cleared once the line is done and
  // cannot outlive the object.
  EXPECT_EQ(g_ppu_cap_tag_map, nullptr);
  EXPECT_EQ(g_ppu_cap_layer_rgb, nullptr);
  EXPECT_EQ(g_ppu_cap_sprite_rgb, nullptr);
  EXPECT_EQ(g_ppu_cap_obj_x, nullptr);
  EXPECT_EQ(g_ppu_view_box_on, 0);
  EXPECT_EQ(g_ppu_cap_frame, s.ppu->frame);
  // Tags were written for the line.
  EXPECT_EQ(s.ppu->tag_map[10], 0x55);
}

}  // namespace

// A forced-blank frame leaves rows that already hold the fill alone, and its
// composition then skips the copy. After two such frames, each writer of
// the frame buffers below must still reach the composed picture, and the
// forced-blank frame after it must be white again everywhere.
TEST(PpuCompose, EveryFrameWriterReachesThePictureAfterUnchangedFrames) {
  const Rgb kWhite = {255, 255, 255};
  const Rgb kShown = rgb(kBackdrop);
  struct Writer {
    const char* name;
    // Writes the backdrop picture (all of it, or one row) into the frame
    // buffers and composes when the writer itself does not.
    void (*write)(Scene& s);
    int row;  // the one row written, or -1 for the whole picture
  };
  static const Writer kWriters[] = {
      {"line renderer, whole frame",
       [](Scene& s) {
         // With no layer enabled and forced blank off, every pixel is the backdrop.
         s.reg16(gba::kDispcnt, 0);
         s.run_frame();
       },
       -1},
      {"line renderer, one line",
       [](Scene& s) {
         for (uint32_t l = 0; l < 160; ++l) {
           s.reg16(gba::kDispcnt, l == 80 ? 0 : gba::kDispcntForcedBlank);
           render_line(s, l);
         }
         s.ppu->compose_frame();
       },
       80},
      {"whole-frame renderer",
       [](Scene& s) {
         // Writes straight into the live buffer, bypassing the line driver, with DISPCNT passed as
         // 0 while the register still holds forced blank.
         s.ppu->render_frame(s.ppu->frame_rgb, 0, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
         s.ppu->compose_frame();
       },
       -1},
      {"full frame with composition",
       [](Scene& s) { s.ppu->render_full_frame(0, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data()); },
       -1},
      {"restore after an excursion",
       [](Scene& s) {
         std::vector<uint8_t> picture(240 * 160 * 3);
         for (size_t i = 0; i < picture.size(); i += 3) std::memcpy(&picture[i], rgb(kBackdrop).data(), 3);
         s.ppu->restore_frame(picture.data());
       },
       -1},
      {"state load",
       [](Scene& s) {
         Scene other;
         other.bg_colour(0, kBackdrop);
         other.run_frame();
         std::vector<uint8_t> bytes;
         other.ppu->save_state(bytes);
         ByteReader in(bytes.data(), bytes.data() + bytes.size());
         // No composition follows: loading the state must by itself bring the saved picture into
         // view.
         s.ppu->load_state(in);
       },
       -1},
  };
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Scene s;
    s.bg_colour(0, kBackdrop);
    s.reg16(gba::kDispcnt, gba::kDispcntForcedBlank);
    s.run_frame();
    // The first blank frame writes the fill and the second finds it unchanged, which sets up the
    // skipped copy.
    s.run_frame();
    ASSERT_EQ(s.px(17, 80), kWhite);
    w.write(s);
    for (uint32_t y = 0; y < 160; ++y) {
      const Rgb want = w.row < 0 || static_cast<int>(y) == w.row ? kShown : kWhite;
      ASSERT_EQ(s.px(0, y), want) << y;
      ASSERT_EQ(s.px(239, y), want) << y;
    }
    // Some writers leave DISPCNT at 0, so forced blank is set again before the closing frame.
    s.reg16(gba::kDispcnt, gba::kDispcntForcedBlank);
    s.run_frame();
    for (uint32_t y = 0; y < 160; ++y) ASSERT_EQ(s.px(120, y), kWhite) << y;
  }
}

// The margins change the frame's layout: a forced-blank frame drawn with
// margins and then without them is white in both views.
TEST(PpuCompose, UnchangedFramesAcrossAMarginChange) {
  const Rgb kWhite = {255, 255, 255};
  Scene s;
  s.reg16(gba::kDispcnt, gba::kDispcntForcedBlank);
  s.run_frame();
  s.run_frame();
  s.ppu->set_margins(8, 8, 4, 4);
  s.run_frame();
  // Column 3 lies in the left margin, so the fill must reach beyond the 240-column picture.
  for (uint32_t y = 0; y < s.ppu->view_height(); y += 7) ASSERT_EQ(s.px(3, y), kWhite) << y;
  s.reg16(gba::kDispcnt, 0);
  s.bg_colour(0, kBackdrop);
  // Puts backdrop into the frame in the wide layout, so any row wrongly taken as still white after
  // the next margin change would show up.
  s.run_frame();
  s.ppu->set_margins(0, 0, 0, 0);
  s.reg16(gba::kDispcnt, gba::kDispcntForcedBlank);
  s.run_frame();
  for (uint32_t y = 0; y < 160; ++y) ASSERT_EQ(s.px(0, y), kWhite) << y;
}
