// The widened line renderer: against the 240-pixel renderer on random
// scenes, then the widening itself (BG maps and OBJs continued into the
// margins, stretched and fitted windows, forced-black and blanked margins,
// OBJ hooks and repeat copies, the scene captures and the row table), each
// checked against pixels the test works out from the scene it built.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "console/ppu_wide.h"
#include "support/ppu_hook_reset.h"
#include "support/ppu_random_scene.h"
#include "support/ppu_scene.h"
#include "support/ppu_wide_row.h"

namespace {

using ppu_test::bgr;
using ppu_test::draw_wide;
using ppu_test::HookReset;
using ppu_test::kWideBackdrop;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;
using ppu_test::solid_bg;
using ppu_test::solid_colour;
using ppu_test::solid_tiles;
using ppu_test::WideRow;

const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {255, 255, 255};

// ------------------------------------------------------------ differential

// With every hook off the picture columns of lines 0..159 carry exactly the
// bytes and tags of the console's own renderer, at the console's width and
// inside a 480-wide row.
TEST(PpuWideDifferential, PictureColumnsMatchTheConsoleRenderer) {
  HookReset reset;
  ppu_test::RandomScene random(20240611);
  Scene s;
  std::vector<uint8_t> want(720), want_tags(240), got(480 * 3), got_tags(480);
  int lines = 0;
  uint32_t fronts_seen = 0;  // layers seen in front, as bits
  for (int scene = 0; scene < 200; ++scene) {
    random.fill(s, static_cast<uint32_t>(scene % 6));
    for (int k = 0; k < 60; ++k, ++lines) {
      const uint32_t line = random.below(160);
      std::fill(want.begin(), want.end(), 0xCD);
      std::fill(want_tags.begin(), want_tags.end(), 0xCD);
      gba::render_row_240(want.data(), want_tags.data(), line, s.dispcnt(), s.regs.data(), s.vram.data(),
                          s.oam.data(), s.pal.data());
      for (uint8_t t : want_tags) fronts_seen |= 1u << (t & 15);
      for (const auto& [width, origin] : {std::pair<uint32_t, uint32_t>{240, 0}, {480, 120}}) {
        std::fill(got.begin(), got.end(), 0xCD);
        std::fill(got_tags.begin(), got_tags.end(), 0xCD);
        g_ppu_cap_tag_map = got_tags.data();
        gba::render_line_wide(got.data(), 0, static_cast<int32_t>(line), s.dispcnt(), s.regs.data(),
                              s.vram.data(), s.oam.data(), s.pal.data(), width, origin);
        g_ppu_cap_tag_map = nullptr;
        for (uint32_t x = 0; x < 240; ++x) {
          const uint8_t* g = &got[(origin + x) * 3];
          const uint8_t* w = &want[x * 3];
          if (g[0] != w[0] || g[1] != w[1] || g[2] != w[2] || got_tags[origin + x] != want_tags[x]) {
            FAIL() << "scene " << scene << " (mode " << scene % 6 << ") line " << line << " column " << x
                   << " width " << width << ": got " << int(g[0]) << "," << int(g[1]) << "," << int(g[2])
                   << " tag " << std::hex << int(got_tags[origin + x]) << ", want " << std::dec << int(w[0])
                   << "," << int(w[1]) << "," << int(w[2]) << " tag " << std::hex << int(want_tags[x]);
          }
        }
      }
    }
  }
  EXPECT_GE(lines, 10000);
  // The scenes are varied enough to put every BG, OBJs and the backdrop in front.
  EXPECT_EQ(fronts_seen & 0x3F, 0x3Fu);
}

// Every hook answering anything at all, on random scenes of every mode and
// random rows: the renderer stays inside its buffers (checked under the
// address sanitizer) and writes every output pixel and a valid tag.
std::mt19937 wild(99);
int32_t wild_int() { return static_cast<int32_t>(wild()); }
int32_t wild_answer() { return static_cast<int32_t>(wild() % 3) - 1; }
int32_t w_line_scroll(uint32_t, int32_t, int32_t, int32_t* gx) {
  const int32_t r = wild_answer();
  if (r > 0) *gx = wild() & 1 ? wild_int() : *gx + static_cast<int32_t>(wild() % 512) - 256;
  return r;
}
int32_t w_row_extend(uint32_t, int32_t, int32_t, uint32_t count, int8_t* status, int32_t* gx) {
  if (wild() & 1) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    status[i] = static_cast<int8_t>(wild());
    gx[i] = wild_int();
  }
  return 1;
}
int32_t w_row_source(uint32_t, int32_t, int32_t, int32_t* line) {
  const int32_t r = wild_answer();
  if (r > 0) *line = wild_int();
  return r;
}
int32_t w_margin(uint32_t, int32_t, int32_t, uint16_t* entry) {
  *entry = static_cast<uint16_t>(wild());
  return static_cast<int32_t>(wild() % 4);
}
int32_t w_fine(uint32_t) { return static_cast<int32_t>(wild() % 9) - 1; }
int32_t w_entry_at(uint32_t, int32_t, int32_t, uint16_t, uint16_t* out) {
  *out = static_cast<uint16_t>(wild());
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_entry(uint32_t, int32_t, int32_t, uint16_t* out) {
  *out = static_cast<uint16_t>(wild());
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_world(uint32_t, int32_t, int32_t, uint16_t, uint16_t* out) {
  *out = static_cast<uint16_t>(wild());
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_ring(uint32_t, uint32_t, uint32_t, uint16_t, uint16_t* out) {
  *out = static_cast<uint16_t>(wild());
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_circle(int32_t, int32_t, int32_t* x0, int32_t* x1) {
  *x0 = wild_int() % 1000;
  *x1 = wild() & 1 ? wild_int() : *x0 + 300;
  return static_cast<int32_t>(wild() % 3);
}
int32_t w_obj_xy(int32_t, uint16_t, uint16_t, uint16_t, int32_t* v) {
  *v = wild() & 1 ? wild_int() : static_cast<int32_t>(wild() % 800) - 300;
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_unwrap(int32_t, int32_t* x) {
  *x = wild_int();
  return static_cast<int32_t>(wild() & 1);
}
int32_t w_filter(uint32_t, int32_t, uint8_t, uint8_t) { return wild_int(); }

TEST(PpuWideBounds, WildHookAnswersStayInsideTheRow) {
  HookReset reset;
  ppu_test::RandomScene random(777);
  Scene s;
  g_ppu_line_scroll = w_line_scroll;
  g_ppu_bg_row_extend = w_row_extend;
  g_ppu_bg_row_source = w_row_source;
  g_ppu_margin_pixel_entry = w_margin;
  g_ppu_fine_scroll = w_fine;
  g_ppu_margin_map_entry_at = w_entry_at;
  g_ppu_margin_map_entry = w_entry;
  g_ppu_highlight_world = w_world;
  g_ppu_highlight_ring = w_ring;
  g_ppu_circle_window = w_circle;
  g_ppu_obj_x_shift = w_obj_xy;
  g_ppu_obj_y_remap = w_obj_xy;
  g_ppu_obj_x_unwrap = w_unwrap;
  g_ppu_affine_filter = w_filter;
  g_ppu_affine_filter_on = 1;
  g_ppu_margin_flags = 15;
  g_ppu_margin_layers = 15;
  g_ppu_highlight_layers = 15;
  g_ppu_circle_window_on = 1;
  g_ppu_capture_aux = 1;
  int16_t xs[128], ys[128];
  uint64_t frames[128];
  g_ppu_cap_obj_x = xs;
  g_ppu_cap_obj_y = ys;
  g_ppu_cap_obj_frame = frames;
  for (int scene = 0; scene < 120; ++scene) {
    random.fill(s, static_cast<uint32_t>(scene % 8));
    g_ppu_obj_y_slack = wild_int() % 400;
    g_ppu_highlight_alpha = wild_int();
    g_ppu_highlight_palette = wild_int();
    g_ppu_margins_live = static_cast<int32_t>(wild() & 1);
    g_ppu_obj_clip = static_cast<int32_t>(wild() & 1);
    g_ppu_scene_layers = static_cast<int32_t>(wild() & 31);
    g_ppu_view_top = static_cast<int32_t>(wild() % 61);
    g_ppu_view_bottom = static_cast<int32_t>(wild() % 61);
    g_ppu_obj_repeat_any = static_cast<int32_t>(wild() & 1);
    for (auto& f : g_ppu_obj_repeat_flags) f = static_cast<uint8_t>(wild());
    g_ppu_view_box_on = static_cast<int32_t>(wild() & 1);
    g_ppu_view_box = {wild_int() % 700 - 50, wild_int() % 700, wild_int() % 400 - 100, wild_int() % 400};
    for (int k = 0; k < 8; ++k) {
      const uint32_t width = 1 + wild() % 576;
      const uint32_t origin = wild() % (width + 200);
      const int32_t line = static_cast<int32_t>(wild() % 500) - 200;
      const WideRow r = draw_wide(s, line, width, origin, {true, true, true});
      if (s.dispcnt() & 0x80) continue;
      for (uint32_t x = 0; x < width; ++x) {
        ASSERT_FALSE(r.rgb[3 * x] == ppu_test::kUnwritten && r.rgb[3 * x + 1] == ppu_test::kUnwritten &&
                     r.rgb[3 * x + 2] == ppu_test::kUnwritten)
            << scene << " " << x;
        ASSERT_LE(r.tags[x] & 15, 5) << scene << " " << x;
        ASSERT_LE(r.tags[x] >> 4, 5) << scene << " " << x;
      }
    }
  }
}

// ---------------------------------------------------------------- BG maps

// 32 solid tiles across the map: tile column t shows tile t + 1.
uint32_t by_column(uint32_t tc, uint32_t) { return tc + 1; }
uint32_t by_row(uint32_t, uint32_t tr) { return 100 + tr; }

TEST(PpuWideBg, MarginsShowTheMapWrappedAround) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  solid_bg(s, 0, 16, 0, by_column);
  s.reg16(gba::kDispcnt, 0x0100);
  const WideRow r = draw_wide(s, 40);
  // Left margin: map columns 136..255; right margin 240..255, then 0..103.
  for (int32_t gx = -120; gx < 360; ++gx) {
    const int32_t mx = gx < 0 ? gx + 256 : gx % 256;
    ASSERT_EQ(r.px(gx), rgb(solid_colour(static_cast<uint32_t>(mx) / 8 + 1))) << gx;
    ASSERT_EQ(r.tag(gx), 0x50) << gx;
  }
  EXPECT_EQ(r.px(-120), rgb(solid_colour(136 / 8 + 1)));
  EXPECT_EQ(r.px(359), rgb(solid_colour(103 / 8 + 1)));
}

TEST(PpuWideBg, MarginLinesShowMapRowsAboveAndBelowWrapped) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  solid_bg(s, 1, 16, 0, by_row);
  s.reg16(gba::kBg1vofs, 3);  // BG1VOFS
  s.reg16(gba::kDispcnt, 0x0200);
  for (int32_t line : {-20, -4, -3, 0, 159, 160, 179, 252, 253}) {
    const WideRow r = draw_wide(s, line);
    const int32_t my = ((3 + line) % 256 + 256) % 256;
    for (int32_t gx : {-120, 0, 239, 359}) ASSERT_EQ(r.px(gx), rgb(solid_colour(100 + my / 8))) << line;
  }
}

// Affine BG2 in mode 1 continues its steps into the margins: wrapped it
// repeats, without wrap the margins show what lies behind.
TEST(PpuWideBg, AffineBgContinuesIntoTheMargins) {
  HookReset reset;
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    Scene s;
    solid_tiles(s);
    // 128 x 128 map at screen block 16: tile (tx, ty) = 1 + tx.
    for (uint32_t ty = 0; ty < 16; ++ty)
      for (uint32_t tx = 0; tx < 16; ++tx) s.vram[16 * 0x800 + ty * 16 + tx] = static_cast<uint8_t>(1 + tx);
    s.reg16(gba::kBg2cnt, static_cast<uint16_t>((16 << 8) | (wrap ? 0x2000 : 0)));
    s.reg16(gba::kBg2pa, 0x100);
    s.reg16(gba::kBg2pd, 0x100);
    s.reg32(gba::kBg2x, 5 << 8);  // starts 5 texels right
    s.reg16(gba::kDispcnt, 0x0401);
    const WideRow r = draw_wide(s, 10);
    for (int32_t gx = -120; gx < 360; ++gx) {
      const int32_t tx = 5 + gx;
      Rgb want = rgb(kWideBackdrop);
      if (wrap || (tx >= 0 && tx < 128)) want = rgb(solid_colour(1 + ((tx % 128 + 128) % 128) / 8));
      ASSERT_EQ(r.px(gx), want) << gx;
    }
  }
}

int32_t filter_calls = 0;
int32_t filter_on(uint32_t layer, int32_t, uint8_t, uint8_t) {
  ++filter_calls;
  return layer == 2 ? 1 : 0;
}

// The bilinear path, asked once per line: texels half-way between a red
// and a black tile mix to half red; a texel whose neighbours are not all
// opaque stays as it is.
TEST(PpuWideBg, AffineBilinearFilterMixesNeighbours) {
  HookReset reset;
  Scene s;
  s.bg_colour(0, kWideBackdrop);
  s.bg_colour(1, bgr(31, 0, 0));
  s.bg_colour(2, bgr(0, 0, 0));
  s.solid_tile8(0, 1, 1);
  s.solid_tile8(0, 2, 2);
  // 128 x 128, no wrap: tile columns alternate red and black on rows 0..7.
  for (uint32_t ty = 0; ty < 8; ++ty)
    for (uint32_t tx = 0; tx < 16; ++tx) s.vram[16 * 0x800 + ty * 16 + tx] = static_cast<uint8_t>(1 + (tx & 1));
  s.reg16(gba::kBg2cnt, 16 << 8);
  s.reg16(gba::kBg2pa, 0x100);
  s.reg16(gba::kBg2pd, 0x100);
  s.reg32(gba::kBg2x, 0x80);  // half a texel right: every column mixes with its right neighbour
  s.reg16(gba::kDispcnt, 0x0401);
  g_ppu_affine_filter = filter_on;

  const WideRow plain = draw_wide(s, 4);
  EXPECT_EQ(filter_calls, 0);  // not asked while the switch is off
  g_ppu_affine_filter_on = 1;
  const WideRow mixed = draw_wide(s, 4);
  EXPECT_EQ(filter_calls, 1);
  EXPECT_EQ(plain.px(7), rgb(bgr(31, 0, 0)));
  EXPECT_EQ(mixed.px(6), rgb(bgr(31, 0, 0)));  // red with a red right neighbour
  EXPECT_EQ(mixed.px(7), rgb(bgr(16, 0, 0)));  // (32768 x 31 + 0x8000) >> 16
  EXPECT_EQ(mixed.px(8), rgb(bgr(0, 0, 0)));   // black beside black
  // The last column of the map has no right neighbour inside it.
  EXPECT_EQ(mixed.px(127), rgb(bgr(0, 0, 0)));
  // Below the drawn rows the lower neighbours are transparent: unfiltered.
  const WideRow edge = draw_wide(s, 63);
  EXPECT_EQ(edge.px(7), rgb(bgr(31, 0, 0)));
}

// Bitmap BG2 does not wrap: the margins show the backdrop.
TEST(PpuWideBg, BitmapStopsAtItsEdges) {
  HookReset reset;
  Scene s;
  s.bg_colour(0, kWideBackdrop);
  for (int x = 0; x < 240; ++x) s.vram16(2 * (7 * 240 + x), static_cast<uint16_t>(x + 1));
  s.reg16(gba::kBg2pa, 0x100);
  s.reg16(gba::kBg2pd, 0x100);
  s.reg16(gba::kDispcnt, 0x0403);
  const WideRow r = draw_wide(s, 7);
  EXPECT_EQ(r.px(-1), rgb(kWideBackdrop));
  EXPECT_EQ(r.px(0), rgb(1));
  EXPECT_EQ(r.px(239), rgb(240));
  EXPECT_EQ(r.px(240), rgb(kWideBackdrop));
  EXPECT_EQ(draw_wide(s, -1).px(10), rgb(kWideBackdrop));
}

// ---------------------------------------------------------------- windows

// Three solid BGs: BG0 (window-in colour), BG1 (WIN1 / OBJ window), BG2
// (outside), all over the whole map, so the control of each column shows
// as the colour of the one BG it lets through.
struct WindowScene {
  Scene s;
  WindowScene() {
    solid_tiles(s);
    solid_bg(s, 0, 16, 0, [](uint32_t, uint32_t) { return 10u; });
    solid_bg(s, 1, 17, 1, [](uint32_t, uint32_t) { return 11u; });
    solid_bg(s, 2, 18, 2, [](uint32_t, uint32_t) { return 12u; });
    s.reg16(gba::kWinin, 0x0201);  // WININ: WIN0 BG0, WIN1 BG1
    s.reg16(gba::kWinout, 0x0204);  // WINOUT: outside BG2, OBJ window BG1
  }
  static Rgb in() { return rgb(solid_colour(10)); }
  static Rgb win1() { return rgb(solid_colour(11)); }
  static Rgb out() { return rgb(solid_colour(12)); }
};

// What every guest column of a row shows, as the letters I (WIN0), J
// (WIN1 or OBJ window), O (outside), K (black) or ? (other).
std::string controls(const WideRow& r) {
  std::string out;
  for (int32_t gx = -static_cast<int32_t>(r.origin); gx < static_cast<int32_t>(r.width - r.origin); ++gx) {
    const Rgb p = r.px(gx);
    out += p == WindowScene::in() ? 'I' : p == WindowScene::win1() ? 'J' : p == WindowScene::out() ? 'O' : p == kBlack ? 'K' : '?';
  }
  return out;
}
std::string spans(std::initializer_list<std::pair<char, int>> parts) {
  std::string out;
  for (const auto& [c, n] : parts) out.append(static_cast<size_t>(n), c);
  return out;
}

int32_t fit_kind = 0;
int32_t fit_calls = 0;
int32_t circle_fit(int32_t window, int32_t, int32_t* x0, int32_t* x1) {
  ++fit_calls;
  EXPECT_EQ(window, 0);
  EXPECT_EQ(*x0, 0);
  EXPECT_EQ(*x1, 0);
  *x0 = -30;
  *x1 = 270;
  return fit_kind;
}
int32_t margin_vram(uint32_t, int32_t, int32_t, uint16_t*) { return 2; }

TEST(PpuWideWindows, RowControlsOverPictureAndMargins) {
  struct Case {
    const char* name;
    int32_t line;
    uint16_t dispcnt;  // window bits
    uint16_t win0h, win0v;
    int32_t circle_on;
    int32_t fit;  // circle-fit answer, -1 for no callback
    bool margin_hook;
    int32_t live;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no windows", 50, 0, 0, 0, 0, -1, false, 0, spans({{'I', 480}})},
      {"WIN0 100..139 on a picture line", 50, 0x2000, (100 << 8) | 140, 160, 0, -1, false, 0,
       spans({{'O', 220}, {'I', 40}, {'O', 220}})},
      {"WIN0 on a top margin line", -10, 0x2000, 0x00F0, 0x00A0, 0, -1, false, 0, spans({{'O', 480}})},
      {"OBJ window has no effect off the picture lines", -10, 0xA000, 0x00F0, 0x00A0, 0, -1, false, 0,
       spans({{'O', 480}})},
      {"full-width WIN0 without the circle switch", 50, 0x2000, 0x00F0, 0x28A0, 0, -1, false, 0,
       spans({{'O', 120}, {'I', 240}, {'O', 120}})},
      {"circle shape stretches over the margins", 50, 0x2000, 0x00F0, 0x28A0, 1, -1, false, 0,
       spans({{'I', 480}})},
      {"circle shape on the bottom margin", 179, 0x2000, 0x00F0, 0x28A0, 1, -1, false, 0, spans({{'I', 480}})},
      {"circle shape ends below it", 180, 0x2000, 0x00F0, 0x28A0, 1, -1, false, 0, spans({{'O', 480}})},
      {"circle shape starts top-margin lines early", 20, 0x2000, 0x00F0, 0x28A0, 1, -1, false, 0,
       spans({{'I', 480}})},
      {"circle shape before its first line", 19, 0x2000, 0x00F0, 0x28A0, 1, -1, false, 0, spans({{'O', 480}})},
      {"fit 2 covers guest -30..269", 50, 0x2000, 0x00F0, 0x28A0, 1, 2, false, 0,
       spans({{'O', 90}, {'I', 300}, {'O', 90}})},
      {"fit 1 on a picture line: margins only", 50, 0x2000, (100 << 8) | 140, 160, 0, 1, false, 0,
       spans({{'O', 90}, {'I', 30}, {'O', 100}, {'I', 40}, {'O', 100}, {'I', 30}, {'O', 90}})},
      {"fit 1 on a margin line: every column", -5, 0x2000, (100 << 8) | 140, 160, 0, 1, false, 0,
       spans({{'O', 90}, {'I', 300}, {'O', 90}})},
      {"served margins, picture columns disagree: black", 50, 0x2000, (100 << 8) | 140, 160, 0, -1, true, 0,
       spans({{'K', 120}, {'O', 100}, {'I', 40}, {'O', 100}, {'K', 120}})},
      {"served margins, picture columns agree", 50, 0x2000, 0x00F0, 0x00A0, 0, -1, true, 0, spans({{'I', 480}})},
      // Live margins are not black, and every text BG draws there whatever
      // the window says, so BG0 stays in front.
      {"served live margins", 50, 0x2000, (100 << 8) | 140, 160, 0, -1, true, 1,
       spans({{'I', 120}, {'O', 100}, {'I', 40}, {'O', 100}, {'I', 120}})},
  };
  for (const Case& c : cases) {
    HookReset reset;
    WindowScene w;
    w.s.reg16(gba::kDispcnt, static_cast<uint16_t>(0x0740 | c.dispcnt));
    w.s.reg16(gba::kWin0h, c.win0h);
    w.s.reg16(gba::kWin0v, c.win0v);
    // An OBJ-window OBJ over the top-left of the picture and the lines above it.
    for (uint32_t t = 0; t < 64; ++t) w.s.solid_tile4(0x10000, t, 1);
    w.s.obj(0, static_cast<uint16_t>(0x0800 | 0xE0), 3 << 14, 0);  // 64 x 64 at y -32
    g_ppu_view_top = 20;
    g_ppu_view_bottom = 20;
    g_ppu_circle_window_on = c.circle_on;
    fit_kind = c.fit;
    g_ppu_circle_window = c.fit >= 0 ? circle_fit : nullptr;
    g_ppu_margin_pixel_entry = c.margin_hook ? margin_vram : nullptr;
    g_ppu_margins_live = c.live;
    EXPECT_EQ(controls(draw_wide(w.s, c.line)), c.want) << c.name;
  }
}

// The OBJ window applies to the picture columns of the picture lines only.
TEST(PpuWideWindows, ObjWindowOnPictureLines) {
  HookReset reset;
  WindowScene w;
  for (uint32_t t = 0; t < 64; ++t) w.s.solid_tile4(0x10000, t, 1);
  w.s.obj(0, static_cast<uint16_t>(0x0800 | 0xE0), static_cast<uint16_t>((3 << 14) | 0x1F0), 0);  // x -16, y -32
  w.s.reg16(gba::kDispcnt, 0x8740);
  EXPECT_EQ(controls(draw_wide(w.s, 10)), spans({{'O', 120}, {'J', 48}, {'O', 312}}));
  EXPECT_EQ(controls(draw_wide(w.s, 40)), spans({{'O', 480}}));
}

// The circle-fit callback is asked once per line, only with WIN0 on.
TEST(PpuWideWindows, CircleFitAskedOncePerLineWithWin0) {
  HookReset reset;
  WindowScene w;
  g_ppu_circle_window = circle_fit;
  fit_kind = 0;
  fit_calls = 0;
  w.s.reg16(gba::kDispcnt, 0x4700);
  draw_wide(w.s, 3);
  EXPECT_EQ(fit_calls, 0);
  w.s.reg16(gba::kDispcnt, 0x2700);
  draw_wide(w.s, 3);
  EXPECT_EQ(fit_calls, 1);
}

// ------------------------------------------------------ margin blanking

TEST(PpuWideBlanking, PillarboxAndSideBlanking) {
  struct Case {
    const char* name;
    uint16_t dispcnt;
    int32_t pillarbox, left, right;
    bool black_left, black_right;
  };
  const Case cases[] = {
      {"none", 0x1100, 0, 0, 0, false, false},
      {"pillarbox", 0x1100, 1, 0, 0, true, true},
      {"left only", 0x1100, 0, 1, 0, true, false},
      {"right only", 0x1100, 0, 0, 1, false, true},
      {"no BG enabled: pillarbox has no effect", 0x1000, 1, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    HookReset reset;
    Scene s;
    solid_tiles(s);
    solid_bg(s, 0, 16, 0, [](uint32_t tc, uint32_t) { return tc < 16 ? 20u : 0u; });
    s.reg16(gba::kDispcnt, c.dispcnt);
    g_ppu_pillarbox = c.pillarbox;
    g_ppu_blank_left = c.left;
    g_ppu_blank_right = c.right;
    const WideRow r = draw_wide(s, 30, 480, 120, {true, false, false});
    const Rgb bg0 = (c.dispcnt & 0x100) ? rgb(solid_colour(20)) : rgb(kWideBackdrop);
    // Left margin: map columns 136..255 (tile columns 17..31): backdrop;
    // right margin starts on map columns 240..255 then 0..103 (BG0).
    EXPECT_EQ(r.px(-1), c.black_left ? kBlack : rgb(kWideBackdrop)) << c.name;
    EXPECT_EQ(r.at(r.layer, -1), r.px(-1)) << c.name;
    EXPECT_EQ(r.px(300), c.black_right ? kBlack : bg0) << c.name;
    EXPECT_EQ(r.px(0), bg0) << c.name;
    EXPECT_EQ(r.px(239), rgb(kWideBackdrop)) << c.name;
    // Tags are written for blanked columns too.
    EXPECT_EQ(r.tag(300), (c.dispcnt & 0x100) ? 0x50 : 0x55) << c.name;
  }
}

// ------------------------------------------------------------------ OBJs

// A 16-colour OBJ with every texel colour 1 of OBJ palette bank `bank`.
// (tiles 0..63 solid, for one-dimensional mapping).
void solid_obj(Scene& s, int n, uint16_t a0, uint16_t a1, uint32_t bank, uint16_t colour) {
  for (uint32_t t = 0; t < 64; ++t) s.solid_tile4(0x10000, t, 1);
  s.obj_colour(bank * 16 + 1, colour);
  s.obj(n, a0, a1, static_cast<uint16_t>(bank << 12));
}
constexpr uint16_t kObjColour = bgr(30, 2, 28);

bool obj_at(const WideRow& r, int32_t gx) { return r.px(gx) == rgb(kObjColour); }

TEST(PpuWideObj, TallObjRunsIntoTheBottomMargin) {
  HookReset reset;
  Scene s;
  s.bg_colour(0, kWideBackdrop);
  solid_obj(s, 5, static_cast<uint16_t>(150 | (2 << 14)), static_cast<uint16_t>(20 | (2 << 14)), 3, kObjColour);  // 16 x 32
  s.reg16(gba::kDispcnt, 0x1040);
  for (int32_t line : {149, 150, 160, 181, 182}) {
    const WideRow r = draw_wide(s, line);
    const bool want = line >= 150 && line <= 181;
    EXPECT_EQ(obj_at(r, 20), want) << line;
    EXPECT_EQ(obj_at(r, 35), want) << line;
    EXPECT_FALSE(obj_at(r, 36)) << line;
    if (want) {
      EXPECT_EQ(r.tag(20), 0x54) << line;
    }
  }
}

TEST(PpuWideObj, XRulesAndClip) {
  struct Case {
    const char* name;
    uint16_t x9;
    int32_t clip;
    int32_t first, last;  // guest columns drawn
  };
  const Case cases[] = {
      {"x 230 runs into the right margin", 230, 0, 230, 245},
      {"x 230 clipped to the picture", 230, 1, 230, 239},
      {"x 500 starts 12 left of the picture", 500, 0, -12, 3},
      {"x 500 clipped", 500, 1, 0, 3},
  };
  for (const Case& c : cases) {
    HookReset reset;
    Scene s;
    s.bg_colour(0, kWideBackdrop);
    solid_obj(s, 0, 40 | (0 << 14), static_cast<uint16_t>(c.x9 | (1 << 14)), 0, kObjColour);  // 16 x 16
    s.reg16(gba::kDispcnt, 0x1040);
    g_ppu_obj_clip = c.clip;
    const WideRow r = draw_wide(s, 45);
    for (int32_t gx = -120; gx < 360; ++gx) ASSERT_EQ(obj_at(r, gx), gx >= c.first && gx <= c.last) << c.name << " " << gx;
  }
}

int32_t shift_answer = 0, unwrap_answer = 0, remap_answer = 0;
int32_t shift_calls = 0;
int32_t obj_shift(int32_t n, uint16_t, uint16_t a1, uint16_t, int32_t* x) {
  ++shift_calls;
  EXPECT_EQ(*x, a1 & 0x1FF);
  if (!shift_answer || n != 0) return 0;
  *x = -100;
  return 1;
}
int32_t obj_unwrap(int32_t x9, int32_t* x) {
  EXPECT_EQ(*x, x9);
  if (!unwrap_answer) return 0;
  *x = x9;  // keep 256..511 on the right
  return 1;
}
int32_t obj_remap(int32_t, uint16_t a0, uint16_t, uint16_t, int32_t* y) {
  EXPECT_EQ(*y, a0 & 0xFF);
  if (!remap_answer) return 0;
  *y = 170;  // unchanged, even above 159
  return 1;
}

TEST(PpuWideObj, HooksPlaceTheObjAndItsRecord) {
  struct Case {
    const char* name;
    int32_t shift, unwrap, remap;
    int32_t line;
    int32_t x, y;  // where the OBJ's corner lands
  };
  // OBJ 0 at 9-bit x 380 (bit 8 set), y 200 (above 159).
  const Case cases[] = {
      {"console rules", 0, 0, 0, -56, 380 - 512, 200 - 256},
      {"shift wins", 1, 1, 0, -56, -100, -56},
      {"unwrap keeps it on the right", 0, 1, 0, -56, 380, -56},
      {"y remap used unchanged", 0, 0, 1, 170, 380 - 512, 170},
  };
  for (const Case& c : cases) {
    HookReset reset;
    Scene s;
    s.bg_colour(0, kWideBackdrop);
    solid_obj(s, 0, 200, 380 | (1 << 14), 0, kObjColour);
    s.reg16(gba::kDispcnt, 0x1040);
    shift_answer = c.shift;
    unwrap_answer = c.unwrap;
    remap_answer = c.remap;
    g_ppu_obj_x_shift = obj_shift;
    g_ppu_obj_x_unwrap = obj_unwrap;
    g_ppu_obj_y_remap = obj_remap;
    int16_t xs[128] = {}, ys[128] = {};
    uint64_t frames[128] = {};
    g_ppu_cap_obj_x = xs;
    g_ppu_cap_obj_y = ys;
    g_ppu_cap_obj_frame = frames;
    g_ppu_cap_frame = 77;
    const WideRow r = draw_wide(s, c.line, 576, 168);
    EXPECT_TRUE(obj_at(r, c.x)) << c.name;
    EXPECT_TRUE(obj_at(r, c.x + 15)) << c.name;
    EXPECT_FALSE(obj_at(r, c.x - 1)) << c.name;
    EXPECT_EQ(xs[0], c.x) << c.name;
    EXPECT_EQ(ys[0], c.y) << c.name;
    EXPECT_EQ(frames[0], 77u) << c.name;
    // An OBJ not on the line leaves its record alone.
    EXPECT_EQ(frames[1], 0u) << c.name;
  }
}

// A 64 x 32 weather OBJ at x 200, y 50 with all eight repeat copies and the
// slack 80; drawn into a 576-wide row (guest columns -168..407).
TEST(PpuWideObj, RepeatCopiesStayOutOfThePicture) {
  HookReset reset;
  Scene s;
  s.bg_colour(0, kWideBackdrop);
  for (uint32_t t = 0; t < 32; ++t) s.solid_tile4(0x10000, t, 1);
  s.obj_colour(1, kObjColour);
  s.obj(9, 50 | (1 << 14), 200 | (3 << 14), 0);
  s.reg16(gba::kDispcnt, 0x1040);
  g_ppu_obj_y_slack = 80;
  g_ppu_obj_repeat_flags[9] = 0xFF;
  g_ppu_obj_repeat_any = 1;
  struct Case {
    int32_t line;
    int32_t first, last;  // guest columns drawn, first > last for none
  };
  const Case cases[] = {
      {60, 200, 263},    // the OBJ itself, into the right margin
      {130, -40, -1},    // copy 0 (x - 240, y + 80): margin only on a picture line
      {161, -40, 23},    // the same copy below the picture covers its columns too
      {-30, -40, 23},    // copy 4 (x - 240, y - 160 + 80)
      {-110, 200, 263},  // copy 2 (x, y - 160)
      {210, 200, 263},   // copy 3 (x, y + 160)
      {290, -40, 23},    // copy 6 (x - 240, y + 160 + 80)
      {20, 1, 0},        // nothing
  };
  for (const Case& c : cases) {
    const WideRow r = draw_wide(s, c.line, 576, 168);
    for (int32_t gx = -168; gx < 408; ++gx) ASSERT_EQ(obj_at(r, gx), gx >= c.first && gx <= c.last) << c.line << " " << gx;
  }
  // Copies 1, 5 and 7 start at guest column 440, beyond even 576 columns:
  // with the OBJ at x 100 copy 1 (x + 240, y - 80) lands at 340.
  s.obj(9, 50 | (1 << 14), 100 | (3 << 14), 0);
  const WideRow r = draw_wide(s, -30, 576, 168);  // copy 1 at (340, -30), copy 4 at (-140, -30)
  EXPECT_TRUE(obj_at(r, 340));
  EXPECT_TRUE(obj_at(r, 403));
  EXPECT_FALSE(obj_at(r, 404));
  EXPECT_TRUE(obj_at(r, -140));
  EXPECT_FALSE(obj_at(r, 100));
  // Repeat flags do nothing while no OBJ asked for copies this frame.
  g_ppu_obj_repeat_any = 0;
  EXPECT_FALSE(obj_at(draw_wide(s, 130, 576, 168), -140));
}

// Affine double-size OBJ at x 230: its box runs 64 columns into the margin.
TEST(PpuWideObj, AffineObjBoxIntoTheMargin) {
  HookReset reset;
  Scene s;
  s.bg_colour(0, kWideBackdrop);
  for (uint32_t t = 0; t < 16; ++t) s.solid_tile4(0x10000, t, 1);
  s.obj_colour(1, kObjColour);
  s.obj_affine(0, 0x100, 0, 0, 0x100);
  s.obj(3, static_cast<uint16_t>(10 | 0x300), static_cast<uint16_t>(230 | (2 << 14)), 0);  // 32 x 32, box 64 x 64
  s.reg16(gba::kDispcnt, 0x1040);
  int16_t xs[128] = {}, ys[128] = {};
  uint64_t frames[128] = {};
  g_ppu_cap_obj_x = xs;
  g_ppu_cap_obj_y = ys;
  g_ppu_cap_obj_frame = frames;
  g_ppu_cap_frame = 5;
  const WideRow r = draw_wide(s, 40);  // box row 30: texels visible in box columns 16..47
  for (int32_t gx = 200; gx < 320; ++gx) ASSERT_EQ(obj_at(r, gx), gx >= 246 && gx <= 277) << gx;
  EXPECT_EQ(xs[3], 230);
  EXPECT_EQ(ys[3], 10);
  EXPECT_EQ(frames[3], 5u);
  frames[3] = 0;
  draw_wide(s, 74);  // past the box
  EXPECT_EQ(frames[3], 0u);
}

// -------------------------------------------------------------- captures

TEST(PpuWideCapture, ForcedBlankWritesWhiteAndNoTags) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  s.reg16(gba::kDispcnt, 0x0180);
  const WideRow r = draw_wide(s, -5, 480, 120, {true, true, true});
  for (int32_t gx = -120; gx < 360; ++gx) {
    ASSERT_EQ(r.px(gx), kWhite);
    ASSERT_EQ(r.at(r.layer, gx), kWhite);
    ASSERT_EQ(r.at(r.sprite, gx), kWhite);
    ASSERT_EQ(r.tag(gx), ppu_test::kUnwritten);
  }
  EXPECT_EQ(r.table[0], ppu_test::kUnwritten);
}

// BG3 (a scene layer, priority 0) over BG0 (priority 1), an OBJ in front of
// both on columns 0..15 and BG1 (priority 0) on columns 40..47.
TEST(PpuWideCapture, SceneLayerAndSpritePictures) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  solid_bg(s, 3, 16, 0, [](uint32_t, uint32_t) { return 30u; });
  solid_bg(s, 0, 17, 1, [](uint32_t, uint32_t) { return 31u; });
  solid_bg(s, 1, 18, 0, [](uint32_t tc, uint32_t) { return tc == 5 ? 32u : 0u; });
  solid_obj(s, 0, 0, 1 << 14, 1, kObjColour);
  s.reg16(gba::kDispcnt, 0x1B40);
  g_ppu_scene_layers = 8;
  g_ppu_capture_aux = 1;
  const WideRow r = draw_wide(s, 3, 480, 120, {true, true, false});
  const Rgb bg3 = rgb(solid_colour(30)), bg0 = rgb(solid_colour(31)), bg1 = rgb(solid_colour(32));
  // Shown: BG3 in front; the tag map names it.
  EXPECT_EQ(r.px(100), bg3);
  EXPECT_EQ(r.tag(100), 0x03);
  // Without the scene layer BG0 shows.
  EXPECT_EQ(r.at(r.layer, 100), bg0);
  EXPECT_EQ(r.sprite_tags[120 + 100], 0x50);
  EXPECT_EQ(r.at(r.sprite, 100), Rgb({ppu_test::kUnwritten, ppu_test::kUnwritten, ppu_test::kUnwritten}));
  // Under the OBJ: the shown picture has the OBJ; the sprite picture what
  // lies under it without the scene layer.
  EXPECT_EQ(r.px(3), rgb(kObjColour));
  EXPECT_EQ(r.at(r.layer, 3), rgb(kObjColour));
  EXPECT_EQ(r.tag(3), 0x34);
  EXPECT_EQ(r.sprite_tags[120 + 3], 0x04);
  EXPECT_EQ(r.at(r.sprite, 3), bg0);
  // With the aux capture, under BG1: the BGs without BG1.
  EXPECT_EQ(r.at(r.layer, 42), bg1);
  EXPECT_EQ(r.at(r.sprite, 42), bg0);
  // OBJs as a scene layer too: gone from the scene-layer picture.
  g_ppu_scene_layers = 8 | 16;
  const WideRow r2 = draw_wide(s, 3, 480, 120, {true, true, false});
  EXPECT_EQ(r2.px(3), rgb(kObjColour));
  EXPECT_EQ(r2.at(r2.layer, 3), bg0);
  EXPECT_EQ(r2.sprite_tags[120 + 3], 0x50);
}

// While the view box is in force a scene layer draws only inside it.
TEST(PpuWideCapture, ViewBoxRestrictsSceneLayers) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  solid_bg(s, 2, 16, 0, [](uint32_t, uint32_t) { return 40u; });
  solid_obj(s, 0, 0xF0, 0x1F0 | (3 << 14), 1, kObjColour);  // 64 x 64 at (-16, -16)
  s.reg16(gba::kDispcnt, 0x1440);
  g_ppu_scene_layers = 4 | 16;
  g_ppu_view_box_on = 1;
  g_ppu_view_box = {48, 528, -20, 180};
  const Rgb bg2 = rgb(solid_colour(40));
  // 576 wide, guest column 0 at 168.
  const WideRow above = draw_wide(s, -21, 576, 168);
  EXPECT_EQ(above.px(0), rgb(kWideBackdrop));
  const WideRow top = draw_wide(s, -20, 576, 168);
  const WideRow with_obj = draw_wide(s, -10, 576, 168);
  for (int32_t x = 0; x < 576; ++x) {
    const int32_t gx = x - 168;
    const bool in_box = x >= 48 && x < 528;
    const bool obj = gx >= -16 && gx < 48;
    ASSERT_EQ(top.px(gx) == bg2, in_box) << x;
    ASSERT_EQ(with_obj.px(gx) == bg2, in_box && !obj) << x;
    ASSERT_EQ(with_obj.px(gx) == rgb(kObjColour), in_box && obj) << x;
    if (!in_box) {
      ASSERT_EQ(with_obj.px(gx), rgb(kWideBackdrop)) << x;
    }
  }
  EXPECT_EQ(draw_wide(s, 180, 576, 168).px(0), rgb(kWideBackdrop));
  EXPECT_EQ(draw_wide(s, 179, 576, 168).px(0), bg2);
}

// The row table: the backdrop after brightness, with the effects bit of the
// middle column; never alpha blended.
TEST(PpuWideCapture, RowTable) {
  struct Case {
    const char* name;
    uint16_t bldcnt, bldy;
    bool effects_in_middle;
    uint16_t want;
  };
  constexpr uint16_t kBase = bgr(8, 8, 8);
  const Case cases[] = {
      {"brighten", 0x0020 | 0x80, 8, true, bgr(20, 20, 20)},  // 8 + ((31 - 8) x 8 + 8) >> 4 = 20
      {"darken", 0x0020 | 0xC0, 8, true, bgr(4, 4, 4)},       // 8 - (8 x 8 + 7) >> 4 = 4
      {"no effects bit in the middle", 0x0020 | 0x80, 8, false, kBase},
      {"backdrop not a target", 0x0080, 8, true, kBase},
      {"alpha never applies", 0x0020 | 0x40 | 0x2000, 8, true, kBase},
      {"BLDY 0", 0x0020 | 0x80, 0, true, kBase},
  };
  for (const Case& c : cases) {
    HookReset reset;
    Scene s;
    s.bg_colour(0, kBase);
    s.reg16(gba::kBldcnt, c.bldcnt);
    s.reg16(gba::kBldy, c.bldy);
    s.reg16(gba::kBldalpha, 0x0808);
    // WIN0 covers the middle column (buffer 240 = guest 120) or avoids it.
    s.reg16(gba::kWin0h, c.effects_in_middle ? (100 << 8) | 140 : (10 << 8) | 20);
    s.reg16(gba::kWin0v, 160);
    s.reg16(gba::kWinin, 0x003F);
    s.reg16(gba::kWinout, 0x001F);
    s.reg16(gba::kDispcnt, 0x2000);
    const WideRow r = draw_wide(s, 12, 480, 120, {false, false, true});
    EXPECT_EQ((Rgb{r.table[0], r.table[1], r.table[2]}), rgb(c.want)) << c.name;
  }
}

}  // namespace
