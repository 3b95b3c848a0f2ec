// The page primitives on the synthetic cartridge's art: each tile has its
// own pattern and each palette its own colours, so a wrong tile, palette,
// position or mirror shows at a known pixel.
#include <gtest/gtest.h>

#include <vector>

#include "pages_fixture.h"
#include "zan/pages/page_painter.h"
#include "zan/pages/sheet_art.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
// Literal texts through the fixture's character table.
const ScopedCalls<zan::SheetArtCalls> g_text_double{zan::sheet_art_calls(),
                                                    {.menu_text_to_glyphs = pages_test::text_to_glyphs}};
#endif

using namespace pages_test;

class PagePainterTest : public ::testing::Test {
 protected:
  PagesRom rom;
  const zan::SheetArt* art = zan::sheet_art();
  Canvas canvas;
  zan::PagePainter painter = painter_on(canvas, art, rom);
  void SetUp() override { ASSERT_TRUE(art->ready); }
};

TEST_F(PagePainterTest, TilesFollowThePlotRule) {
  zan::paint_tile(painter, 16, 8, 37, 6);
  EXPECT_EQ(tile_misses(canvas, 16, 8, 37, 1, 6), 0);
  // At x 244 only the tile's four left columns land; nothing wraps.
  zan::paint_tile(painter, 244, 40, 38, 2);
  EXPECT_EQ(picture_misses(canvas, 244, 40, 8, [](int c, int r) { return tile_index(38, c, r); },
                           [](uint32_t i) { return colour(1, 2, static_cast<int>(i)); }, kBackground, 4),
            0);
  for (int r = 41; r < 48; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(canvas.at(c, r), kBackground) << c << "," << r;
  // Origin -4 at x 0: its four right columns at canvas 0..3.
  zan::PagePainter shifted = painter;
  shifted.origin_x = -4;
  shifted.origin_y = 100;
  zan::paint_tile(shifted, 0, 0, 39, 3);
  EXPECT_EQ(picture_misses(canvas, 0, 100, 8, [](int c, int r) { return tile_index(39, c + 4, r); },
                           [](uint32_t i) { return colour(1, 3, static_cast<int>(i)); }, kBackground, 4),
            0);
  EXPECT_FALSE(box_painted(canvas, 4, 100, 11, 107));
  // Rows from the painter's height on are left alone.
  zan::PagePainter short_painter = painter;
  short_painter.height = 124;
  zan::paint_tile(short_painter, 80, 120, 40, 5);
  EXPECT_EQ(picture_misses(canvas, 80, 120, 4, [](int c, int r) { return tile_index(40, c, r); },
                           [](uint32_t i) { return colour(1, 5, static_cast<int>(i)); }, kBackground),
            0);
  EXPECT_FALSE(box_painted(canvas, 80, 124, 87, 127));
}

TEST_F(PagePainterTest, WindowsUseTheFrameTilesAndTheShiftingInside) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::vector<int>> tiles;  // rows of tiles from (x0, y0); empty: nothing
  };
  const std::vector<Case> cases = {
      {3, 2, 3, 5, {{9}, {15}, {15}, {11}}},
      {5, 1, 4, 3, {}},
      {0, 0, 3, 1, {{9, 13, 13, 10}, {11, 14, 14, 12}}},
      {1, 1, 6, 4, {{9, 13, 13, 13, 13, 10}, {15, 5, 6, 7, 8, 16}, {15, 7, 8, 5, 6, 16}, {11, 14, 14, 14, 14, 12}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "window " << t.x0 << "," << t.y0 << "," << t.x1 << "," << t.y1);
    Canvas fresh;
    zan::PagePainter p = painter_on(fresh, art, rom);
    zan::paint_window(p, t.x0, t.y0, t.x1, t.y1, 7);
    if (t.tiles.empty()) {
      EXPECT_FALSE(box_painted(fresh, 0, 0, 247, 183));
    }
    for (size_t r = 0; r < t.tiles.size(); ++r)
      for (size_t c = 0; c < t.tiles[r].size(); ++c)
        EXPECT_EQ(tile_misses(fresh, 8 * (t.x0 + static_cast<int>(c)), 8 * (t.y0 + static_cast<int>(r)), t.tiles[r][c],
                              1, 7),
                  0)
            << "row " << r << " column " << c;
  }
  zan::paint_page_frame(painter, 0);
  EXPECT_EQ(tile_misses(canvas, 0, 0, 9, 1, 4), 0);
  for (int c = 1; c < 30; ++c) EXPECT_EQ(tile_misses(canvas, 8 * c, 0, 13, 1, 4), 0) << c;
  EXPECT_EQ(tile_misses(canvas, 240, 0, 10, 1, 4), 0);
  EXPECT_FALSE(box_painted(canvas, 0, 8, 247, 183));
}

// The digit pixels: palette 4, dark ones in `sign` when it is not 0.
int digit_misses(const Canvas& canvas, int x, int y, int digit, uint32_t sign) {
  return picture_misses(
      canvas, x, y, 8, [digit](int c, int r) { return tile_index(86 + digit, c, r); },
      [sign](uint32_t i) {
        const uint32_t c = colour(1, 4, static_cast<int>(i));
        return sign != 0 && dark(c) ? sign : c;
      },
      kBackground);
}

TEST_F(PagePainterTest, SignedNumbersColourDarkPixelsAndMarkTheSign) {
  zan::paint_signed_number(painter, 10, 2, 0);
  EXPECT_EQ(digit_misses(canvas, 80, 16, 0, 0), 0);
  EXPECT_FALSE(box_painted(canvas, 60, 16, 79, 23));  // no mark

  zan::paint_signed_number(painter, 10, 6, -45);
  EXPECT_EQ(digit_misses(canvas, 72, 48, 4, 0xFFD02818), 0);
  EXPECT_EQ(digit_misses(canvas, 80, 48, 5, 0xFFD02818), 0);
  for (int x = 60; x < 72; ++x)
    for (int y = 48; y < 56; ++y) {
      const bool bar = x >= 65 && x <= 70 && (y == 51 || y == 52);
      EXPECT_EQ(canvas.at(x, y), bar ? 0xFFD02818u : kBackground) << x << "," << y;
    }

  zan::paint_signed_number(painter, 5, 12, 7);
  EXPECT_EQ(digit_misses(canvas, 40, 96, 7, 0xFF2918C6), 0);
  for (int x = 30; x < 40; ++x)
    for (int y = 96; y < 104; ++y) {
      const bool bar = x >= 33 && x <= 38 && (y == 99 || y == 100);
      const bool stem = (x == 35 || x == 36) && y >= 97 && y <= 102;
      EXPECT_EQ(canvas.at(x, y), bar || stem ? 0xFF2918C6u : kBackground) << x << "," << y;
    }
}

TEST_F(PagePainterTest, ArchiveIconsTakeTwoEntriesAndTheirPalettes) {
  zan::paint_archive_icon(painter, kIconArchive, kIconTable, 1, 40, 40);
  // Entries 2 and 3: tiles 3004 / 3005 on top in palette 11, 3006 / 3007
  // below in palette 12.
  EXPECT_EQ(tile_misses(canvas, 40, 40, 3004, 1, 11), 0);
  EXPECT_EQ(tile_misses(canvas, 48, 40, 3005, 1, 11), 0);
  EXPECT_EQ(tile_misses(canvas, 40, 48, 3006, 1, 12), 0);
  EXPECT_EQ(tile_misses(canvas, 48, 48, 3007, 1, 12), 0);
  // Without entry 3 the top half stays and the bottom is not painted.
  zan::paint_archive_icon(painter, kShortIconArchive, kIconTable, 1, 100, 40);
  EXPECT_EQ(tile_misses(canvas, 100, 40, 3004, 1, 11), 0);
  EXPECT_FALSE(box_painted(canvas, 100, 48, 115, 55));
  // A table byte outside the image means palette 4.
  zan::paint_archive_icon(painter, kIconArchive, 0x08000000 + kImageSize, 0, 160, 40);
  EXPECT_EQ(tile_misses(canvas, 160, 40, 3000, 1, 4), 0);
}

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(PagePainterTest, ItemIconsOnlyForIdsOneTo199) {
  zan::paint_item_icon(painter, 0, 10, 10);
  zan::paint_item_icon(painter, 200, 10, 10);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  for (int id : {1, 17, 199}) {
    Canvas fresh;
    zan::PagePainter p = painter_on(fresh, art, rom);
    zan::paint_item_icon(p, id, 20, 30);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(tile_misses(fresh, 20 + 8 * (k & 1), 30 + 8 * (k >> 1), PagesRom::item_icon_tile(id, k), 2,
                            icon_palette(id)),
                0)
          << id << " tile " << k;
  }
}

TEST_F(PagePainterTest, GlyphRunsAdvanceByTheWidthTable) {
  const int16_t codes[] = {0, 1, 137, 2};
  zan::paint_glyphs(painter, codes, 4, 20, 50);
  // Widths 3, 4, space 4: the glyphs at 20, 23 and 31; each glyph's columns
  // up to the next one's start are its own.
  EXPECT_EQ(glyph_misses(canvas, 0, 20, 50, false, 3), 0);
  EXPECT_EQ(glyph_misses(canvas, 1, 23, 50, false, 8), 0);
  EXPECT_EQ(glyph_misses(canvas, 2, 31, 50), 0);
  zan::PagePainter tinted = painter;
  tinted.tint = 1;
  zan::paint_glyphs(tinted, codes + 3, 1, 100, 80);
  EXPECT_EQ(glyph_misses(canvas, 2, 100, 80, true), 0);
  zan::paint_glyphs(painter, codes, 0, 150, 120);
  EXPECT_FALSE(box_painted(canvas, 150, 120, 170, 140));
  EXPECT_EQ(zan::glyphs_width(painter, codes, 4), 3 + 4 + 4 + 5);
  // A width byte outside the image advances 6.
  zan::PagePainter cut = painter;
  cut.rom_size = zan::rel::kFontWidths - 0x08000000;
  EXPECT_EQ(zan::glyph_width(cut, 2), 6);
}
#endif

}  // namespace
