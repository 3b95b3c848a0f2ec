// The Japanese release keeps its page art, palettes and portraits elsewhere:
// the same cases over its addresses, then what only this release has (the
// glyph labels and run widths) and the price tag's limits.
#include "test_sheet_art.cpp"

#include "zan/pages/jp_glyphs.h"

namespace {

using namespace pages_test;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

TEST(SheetArtJp, AnArchiveTooLargeForTheTilesLeavesItUnreadyForGood) {
  const std::vector<uint8_t> good = PagesRom().bytes;
  // Archive 4 starts at tile 314, 22720 bytes before the end of the tiles:
  // 22 entries of 1024 bytes fit, 23 do not.
  for (const int entries : {22, 23}) {
    SCOPED_TRACE(entries);
    PagesRom rom;
    a7_test::Image image(rom.bytes.size());
    image.bytes = rom.bytes;
    a7_test::put_archive(image, zan::rel::kSheetArtArchives[3], 3, 8,
                         std::vector<std::vector<uint8_t>>(entries, std::vector<uint8_t>(1024, 0)),
                         std::vector<uint8_t>(256, 0));
    rom.bytes = image.bytes;
    rom.publish();
    zan::sheet_art_reset_for_test();
    EXPECT_EQ(zan::sheet_art()->ready, entries == 22);
    zan::set_rom_image(good.data(), static_cast<uint32_t>(good.size()));
    EXPECT_EQ(zan::sheet_art()->ready, entries == 22);  // no second build
  }
}

TEST_F(SheetArtPaint, PriceTagDigitsThenTheCoin) {
  const auto size = static_cast<uint32_t>(rom.bytes.size());
  EXPECT_EQ(zan::paint_price_tag(painter, canvas.data(), rom.bytes.data(), size, 236, 10, 1234), 178);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tile_misses(canvas, 178 + 8 * k, 14, 87 + k, 1, 4), 0) << k;
  for (int t = 0; t < 3; ++t)
    EXPECT_EQ(picture_misses(
                  canvas, 212 + 8 * t, 14, 8, [t](int c, int r) { return badge_index(t, c, r); }, badge_colour,
                  kBackground),
              0)
        << t;
  EXPECT_FALSE(box_painted(canvas, 236, 0, 247, 183));
  EXPECT_FALSE(box_painted(canvas, 210, 14, 211, 21));

  // Near the right edge: the coin's last columns are dropped, never wrapped
  // into the next row.
  Canvas edge;
  zan::PagePainter e = painter_on(edge, art, rom);
  EXPECT_EQ(zan::paint_price_tag(e, edge.data(), rom.bytes.data(), size, 252, 10, 5), 218);
  EXPECT_EQ(picture_misses(
                edge, 244, 14, 8, [](int c, int r) { return badge_index(2, c, r); }, badge_colour, kBackground, 4),
            0);
  EXPECT_FALSE(box_painted(edge, 0, 14, 15, 22));
}

TEST(SheetArtJp, AShortCoinArchiveLeavesTheDigitsOnly) {
  PagesRom rom;
  a7_test::Image image(rom.bytes.size());
  image.bytes = rom.bytes;
  a7_test::put_archive(image, zan::rel::kAmountBadgeArchive, 4, 2,
                       std::vector<std::vector<uint8_t>>(10, std::vector<uint8_t>(48, 0x13)), {1, 2, 3, 4});
  rom.bytes = image.bytes;
  rom.publish();
  zan::sheet_art_reset_for_test();
  ASSERT_TRUE(zan::sheet_art()->ready);
  Canvas canvas;
  zan::PagePainter p = painter_on(canvas, zan::sheet_art(), rom);
  EXPECT_EQ(zan::paint_price_tag(p, canvas.data(), rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), 236, 8,
                                 40),
            194);
  EXPECT_EQ(tile_misses(canvas, 194, 12, 90, 1, 4), 0);
  EXPECT_EQ(tile_misses(canvas, 202, 12, 86, 1, 4), 0);
  EXPECT_FALSE(box_painted(canvas, 210, 0, 247, 183));
}

TEST_F(SheetArtPaint, LabelsAndRunWidthsFollowTheMeasuredFont) {
  // "Ab c": capital A 185, b 212, the space 0xEFFF, c 213.
  const int w = jp_advance(185) + jp_advance(212) + 4 + jp_advance(213);
  const uint16_t codes[] = {185, 212, 0xEFFF, 213};
  EXPECT_EQ(zan::glyph_run_width_jp(rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), codes, 4),
            static_cast<uint32_t>(w));
  EXPECT_EQ(zan::glyph_run_width_jp(rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), codes, 0), 0u);
  EXPECT_EQ(zan::paint_label_jp(painter, "Ab c", 30, 40), static_cast<uint32_t>(w));
  EXPECT_EQ(glyph_misses(canvas, 185, 30 - jp_left(185), 40), 0);
  EXPECT_EQ(glyph_misses(canvas, 212, 30 + jp_advance(185) - jp_left(212), 40), 0);
  EXPECT_EQ(glyph_misses(canvas, 213, 30 + w - jp_advance(213) - jp_left(213), 40), 0);
  // Codes outside the measured bands count 8, zero and the E000 band too.
  const uint16_t plain[] = {0x300, 0, 0xE005};
  EXPECT_EQ(zan::glyph_run_width_jp(rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), plain, 3), 24u);

  // Dimmed: the two greys. An empty text paints nothing.
  Canvas dim;
  zan::PagePainter d = painter_on(dim, art, rom);
  d.tint = 1;
  zan::paint_label_jp(d, "b", 100, 100);
  EXPECT_EQ(glyph_misses(dim, 212, 100 - jp_left(212), 100, true), 0);
  Canvas none;
  zan::PagePainter n = painter_on(none, art, rom);
  EXPECT_EQ(zan::paint_label_jp(n, "", 10, 10), 0u);
  EXPECT_EQ(zan::paint_label_jp(n, nullptr, 10, 10), 0u);
  EXPECT_FALSE(box_painted(none, 0, 0, 247, 183));
}

}  // namespace
