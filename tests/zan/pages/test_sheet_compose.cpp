// The sheet page compositor on the synthetic cartridge: both layouts, the
// comparison's slide against a clock and an arrow the test sets, the rows
// of page 0, the emblem cells, and the help box that keeps the selected
// slot. Expected pixels come from the fixture's tile patterns and the
// page's layout, never from the compositor's own output.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pages_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/sheet_page.h"
#include "zan/pages/text_page.h"

namespace {

using namespace pages_test;

constexpr uint32_t kBlack = 0xFF000000u;
int g_arrow = -1;
double g_now = 0;
double test_clock() { return g_now; }

// The help box the compositor asks for: each call's palette and limit; a
// forced height darkens the whole page as the real box does and reports
// that height.
struct HelpCall {
  int palette, limit;
};
std::vector<HelpCall> g_help_calls;
int g_forced_height = -1;

int status_entry_palette(int entry) { return (entry * 3 + 1) % 16; }
int status_tile(int entry, int k) { return 8000 + 2 * entry + k; }

struct SheetRom : PagesRom {
  explicit SheetRom(Options o = {}) : PagesRom(o) {
    a7_test::Image image(bytes.size());
    image.bytes = bytes;
    // Status icons 0..34: entries 2n and 2n + 1, two tiles each.
    std::vector<std::vector<uint8_t>> entries;
    for (int e = 0; e < 70; ++e) {
      std::vector<uint8_t> b = tile_bytes(status_tile(e, 0)), c = tile_bytes(status_tile(e, 1));
      b.insert(b.end(), c.begin(), c.end());
      entries.push_back(b);
    }
    a7_test::put_archive(image, zan::rel::kStatusIconArchive, 4, 4, entries, {0});
    for (int e = 0; e < 70; ++e)
      image.put(zan::rel::kStatusIconPalettes + e, {static_cast<uint8_t>(status_entry_palette(e) << 4)});
#if defined(ASHGROVE_RELEASE_JP)
    // The empty talent's mark: ink in columns 2..5 only.
    image.put(zan::rel::kFontGlyphs + 64 * 0x393,
              cells(16, [](int c, int r) { return c >= 2 && c <= 5 ? glyph_index(0x393, c, r) | 1 : 0; }));
#endif
    bytes = image.bytes;
    publish();
  }
};

// The real calls, which the help double passes through to.
const zan::SheetPageCalls g_real = zan::sheet_page_calls();

int help_double(const zan::PagePainter& painter, const zan::UnitSheet& sheet, int palette, uint32_t* canvas, int limit,
                const int16_t* title, int title_count, int minimum) {
  g_help_calls.push_back({palette, limit});
  if (g_forced_height < 0) return g_real.layout_help(painter, sheet, palette, canvas, limit, title, title_count, minimum);
  for (int i = 0; i < zan::kPageWidth * zan::kPageHeight; ++i) {
    const uint32_t c = canvas[i];
    const auto dim = [c](int shift) { return ((((c >> shift) & 0xFF) * 9) >> 4) << shift; };
    canvas[i] = (c & 0xFF000000u) | dim(16) | dim(8) | dim(0);
  }
  return g_forced_height;
}
int arrow_double() { return g_arrow; }
const ScopedCalls<zan::SheetPageCalls> g_doubles{zan::sheet_page_calls(),
                                                 {.confirm_arrow_palette = arrow_double, .layout_help = help_double}};

}  // namespace

namespace {

class SheetCompose : public ::testing::Test {
 protected:
  SheetRom rom;
  Canvas canvas;
  zan::UnitSheet sheet{}, second{};

  void SetUp() override {
    ASSERT_TRUE(zan::sheet_art()->ready);
    zan::blank_unit_sheet(&sheet);
    zan::blank_unit_sheet(&second);
    sheet.valid = 1;
    second.valid = 1;
    second.side = 1;
    zan::set_sheet_slide_clock(test_clock);
    zan::g_sheet_slide_shown = false;
    zan::g_sheet_slide_start = -1;
    zan::g_sheet_slide_from = 0;
    zan::g_sheet_slide = 0;
    zan::g_sheet_page.exchange(0);
    zan::g_sheet_selection.exchange(-1);
    g_arrow = -1;
    g_now = 100;
    g_help_calls.clear();
    g_forced_height = -1;
  }
  void TearDown() override {
    zan::set_sheet_slide_clock(nullptr);
    zan::g_sheet_page.exchange(0);
    zan::g_sheet_selection.exchange(-1);
  }
  uint8_t compose(int page = -1, const zan::UnitSheet* other = nullptr) {
    canvas = Canvas();
    return zan::compose_sheet_page(sheet, canvas.data(), other, page);
  }
  // Art tile n at (x, y) in bank 1 palette p, over whatever lies below.
  int tile(int x, int y, int n, int p) const { return tile_misses(canvas, x, y, n, 1, p, 0); }
  int box(int x, int y, int first, int p) const {
    return tile(x, y, first, p) + tile(x + 8, y, first + 1, p) + tile(x, y + 8, first + 2, p) +
           tile(x + 8, y + 8, first + 3, p);
  }
  // A page painted only with the window frames the layout puts behind its
  // rows, for the parts of the page where nothing else should be.
  Canvas frames(std::initializer_list<std::array<int, 5>> windows) const {
    Canvas c(zan::kPageHeight, kBlack);
    const zan::PagePainter p = painter_on(c, zan::sheet_art(), rom);
    for (const auto& w : windows) zan::paint_window(p, w[0], w[1], w[2], w[3], w[4]);
    return c;
  }
  static bool same(const Canvas& a, const Canvas& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (a.at(x, y) != b.at(x, y)) return false;
    return true;
  }
  void text(int n) {
    sheet.text_glyph_count = n;
    for (int k = 0; k < n; ++k) sheet.text_glyphs[k] = static_cast<int16_t>(k % 20);
  }
};

TEST_F(SheetCompose, NothingIsPaintedWithoutACanvasAValidSheetTheArtOrAnImage) {
  EXPECT_EQ(zan::compose_sheet_page(sheet, nullptr, nullptr, 0), 0);
  sheet.valid = 0;
  EXPECT_EQ(compose(0), 0);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  sheet.valid = 1;
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(compose(0), 0);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
}

TEST_F(SheetCompose, NoArtNoPage) {
  SheetRom bad(Options{2, true});
  zan::UnitSheet s{};
  zan::blank_unit_sheet(&s);
  s.valid = 1;
  Canvas c;
  EXPECT_EQ(zan::compose_sheet_page(s, c.data(), nullptr, 0), 0);
  EXPECT_FALSE(box_painted(c, 0, 0, 247, 183));
}

TEST_F(SheetCompose, PageZeroHeadingsAndWindowsForEveryPageButOne) {
  for (int page : {0, 2, -1}) {
    SCOPED_TRACE(page);
    sheet.side = page == 2 ? 1 : 0;
    const int g = sheet.side + 4;
    ASSERT_EQ(compose(page), 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(tile(8 + 8 * k, 88, 183 + k, 12), 0) << k;
      EXPECT_EQ(tile(120 + 8 * k, 88, 187 + k, 12), 0) << k;
    }
    EXPECT_EQ(tile(200, 88, 292, 12) + tile(208, 88, 293, 12) + tile(224, 88, 312, 12) + tile(232, 88, 313, 12), 0);
    // The frames' corners: the equipment window ends at x 111, the talent
    // window starts at 112.
    EXPECT_EQ(tile(0, 0, 9, g) + tile(240, 0, 10, g), 0);
    EXPECT_EQ(tile(104, 88, 10, g) + tile(112, 88, 9, g) + tile(104, 176, 12, g) + tile(240, 176, 12, g), 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(box(8, 100 + 20 * r, 1, g), 0) << r;
  }
}

TEST_F(SheetCompose, EquipmentRowsShowTheItemIconWhenTheCartridgeHasOne) {
  struct Case {
    int32_t stored, item;
    bool icon, name;
  };
  const Case cases[] = {{7, 7, true, true}, {200, 200, false, true}, {230, 0, false, true}, {0, 0, false, false}};
  for (int r = 0; r < 4; ++r) {
    sheet.equip_id[r] = cases[r].stored;
    sheet.equip_base_id[r] = cases[r].item;
    zan::clear_sheet_name(&sheet.equip_name[r]);
    sheet.equip_name[r].glyph_count = 1;
    sheet.equip_name[r].glyphs[0] = static_cast<int16_t>(10 + r);
  }
  ASSERT_EQ(compose(0), 1);
  const Canvas bare = frames({{0, 11, 13, 22, 4}});
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const Case& c = cases[r];
    const int y = 100 + 20 * r;
    if (c.icon) {
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(tile_misses(canvas, 8 + 8 * (k % 2), y + 8 * (k / 2), PagesRom::item_icon_tile(c.item, k), 2,
                              icon_palette(c.item), 0),
                  0)
            << k;
    } else {
      EXPECT_EQ(box(8, y, 1, 4), 0);
    }
#if defined(ASHGROVE_RELEASE_USA)
    if (c.name) {
      EXPECT_EQ(glyph_misses(canvas, 10 + r, 28, y), 0);
    }
#endif
    if (!c.name) {
      EXPECT_TRUE(same(canvas, bare, 28, y, 111, y + 15));
    }
  }
}

TEST_F(SheetCompose, TalentRowsByTheirId) {
  sheet.talent_id[0] = 9;
  sheet.talent_category[0] = 3;
  sheet.talent_pow[0] = 42;
  sheet.talent_mp[0] = 7;
  sheet.talent_id[1] = -1;
  sheet.talent_id[2] = 0;
  sheet.talent_pow[2] = 55;
  sheet.talent_id[3] = 0;
  ASSERT_EQ(compose(0), 1);
  const auto kind_icon = [&](int x, int y, std::array<int, 4> m) {
    int misses = 0;
    for (int k = 0; k < 4; ++k) misses += tile(x + 8 * (k % 2), y + 8 * (k / 2), 250 + m[k], kind_palette(m[k]));
    return misses;
  };
  const auto big_digit = [&](int x, int y, int d) { return tile(x, y, 41 + 2 * d, 4) + tile(x, y + 8, 42 + 2 * d, 4); };
  // Row 0: the kind's icon, POW 42 and MP 7 (its tens left out).
  EXPECT_EQ(kind_icon(116, 100, {0, 1, 2, 5}), 0);
  EXPECT_EQ(big_digit(200, 100, 4) + big_digit(208, 100, 2) + big_digit(232, 100, 7), 0);
  // Row 1: the empty talent's icon, its mark twice and dashes.
  EXPECT_EQ(kind_icon(116, 120, {34, 35, 36, 37}), 0);
  for (int x : {200, 208, 224, 232}) EXPECT_EQ(tile(x, 120, 63, 4) + tile(x, 128, 64, 4), 0) << x;
#if defined(ASHGROVE_RELEASE_USA)
  const int advance = font_width(76);
  EXPECT_EQ(glyph_misses(canvas, 76, 132, 120, false, advance), 0);
  EXPECT_EQ(glyph_misses(canvas, 76, 132 + advance, 120), 0);
#else
  // Measured: ink in columns 2..5, so drawn 2 pixels left of the pen and
  // 5 pixels apart.
  const auto mark = [](int c, int r) { return c >= 2 && c <= 5 ? glyph_index(0x393, c, r) | 1 : 0; };
  const auto ink = [](uint32_t i) { return colour(1, 4, static_cast<int>(i)); };
  EXPECT_EQ(picture_misses(canvas, 130, 120, 16, mark, ink, 0, 7), 0);
  EXPECT_EQ(picture_misses(canvas, 135, 120, 16, mark, ink, 0), 0);
#endif
  // Rows 2 and 3: the window as it is.
  const Canvas bare = frames({{14, 11, 30, 22, 4}});
  EXPECT_TRUE(same(canvas, bare, 112, 140, 247, 175));
}

TEST_F(SheetCompose, EmblemPageCellsAndStatusIcons) {
  struct Case {
    uint32_t bits;
    int32_t variant;
    int cell, icon;
  };
  const Case cases[] = {{1u << 31, 2, 31, 33}, {1u << 31, 0, 31, 34}, {1u << 31, 1, 31, 32},
                        {1u << 11, 2, 11, 11}, {1u << 11, 0, 11, 12}, {1u << 20, 0, 20, 21},
                        {1u << 3, 0, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    sheet.status_bits = c.bits;
    sheet.status_variant = c.variant;
    zan::g_sheet_page.exchange(1);
    ASSERT_EQ(compose(-1), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(tile(8 + 8 * k, 88, 351 + k, 12), 0);
    const int x = c.cell % 8 < 4 ? 24 * (c.cell % 8) + 28 : 24 * (c.cell % 8) + 36, y = 100 + 20 * (c.cell / 8);
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 2; ++k)
        EXPECT_EQ(tile(x + 8 * k, y + 8 * h, status_tile(2 * c.icon + h, k), status_entry_palette(2 * c.icon + h)), 0)
            << h << k;
    // Every other cell shows its empty box; the halves of the grid sit 8
    // pixels apart.
    const int other = c.cell == 4 ? 5 : 4;
    EXPECT_EQ(box(24 * (other % 8) + 36, 100 + 20 * (other / 8), 344, 4), 0);
    EXPECT_EQ(box(28, c.cell == 0 ? 120 : 100, 344, 4), 0);
  }
  // The page argument 1 shows it too, whatever the page state.
  zan::g_sheet_page.exchange(0);
  ASSERT_EQ(compose(1), 1);
  EXPECT_EQ(tile(8, 88, 351, 12), 0);
}

TEST_F(SheetCompose, TheSelectedSlotStaysUndimmedBelowAShortHelpBox) {
  sheet.talent_id[1] = 9;
  sheet.talent_category[1] = 2;
  ASSERT_EQ(compose(-1), 1);
  const Canvas plain = canvas;
  text(30);
  struct Case {
    int height;
    bool kept;
  };
  for (const Case& c : {Case{112, true}, Case{120, true}, Case{128, false}}) {
    SCOPED_TRACE(c.height);
    g_forced_height = c.height;
    g_help_calls.clear();
    zan::g_sheet_selection.exchange(5);
    ASSERT_EQ(compose(-1), 1);
    ASSERT_EQ(g_help_calls.size(), 1u);
    EXPECT_EQ(g_help_calls[0].limit, 120);  // the slot's top row
    EXPECT_EQ(g_help_calls[0].palette, 4);
    EXPECT_EQ(same(canvas, plain, 116, 120, 239, 135), c.kept);
    // Around the slot the page is dimmed.
    EXPECT_NE(canvas.at(115, 125), plain.at(115, 125));
    EXPECT_NE(canvas.at(240, 125), plain.at(240, 125));
    EXPECT_NE(canvas.at(150, 119), plain.at(150, 119));
  }
  // No selection, a page given by the caller, or a slot the page does not
  // have: the plain box over the whole page.
  for (const auto& [page, selection] : {std::pair{-1, -1}, std::pair{0, 5}, std::pair{-1, 8}}) {
    g_help_calls.clear();
    zan::g_sheet_selection.exchange(selection);
    ASSERT_EQ(compose(page), 1);
    ASSERT_EQ(g_help_calls.size(), 1u);
    EXPECT_EQ(g_help_calls[0].limit, 184);
    EXPECT_FALSE(same(canvas, plain, 116, 120, 239, 135));
  }
  // The emblem page keeps the selected cell: cell 9 at (52, 120).
  zan::g_sheet_page.exchange(1);
  zan::g_sheet_selection.exchange(-1);
  text(0);
  ASSERT_EQ(compose(-1), 1);
  const Canvas emblems = canvas;
  text(30);
  g_forced_height = 112;
  g_help_calls.clear();
  zan::g_sheet_selection.exchange(9);
  ASSERT_EQ(compose(-1), 1);
  EXPECT_EQ(g_help_calls.at(0).limit, 120);
  EXPECT_TRUE(same(canvas, emblems, 52, 120, 67, 135));
  EXPECT_NE(canvas.at(68, 125), emblems.at(68, 125));
  // Without text there is no box.
  text(0);
  g_help_calls.clear();
  ASSERT_EQ(compose(-1), 1);
  EXPECT_TRUE(g_help_calls.empty());
}

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(SheetCompose, TheRealHelpBoxFitsAboveTheSelectedSlot) {
  ASSERT_EQ(compose(-1), 1);
  const Canvas plain = canvas;
  text(120);
  zan::g_sheet_selection.exchange(4);
  ASSERT_EQ(compose(-1), 1);
  EXPECT_TRUE(same(canvas, plain, 116, 100, 239, 115));
  EXPECT_NE(canvas.at(100, 150), plain.at(100, 150));
}
#endif

TEST_F(SheetCompose, AComparisonSlidesTheLowerBlockWhileTheArrowIsUp) {
  zan::UnitSheet invalid = second;
  invalid.valid = 0;
  ASSERT_EQ(compose(-1, &invalid), 1);
  EXPECT_EQ(tile(8, 88, 183, 12), 0);  // a single unit's page

  sheet.speed = 75;
  second.speed = 75;
  second.hp = 3;
  second.hp_max = 9;
  struct Step {
    double at;
    int arrow, offset;
  };
  // Up from the first comparison: 0, then lround(24 * 0.75) = 18 at 0.075 s
  // and 24 from 0.15 s on.
  const Step up[] = {{100.0, 3, 0}, {100.075, 3, 18}, {100.15, 3, 24}, {100.4, 3, 24}};
  // Gone at 18: back from 18 (11.52 at 0.03 s, 2 at 0.1 s, 0 from 0.15 s);
  // up again in mid-move from 13.33 down to 3.25.
  const Step back[] = {{10.0, 3, 0},    {10.075, 3, 18},  {10.075, -1, 18}, {10.105, -1, 12},
                       {10.175, -1, 2}, {10.225, -1, 0},  {10.5, -1, 0},    {30.0, 0, 0},
                       {30.05, 0, 13},  {30.05, -1, 13},  {30.125, -1, 3}};
  std::vector<Step> steps(std::begin(up), std::end(up));
  steps.push_back({-1, 0, 0});  // the slide state back to its start
  steps.insert(steps.end(), std::begin(back), std::end(back));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    if (s.at < 0) {
      zan::g_sheet_slide_shown = false;
      zan::g_sheet_slide_start = -1;
      zan::g_sheet_slide_from = 0;
      zan::g_sheet_slide = 0;
      continue;
    }
    g_now = s.at;
    g_arrow = s.arrow;
    ASSERT_EQ(compose(-1, &second), 1);
    EXPECT_EQ(zan::g_sheet_slide, s.offset);
    const bool moved = s.offset >= 1 || s.arrow >= 0;
    // The upper block keeps its speed only in the plain layout.
    EXPECT_EQ(tile(200, 64, 348, 4) == 0, !moved);
    // The lower block's HP row moves down with the slide.
    const int hp_row = 92 + 24 + (moved ? s.offset : 0);
    EXPECT_EQ(tile(160, hp_row, 168, 12), 0);
    EXPECT_EQ(tile(200, 92 + 64, 348, 5) == 0, !moved);
    // No page below: the lower window is the second unit's, in its palette.
    EXPECT_EQ(tile(0, 88, 9, 5), 0);
  }
}

}  // namespace
