// Text BGs of the widened view: large maps wrapped both ways, the margin
// map hooks and their gate, column remaps (per pixel and per row), row
// sources and the highlight blend, each against pixels the test works out
// from the map, the tiles and what its own hooks answer.
#include <gtest/gtest.h>

#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "support/ppu_hook_reset.h"
#include "support/ppu_scene.h"
#include "support/ppu_wide_hooked_scene.h"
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
using ppu_test::hooked::mod;

int32_t picture_asks = 0;  // margin-hook calls for pixels inside the 240 x 160 area
int32_t counting_margin_entry(uint32_t layer, int32_t gx, int32_t line, uint16_t* entry) {
  if (gx >= 0 && gx < 240 && line >= 0 && line < 160) ++picture_asks;
  return ppu_test::hooked::margin_entry(layer, gx, line, entry);
}

// Every hook answers alike within a map tile: the runs from the tile-row
// cache give exactly the per-pixel picture.
TEST(PpuWideText, HookedSceneMatchesItsModel) {
  HookReset reset;
  Scene s;
  ppu_test::hooked::build(s);
  ppu_test::hooked::install();
  g_ppu_margin_pixel_entry = counting_margin_entry;
  picture_asks = 0;
  // Each pair is the view width and the view column where guest column 0 sits, so guest columns
  // run from -origin to width - origin - 1. The 240 wide view has no side margins, which leaves
  // lines -20, -1, 160 and 179 as its only margin pixels.
  for (const auto& [width, origin] : {std::pair<uint32_t, uint32_t>{480, 120}, {576, 168}, {240, 0}}) {
    for (int32_t line : {-20, -1, 0, 37, 159, 160, 179}) {
      const WideRow r = draw_wide(s, line, width, origin);
      for (int32_t gx = -static_cast<int32_t>(origin); gx < static_cast<int32_t>(width - origin); ++gx)
        ASSERT_EQ(r.px(gx), rgb(ppu_test::hooked::expected(gx, line))) << width << " line " << line << " gx " << gx;
    }
  }
  EXPECT_EQ(picture_asks, 0);
}

// A 512 x 512 map over four screen blocks; negative columns and lines wrap
// by two's complement.
TEST(PpuWideText, LargeMapsWrapBothWays) {
  HookReset reset;
  Scene s;
  solid_tiles(s);
  // Results stay within 1..250, so no cell uses tile 0, and the different steps for columns and
  // rows make a wrong block show up as a wrong colour.
  auto cell = [](uint32_t tc, uint32_t tr) { return 1 + (tc * 3 + tr * 7) % 250; };
  for (uint32_t tr = 0; tr < 64; ++tr)
    for (uint32_t tc = 0; tc < 64; ++tc) {
      // The four blocks lie left to right, then top to bottom. Cell (40, 35) is in block 1 + 2 =
      // 3, at entry 3 * 32 + 8 = 104 of that block.
      const uint32_t block = (tc >> 5) + 2 * (tr >> 5);
      s.vram16(16 * 0x800 + block * 0x800 + 2 * ((tr & 31) * 32 + (tc & 31)), static_cast<uint16_t>(cell(tc, tr)));
    }
  s.reg16(gba::kBg2cnt, static_cast<uint16_t>(0x80 | (16 << 8) | 0xC000));  // BG2, 512 x 512
  s.reg16(gba::kBg2hofs, 4);
  s.reg16(gba::kBg2vofs, 0x1F0);
  s.reg16(gba::kDispcnt, 0x0400);
  for (int32_t line : {-20, 0, 100, 179, 300}) {
    const WideRow r = draw_wide(s, line, 576, 168);
    for (int32_t gx = -168; gx < 408; ++gx) {
      const int32_t mx = mod(4 + gx, 512), my = mod(0x1F0 + line, 512);
      ASSERT_EQ(r.px(gx), rgb(solid_colour(cell(static_cast<uint32_t>(mx) / 8, static_cast<uint32_t>(my) / 8))))
          << line << " " << gx;
    }
  }
}

// BG0 (priority 0) over BG1 (priority 1), both with every cell set, so a
// transparent BG0 pixel shows BG1.
struct TwoLayers {
  // The colours tell where a pixel came from: 1..40 is BG0's map, 90 is BG1 seen through a
  // transparent BG0, and 77 is tile 0. Answers such as 42, 43, 44, 50 and 51 in the hooks below
  // lie outside all of these.
  Scene s;
  static uint32_t front(uint32_t tc, uint32_t tr) { return 1 + (tc + tr) % 40; }
  static uint32_t back(uint32_t, uint32_t) { return 90; }
  TwoLayers() {
    solid_tiles(s);
    // Tile 0 has to be opaque here, otherwise a BG0 pixel drawn from entry 0 would look the same
    // as one left transparent.
    s.solid_tile8(0, 0, 77);  // tile 0 drawn as colour 77
    solid_bg(s, 0, 16, 0, front);
    solid_bg(s, 1, 17, 1, back);
    s.reg16(gba::kBg0hofs, 5);  // BG0HOFS, fine scroll 5
    s.reg16(gba::kDispcnt, 0x0300);
  }
  static Rgb vram_pixel(int32_t gx, int32_t line) {
    return rgb(ppu_test::solid_bg_colour(front, 5, 0, gx, line));
  }
  static Rgb behind() { return rgb(solid_colour(90)); }
};

int32_t margin_answer = 0;
uint16_t margin_answer_entry = 0;
// BG1 gets answer 2 and so keeps its own map, which must stay visible as the colour behind. The
// entry is written whatever the answer is, so the cases with answers 0, 3 and -1 also show that
// entry 5 is then ignored.
int32_t scripted_margin(uint32_t layer, int32_t, int32_t, uint16_t* entry) {
  if (layer != 0) return 2;
  *entry = margin_answer_entry;
  return margin_answer;
}

TEST(PpuWideText, MarginPixelAnswers) {
  struct Case {
    const char* name;
    int32_t answer;
    uint16_t entry;
    int want;  // 0 BG1 behind, 1 the VRAM entry, else this tile's colour
  };
  const Case cases[] = {
      {"0 leaves the layer transparent", 0, 5, 0},
      {"other answers too", 3, 5, 0},
      {"negative too", -1, 5, 0},
      {"2 draws the wrapped VRAM entry", 2, 5, 1},
      {"1 draws the entry given", 1, 33, 33},
      {"1 with entry 0 draws tile 0", 1, 0, 77},
  };
  for (const Case& c : cases) {
    HookReset reset;
    TwoLayers t;
    g_ppu_margin_pixel_entry = scripted_margin;
    margin_answer = c.answer;
    margin_answer_entry = c.entry;
    for (int32_t line : {-3, 50, 165}) {
      const WideRow r = draw_wide(t.s, line);
      for (int32_t gx : {-120, -1, 0, 100, 239, 240, 359}) {
        const bool margin = gx < 0 || gx >= 240 || line < 0 || line >= 160;
        Rgb want = TwoLayers::vram_pixel(gx, line);
        if (margin) want = c.want == 0 ? TwoLayers::behind() : c.want == 1 ? want : rgb(solid_colour(c.want));
        ASSERT_EQ(r.px(gx), want) << c.name << " line " << line << " gx " << gx;
      }
    }
  }
}

int32_t margin_calls = 0;
// Only BG0's questions are counted. The entry changes with every column, 50 on even and 51 on odd
// ones, so reusing an answer for the neighbouring pixel of a tile gives a wrong colour.
int32_t alternating_margin(uint32_t layer, int32_t gx, int32_t, uint16_t* entry) {
  if (layer != 0) return 2;
  ++margin_calls;
  *entry = static_cast<uint16_t>(50 + (gx & 1));
  return 1;
}

// Without the served switch nothing of a margin pixel is cached: the hook
// is asked for every one and may answer differently inside one map tile.
TEST(PpuWideText, MarginHookAskedPerPixelWhenNotServed) {
  HookReset reset;
  TwoLayers t;
  g_ppu_margin_pixel_entry = alternating_margin;
  margin_calls = 0;
  const WideRow r = draw_wide(t.s, 30);
  EXPECT_EQ(margin_calls, 240);
  for (int32_t gx : {-120, -119, -2, -1, 240, 241, 358, 359})
    EXPECT_EQ(r.px(gx), rgb(solid_colour(50 + (gx & 1)))) << gx;
}

int32_t fine_answer = 0;
int32_t scripted_fine(uint32_t) { return fine_answer; }
int32_t margin_42(uint32_t, int32_t, int32_t, uint16_t* entry) {
  *entry = 42;
  return 1;
}
// Replaces the entry on even map columns of BG0, whose scroll is the 5 added here. Rounding down
// keeps negative columns right: guest column -6 gives -1 / 8, which is column -1 and odd, where
// plain division would give 0 and even.
int32_t override_even_tiles(uint32_t, int32_t gx, int32_t, uint16_t, uint16_t* out) {
  if (ppu_test::hooked::floor_div8(5 + gx) % 2 != 0) return 0;
  *out = 43;
  return 1;
}
int32_t fill_44(uint32_t, int32_t, int32_t, uint16_t* out) {
  *out = 44;
  return 1;
}

// The override and the fill serve a layer only while the fine scroll the
// game layer assumes matches the layer's; the margin hook applies anyway.
TEST(PpuWideText, FineScrollGatesTheEntryHooks) {
  struct Case {
    const char* name;
    int32_t fine;
    int32_t margin_layers;
    bool fill_on, override_on;
  };
  // BG0 scrolls by 5, so only 5 matches. The layer mask has bit 0 for BG0: mask 2 switches BG0's
  // override off but leaves the fill on, which shows that the mask governs the override alone.
  const Case cases[] = {
      {"matching, override layer", 5, 1, true, true},
      {"matching, not an override layer", 5, 2, true, false},
      {"3 against 5", 3, 1, false, false},
      {"-1", -1, 1, false, false},
  };
  for (const Case& c : cases) {
    HookReset reset;
    TwoLayers t;
    // Picture cells: every fourth tile column of BG0 empty.
    solid_bg(t.s, 0, 16, 0, [](uint32_t tc, uint32_t tr) { return tc % 4 == 0 ? 0u : TwoLayers::front(tc, tr); });
    fine_answer = c.fine;
    g_ppu_fine_scroll = scripted_fine;
    g_ppu_margin_pixel_entry = margin_42;
    g_ppu_margin_map_entry_at = override_even_tiles;
    g_ppu_margin_map_entry = fill_44;
    g_ppu_margin_layers = c.margin_layers;
    const WideRow r = draw_wide(t.s, 20);
    for (int32_t gx = -120; gx < 360; ++gx) {
      Rgb want;
      if (gx < 0 || gx >= 240) {
        want = rgb(solid_colour(42));
      } else {
        const int32_t mx = 5 + gx;
        const uint32_t cell = (mx / 8) % 4 == 0 ? 0 : TwoLayers::front(static_cast<uint32_t>(mx / 8) % 32, 2);
        uint32_t entry = cell;
        if (c.override_on && (mx / 8) % 2 == 0) entry = 43;
        if (entry == 0 && c.fill_on) entry = 44;
        want = rgb(solid_colour(entry ? entry : 77));
      }
      ASSERT_EQ(r.px(gx), want) << c.name << " gx " << gx;
    }
  }
}

int32_t row_source_calls = 0;
// Columns count from the left edge of the view, so 100..109 are guest columns -20..-11 and
// 200..209 are guest 80..89. The source arrives preset to the line being drawn; -1 makes the pixel
// transparent, 1 takes the line written back and 0 leaves the pixel alone.
int32_t row_source(uint32_t layer, int32_t view_column, int32_t line, int32_t* source) {
  ++row_source_calls;
  EXPECT_EQ(*source, line);
  if (layer != 0) return 0;
  if (view_column >= 100 && view_column < 110) return -1;
  if (view_column >= 200 && view_column < 210) {
    *source = line + 64;
    return 1;
  }
  return 0;
}

TEST(PpuWideText, RowSourceMovesOrDropsPixels) {
  HookReset reset;
  TwoLayers t;
  g_ppu_bg_row_source = row_source;
  const WideRow off = draw_wide(t.s, 30);
  EXPECT_EQ(row_source_calls, 0);  // no layer in the flags
  EXPECT_EQ(off.px(-20), TwoLayers::vram_pixel(-20, 30));
  // Bit 0 selects BG0. The first draw had the hook installed but no layer selected, and the hook
  // was not called.
  g_ppu_margin_flags = 1;
  const WideRow r = draw_wide(t.s, 30);
  EXPECT_GT(row_source_calls, 0);
  for (int32_t gx = -120; gx < 360; ++gx) {
    const int32_t view = gx + 120;
    Rgb want = TwoLayers::vram_pixel(gx, 30);
    if (view >= 100 && view < 110) want = TwoLayers::behind();
    if (view >= 200 && view < 210) want = TwoLayers::vram_pixel(gx, 94);
    ASSERT_EQ(r.px(gx), want) << gx;
  }
}

int32_t scroll_calls = 0;
// The guest column arrives preset to the pixel's own, the view column less the margin of 120. A
// shift of 8 moves by exactly one tile, so guest column 80 shows the colour of column 88, 15
// instead of 14.
int32_t line_scroll(uint32_t layer, int32_t view_column, int32_t, int32_t* gx) {
  ++scroll_calls;
  EXPECT_EQ(*gx, view_column - 120);
  if (layer != 0) return 0;
  if (view_column < 10) return -1;
  if (view_column >= 200 && view_column < 210) {
    *gx += 8;
    return 1;
  }
  return 0;
}
int32_t batch_answer = 0;
int32_t batch_calls = 0;
// Answers for the whole row in one call, using the per-pixel codes in the status array; returning
// 0 declines the row. It also drops columns 470..479, which the per-pixel callback leaves alone,
// so the right edge shows which of the two was used.
int32_t row_extend(uint32_t layer, int32_t line, int32_t first, uint32_t count, int8_t* status, int32_t* gx) {
  ++batch_calls;
  EXPECT_EQ(line, 30);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 480u);
  if (layer != 0 || !batch_answer) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t view = static_cast<int32_t>(i);
    status[i] = 0;
    // Pixels with status 0 must still show their own column, so this 0 must not be taken as a
    // column to draw.
    gx[i] = 0;
    if (view < 10 || view >= 470) status[i] = -1;
    if (view >= 200 && view < 210) {
      status[i] = 1;
      gx[i] = view - 120 + 8;
    }
  }
  return 1;
}

// The same remap through the per-pixel callback and through the batch:
// the batch, when it answers, replaces the per-pixel questions.
TEST(PpuWideText, ColumnRemapPerPixelAndPerRow) {
  struct Case {
    const char* name;
    bool batch_installed;
    int32_t batch;
    bool layer_on;
    bool per_pixel_asked;
  };
  const Case cases[] = {
      {"per pixel", false, 0, true, true},
      {"batch answers", true, 1, true, false},
      {"batch declines", true, 0, true, true},
      {"layer not in the mask", true, 1, false, false},
  };
  for (const Case& c : cases) {
    HookReset reset;
    TwoLayers t;
    g_ppu_line_scroll = line_scroll;
    g_ppu_bg_row_extend = c.batch_installed ? row_extend : nullptr;
    g_ppu_bg_row_layers = c.layer_on ? 1 : 0;
    batch_answer = c.batch;
    scroll_calls = batch_calls = 0;
    const WideRow r = draw_wide(t.s, 30);
    // The layer mask gates both routes: with BG0's bit clear neither callback runs. A batch that
    // declines is still called once, and the per-pixel questions follow.
    EXPECT_EQ(scroll_calls > 0, c.per_pixel_asked) << c.name;
    EXPECT_EQ(batch_calls, c.batch_installed && c.layer_on ? 1 : 0) << c.name;
    for (int32_t gx = -120; gx < 360; ++gx) {
      const int32_t view = gx + 120;
      Rgb want = TwoLayers::vram_pixel(gx, 30);
      if (c.layer_on) {
        if (view < 10 || (c.batch && view >= 470)) want = TwoLayers::behind();
        if (view >= 200 && view < 210) want = TwoLayers::vram_pixel(gx + 8, 30);
      }
      ASSERT_EQ(r.px(gx), want) << c.name << " gx " << gx;
    }
  }
}

// Both view columns lie in the left margin, but one is sent to guest column 50, inside the window,
// and the other to 200, outside it.
int32_t into_picture(uint32_t, int32_t view_column, int32_t, int32_t* gx) {
  if (view_column == 110) {  // guest -10
    *gx = 50;
    return 1;
  }
  if (view_column == 109) {  // guest -11
    *gx = 200;
    return 1;
  }
  return 0;
}

// A margin column showing a picture column takes that column's window.
TEST(PpuWideText, RemapIntoThePictureObeysItsWindow) {
  HookReset reset;
  TwoLayers t;
  t.s.reg16(gba::kDispcnt, 0x2300);
  t.s.reg16(gba::kWin0h, 120);  // WIN0 0..119
  t.s.reg16(gba::kWin0v, 160);
  // Inside WIN0 both BGs are enabled, outside it only BG1. A BG0 pixel hidden by the window
  // therefore shows as BG1's colour.
  t.s.reg16(gba::kWinin, 0x0003);
  t.s.reg16(gba::kWinout, 0x0002);
  g_ppu_margins_live = 1;
  g_ppu_line_scroll = into_picture;
  const WideRow r = draw_wide(t.s, 30);
  EXPECT_EQ(r.px(-10), TwoLayers::vram_pixel(50, 30));
  EXPECT_EQ(r.px(-11), TwoLayers::behind());
  EXPECT_EQ(r.px(-12), TwoLayers::vram_pixel(-12, 30));  // live margins draw every text BG
  EXPECT_EQ(r.px(200), TwoLayers::behind());
}

// ------------------------------------------------------------ highlight

// BG0 16-colour: tile 1 has colour number 1 on odd and 2 on even columns
// (palette 3); highlight tile 2 is solid colour number 5 (palette 6).
struct HighlightScene {
  Scene s;
  static constexpr uint16_t kOne = bgr(30, 10, 2), kTwo = bgr(2, 30, 10), kMark = bgr(4, 5, 31);
  HighlightScene() {
    s.bg_colour(0, kWideBackdrop);
    // A 16-colour tile takes 32 bytes, so tile 1 starts at byte 32 and tile 2 at 64. The low half
    // of a byte is the left pixel: 0x12 puts colour number 2 on the even column and 1 on the odd
    // one.
    for (uint32_t i = 0; i < 32; ++i) {
      s.vram[32 + i] = 0x12;
      s.vram[64 + i] = 0x55;
    }
    for (uint32_t i = 0; i < 1024; ++i) s.vram16(16 * 0x800 + 2 * i, static_cast<uint16_t>(1 | (3 << 12)));
    s.bg_colour(3 * 16 + 1, kOne);
    s.bg_colour(3 * 16 + 2, kTwo);
    s.bg_colour(6 * 16 + 5, kMark);
    s.reg16(gba::kBg0cnt, 16 << 8);
    s.reg16(gba::kDispcnt, 0x0100);
  }
};

int32_t world_calls = 0, ring_calls = 0;
// Declines guest columns below 100. Since the ring provider is installed as well and would accept
// every cell, those columns show that it isn't used as a fallback.
int32_t world(uint32_t, int32_t gx, int32_t, uint16_t, uint16_t* out) {
  ++world_calls;
  if (gx < 100) return 0;
  *out = 2 | (6 << 12);
  return 1;
}
int32_t ring_all(uint32_t, uint32_t, uint32_t, uint16_t entry, uint16_t* out) {
  ++ring_calls;
  EXPECT_EQ(entry, 1 | (3 << 12));
  *out = 2 | (6 << 12);
  return 1;
}

// The expected mix, where w sixteenths come from the pixel and the rest from the highlight,
// rounded to nearest. Green is mixed with six bits, bit 15 being the lowest, and then halved. For
// greens 10 and 5 at weight 8 that is (20 * 8 + 10 * 8 + 8) >> 4 = 15, halved to 7, whereas mixing
// five bits would give 8.
uint16_t blend(uint16_t p, uint16_t h, uint32_t w) {
  auto ch = [w](uint32_t a, uint32_t b, uint32_t limit) {
    const uint32_t v = (a * w + b * (16 - w) + 8) >> 4;
    return v > limit ? limit : v;
  };
  const uint32_t r = ch(p & 31, h & 31, 31);
  const uint32_t g = ch(((p >> 4) & 62) | (p >> 15), ((h >> 4) & 62) | (h >> 15), 63) >> 1;
  const uint32_t b = ch((p >> 10) & 31, (h >> 10) & 31, 31);
  return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

TEST(PpuWideText, HighlightBlend) {
  struct Case {
    const char* name;
    int32_t alpha;
    int32_t palette;
    bool use_world;
    uint32_t weight;  // effective weight of the pixel
  };
  const Case cases[] = {
      {"equal mix", 8, 1, false, 8},
      {"16 keeps the pixel", 16, 1, false, 16},
      {"20 acts as 16", 20, 1, false, 16},
      {"negative acts as 16", -1, 1, false, 16},
      {"0 shows the highlight alone", 0, 1, false, 0},
      {"colour number 2 marks instead", 8, 2, false, 8},
      {"palette 17 is colour number 1", 8, 17, false, 8},
      {"world provider by position wins", 8, 1, true, 8},
  };
  for (const Case& c : cases) {
    HookReset reset;
    HighlightScene h;
    g_ppu_highlight_ring = ring_all;
    g_ppu_highlight_world = c.use_world ? world : nullptr;
    g_ppu_highlight_layers = 1;
    g_ppu_highlight_alpha = c.alpha;
    g_ppu_highlight_palette = c.palette;
    ring_calls = world_calls = 0;
    const WideRow r = draw_wide(h.s, 12);
    // Only the low four bits of the palette setting choose the marked colour number, so 17 marks
    // the same pixels as 1.
    const uint32_t marked = static_cast<uint32_t>(c.palette) & 15;
    for (int32_t gx = -120; gx < 360; ++gx) {
      const bool odd = (gx & 1) != 0;
      const uint16_t own = odd ? HighlightScene::kOne : HighlightScene::kTwo;
      const bool looks = (odd ? 1u : 2u) == marked && (!c.use_world || gx >= 100);
      ASSERT_EQ(r.px(gx), rgb(looks ? blend(own, HighlightScene::kMark, c.weight) : own)) << c.name << " " << gx;
    }
    EXPECT_EQ(ring_calls > 0, !c.use_world) << c.name;
    EXPECT_EQ(world_calls > 0, c.use_world) << c.name;
  }
}

// Both cases would ask the ring provider if one condition were dropped: the first selects BG0 but
// makes it a 256-colour layer, the second keeps 16 colours but selects only BG1.
TEST(PpuWideText, HighlightNeverFor256ColourOrUnselectedLayers) {
  for (const bool colour256 : {true, false}) {
    HookReset reset;
    HighlightScene h;
    if (colour256) h.s.reg16(gba::kBg0cnt, 0x80 | (16 << 8));
    g_ppu_highlight_ring = ring_all;
    g_ppu_highlight_layers = colour256 ? 1 : 2;
    ring_calls = 0;
    draw_wide(h.s, 12);
    EXPECT_EQ(ring_calls, 0) << colour256;
  }
}

// A transparent highlight texel leaves the pixel as it is.
TEST(PpuWideText, TransparentHighlightTexel) {
  HookReset reset;
  HighlightScene h;
  for (uint32_t i = 0; i < 32; ++i) h.s.vram[64 + i] = 0x50;  // highlight tile: even columns transparent
  g_ppu_highlight_ring = ring_all;
  g_ppu_highlight_layers = 1;
  // With alpha 0 a marked pixel becomes the pure highlight colour, so a transparent texel blended
  // by mistake could not pass for the pixel's own colour.
  g_ppu_highlight_alpha = 0;
  g_ppu_highlight_palette = 1;
  const WideRow r = draw_wide(h.s, 12);
  EXPECT_EQ(r.px(1), rgb(HighlightScene::kMark));  // odd column: colour 1, highlight texel 5
  EXPECT_EQ(r.px(0), rgb(HighlightScene::kTwo));   // even column: not marked
  // Flip the highlight entry: the texel of column 1 comes from column 6, transparent.
  g_ppu_highlight_ring = [](uint32_t, uint32_t, uint32_t, uint16_t, uint16_t* out) -> int32_t {
    *out = 2 | 0x400 | (6 << 12);
    return 1;
  };
  EXPECT_EQ(draw_wide(h.s, 12).px(1), rgb(HighlightScene::kOne));
}

}  // namespace
