// The common page art and the building blocks on it, on the synthetic
// cartridge: tiles at their fixed numbers, palette banks, the amount badge,
// kind icons, gauges, two-digit numbers, text, names and portraits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pages_fixture.h"
#include "zan/data/unit_records.h"
#include "zan/pages/sheet_art.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
// Literal texts through the fixture's character table.
const ScopedCalls<zan::SheetArtCalls> g_text_double{zan::sheet_art_calls(),
                                                    {.menu_text_to_glyphs = pages_test::text_to_glyphs}};
#endif

using namespace pages_test;

// The reset must come after the image is withdrawn, or art built by an earlier test could still
// answer as ready. Having no image is not a final failure: the same call succeeds once publish()
// supplies one.
TEST(SheetArt, BuiltByTheFirstCallThatFindsAnImage) {
  zan::set_rom_image(nullptr, 0);
  zan::sheet_art_reset_for_test();
  EXPECT_FALSE(zan::sheet_art()->ready);  // no image yet: tried again later
  PagesRom rom;
  zan::set_rom_image(nullptr, 0);
  EXPECT_FALSE(zan::sheet_art()->ready);
  rom.publish();
  const zan::SheetArt* art = zan::sheet_art();
  ASSERT_TRUE(art->ready);
  // That is room for 1024 tiles of 32 bytes, so tile n starts at byte 32 * n.
  ASSERT_EQ(art->tiles.size(), 32768u);
  // Each archive's entries laid end to end from its first tile.
  for (int n : {0, 4, 8, 9, 48, 49, 205, 249, 250, 287, 313, 314, 366, 419}) {
    const std::vector<uint8_t> expected = tile_bytes(n);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), art->tiles.begin() + 32 * n)) << n;
  }
  // Tile 419 is the last one compared above, and the space after it must stay zero.
  EXPECT_EQ(art->tiles[32 * 420], 0);
  // Each bank is 16 palettes of 16 colours: k = 71 is palette 4, colour 7, and 255 is palette 15,
  // colour 15.
  for (int k : {0, 1, 64 + 7, 255}) {
    EXPECT_EQ(art->bank1[k], colour(1, k / 16, k % 16)) << k;
    EXPECT_EQ(art->bank2[k], colour(2, k / 16, k % 16)) << k;
  }
}

TEST(SheetArt, OneMissingArchiveLeavesItUnreadyForGood) {
  const std::vector<uint8_t> good = PagesRom().bytes;
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    // Each pass leaves out a different archive, which shows that any one of the four is enough to
    // fail the build.
    PagesRom bad({missing, true});
    EXPECT_FALSE(zan::sheet_art()->ready);
    // The failed build is final: a good image later does not help.
    zan::set_rom_image(good.data(), static_cast<uint32_t>(good.size()));
    EXPECT_FALSE(zan::sheet_art()->ready);
  }
}

// The members are initialised in the order written: the cartridge has to exist before sheet_art()
// is asked, and the painter needs the canvas, art and rom above it.
class SheetArtPaint : public ::testing::Test {
 protected:
  PagesRom rom;
  const zan::SheetArt* art = zan::sheet_art();
  Canvas canvas;
  zan::PagePainter painter = painter_on(canvas, art, rom);
  void SetUp() override { ASSERT_TRUE(art->ready); }
};

// The badge has two fixed tones instead of a palette from the art: index 3 is the light one and
// the other indices passed here give the dark one.
uint32_t badge_colour(uint32_t i) { return i == 3 ? 0xFFFFFFEFu : 0xFF392100u; }
// The three badge tiles: bytes 32..63 of entry 8, then entry 9.
uint32_t badge_index(int tile, int c, int r) {
  // Rows are 4 bytes with the left pixel in the low half of each byte. Tile 2, column 5, row 3 is
  // the high half of byte 32 + 12 + 2 = 46.
  const std::vector<uint8_t> b = PagesRom::badge_bytes(tile == 0 ? 0 : 1);
  const int offset = tile == 0 ? 32 : tile == 1 ? 0 : 32;
  const uint8_t byte = b[offset + 4 * r + c / 2];
  return (c & 1) ? byte >> 4 : byte & 15;
}

TEST_F(SheetArtPaint, AmountsCarryTheBadgeAndReturnTheirLeftEdge) {
  // The layout is built leftwards from x 236: 24 pixels of badge start at 212, a gap of 2 follows,
  // and the 8-pixel digit starts at 202, which is the value returned. Badge and digit sit 4 rows
  // below the given y.
  EXPECT_EQ(zan::paint_amount(painter, canvas.data(), rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), 236,
                              10, 5),
            202);
  for (int t = 0; t < 3; ++t)
    EXPECT_EQ(picture_misses(
                  canvas, 212 + 8 * t, 14, 8, [t](int c, int r) { return badge_index(t, c, r); }, badge_colour,
                  kBackground),
              0)
        << t;
  EXPECT_EQ(tile_misses(canvas, 202, 14, 91, 1, 4), 0);  // "5"
  EXPECT_FALSE(box_painted(canvas, 210, 14, 211, 21));
  Canvas minus;
  zan::PagePainter p = painter_on(minus, art, rom);
  // The minus sign is one more 8-pixel tile left of the digit, so the returned edge moves from 202
  // to 194.
  EXPECT_EQ(zan::paint_amount(p, minus.data(), rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), 236, 8, -7),
            194);
  EXPECT_EQ(tile_misses(minus, 194, 12, 83, 1, 4), 0);
  EXPECT_EQ(tile_misses(minus, 202, 12, 93, 1, 4), 0);
  // A badge that would start left of the canvas is cut there, not wrapped
  // into the row above; one below the painter's rows is not written.
  Canvas edge(40);
  zan::PagePainter e = painter_on(edge, art, rom);
  // The canvas has 40 rows but the painter only 20, so a write past the painter's height stays
  // inside the buffer and can be seen.
  e.height = 20;
  zan::paint_amount(e, edge.data(), rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size()), 20, 10, 1);
  // The badge starts at 20 - 24 = -4 and only its rows 14 to 19 fit. A wrapped pixel would show at
  // the right end of row 13, which is checked next.
  EXPECT_EQ(picture_misses(
                edge, -4, 14, 6, [](int c, int r) { return badge_index(0, c, r); }, badge_colour, kBackground),
            0);
  EXPECT_FALSE(box_painted(edge, 200, 13, 247, 13));
  EXPECT_FALSE(box_painted(edge, 0, 20, 247, 39));
}

TEST_F(SheetArtPaint, KindIconsPickTilesAndTablePalettes) {
  struct Case {
    int32_t flag;
    uint32_t kind, sub;
    int m[4];
    bool strip;
  };
  // A flag of -1 overrides the kind, even for 8 and 11. Kind 8 alone is listed with several subs:
  // 0, 3 and 10 have their own tiles, while sub 7 falls back to the tiles that kind 7 shows.
  const std::vector<Case> cases = {
      {-1, 3, 0, {34, 35, 36, 37}, false}, {1, 4, 0, {0, 1, 2, 6}, false},     {1, 11, 0, {30, 31, 32, 33}, false},
      {1, 15, 0, {26, 27, 28, 29}, false}, {1, 8, 0, {22, 23, 24, 25}, false}, {1, 8, 3, {9, 10, 11, 14}, false},
      {1, 8, 10, {18, 20, 19, 21}, true},  {1, 7, 0, {0, 1, 2, 0}, false},     {1, 8, 7, {0, 1, 2, 0}, false},
      {-1, 8, 10, {34, 35, 36, 37}, false}, {-1, 11, 0, {34, 35, 36, 37}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << t.kind << " sub " << t.sub << " flag " << t.flag);
    Canvas c;
    zan::PagePainter p = painter_on(c, art, rom);
    zan::paint_kind_icon(p, 40, 60, t.flag, t.kind, t.sub);
    for (int k = 0; k < 4; ++k) {
      // A strip puts its four tiles side by side in one row; the other icons are two by two, with
      // bit 0 of k as the column and bit 1 as the row.
      const int x = t.strip ? 40 + 8 * k : 40 + 8 * (k & 1), y = t.strip ? 60 : 60 + 8 * (k >> 1);
      EXPECT_EQ(tile_misses(c, x, y, 250 + t.m[k], 1, kind_palette(t.m[k])), 0) << k;
    }
    if (t.strip) {
      EXPECT_FALSE(box_painted(c, 40, 68, 80, 75));
    }
  }
  zan::paint_emblem_base(painter, 100, 100, 3);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tile_misses(canvas, 100 + 8 * (k & 1), 100 + 8 * (k >> 1), 1 + k, 1, 3), 0);
}

// The mirrored cap: each row read from its right end.
int mirrored_misses(const Canvas& canvas, int x, int y, int n, int p) {
  return picture_misses(
      canvas, x, y, 8, [n](int c, int r) { return tile_index(n, 7 - c, r); },
      [p](uint32_t i) { return colour(1, p, static_cast<int>(i)); }, kBackground);
}

TEST_F(SheetArtPaint, GaugesFillInSixtyFourths) {
  struct Case {
    int32_t value, maximum;
    std::vector<int> cells;  // tile offsets from 194
  };
  // F is the filled length in pixels out of 64, and the expected values are even: 7 of 20 would be
  // 22.4 and gives 22. Each cell covers 8 of them: 22 is two full cells (4), then 6 pixels (3),
  // then empty cells (5). Offsets 1, 2 and 3 stand for 2, 4 and 6 pixels. A value of 1 still shows
  // F = 2, while 0 shows nothing.
  const std::vector<Case> cases = {
      {1, 20, {1, 5, 5, 5, 5, 5, 5, 5}},  // F = 2
      {3, 20, {4, 5, 5, 5, 5, 5, 5, 5}},  // F = 8
      {5, 0, {1, 5, 5, 5, 5, 5, 5, 5}},   // no maximum: F = 2
      {0, 20, {5, 5, 5, 5, 5, 5, 5, 5}},
      {15, 20, {4, 4, 4, 4, 4, 4, 5, 5}},  // F = 48
      {5, 16, {4, 4, 2, 5, 5, 5, 5, 5}},   // F = 20
      {20, 20, {4, 4, 4, 4, 4, 4, 4, 4}},
      {7, 20, {4, 4, 3, 5, 5, 5, 5, 5}},  // F = 22
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.value << " of " << t.maximum);
    Canvas c;
    zan::PagePainter p = painter_on(c, art, rom);
    zan::paint_gauge(p, 4, t.value, t.maximum, 12);
    // The gauge is 80 pixels wide: a cap at x 160, eight cells from 168 to 231, and the same cap
    // tile mirrored at 232. The row argument counts tiles, so row 4 is y 32.
    EXPECT_EQ(tile_misses(c, 160, 32, 194, 1, 12), 0);
    EXPECT_EQ(mirrored_misses(c, 232, 32, 194, 12), 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(tile_misses(c, 168 + 8 * k, 32, 194 + t.cells[k], 1, 12), 0) << k;
  }
  // Mode -1: tiles from 200, palettes from the cartridge's table.
  zan::paint_gauge(painter, 6, 1, 1, -1);
  EXPECT_EQ(tile_misses(canvas, 160, 48, 200, 1, gauge_palette(200)), 0);
  EXPECT_EQ(mirrored_misses(canvas, 232, 48, 200, gauge_palette(200)), 0);
  EXPECT_EQ(tile_misses(canvas, 168, 48, 204, 1, gauge_palette(204)), 0);
}

TEST_F(SheetArtPaint, GaugePairsTintWhatTheLongerGaugeAdds) {
  zan::paint_gauge_pair(painter, 5, 10, 20, false, false);
  // Gauge 10 fills cells 0..3, gauge 5 cells 0..1: cells 2 and 3 (x 184..199)
  // show the full cells blended toward red where the empty cell differs.
  const auto blend = [](uint32_t c, double t0, double t1, double t2, double w) {
    // Each channel is mixed and rounded separately: 100 toward 240 at weight 0.7 is 30 + 168,
    // which gives 198.
    const auto ch = [&](int shift, double t) {
      return static_cast<uint32_t>(std::floor(((c >> shift) & 255) * (1 - w) + t * w + 0.5)) << shift;
    };
    return 0xFF000000u | ch(16, t0) | ch(8, t1) | ch(0, t2);
  };
  for (int x = 168; x < 232; ++x)
    for (int y = 32; y < 40; ++y) {
      const int cell = (x - 168) / 8, c = (x - 168) % 8, r = y - 32;
      const uint32_t full = tile_index(198, c, r), empty = tile_index(199, c, r);
      const uint32_t kept = cell < 4 ? (full ? colour(1, 12, static_cast<int>(full)) : kBackground)
                                     : (empty ? colour(1, 12, static_cast<int>(empty)) : kBackground);
      uint32_t shown = kept;
      if (cell >= 2 && cell < 4) {
        // This is the pixel left if the shorter gauge's empty cell were painted over the full one.
        // Index 0 leaves the full cell's pixel in place, so such pixels count as equal and keep
        // their colour.
        const uint32_t now = empty ? colour(1, 12, static_cast<int>(empty)) : kept;
        shown = now == kept ? kept : blend(kept, 240, 48, 40, 0.7);
      }
      ASSERT_EQ(canvas.at(x, y), shown) << x << "," << y;
    }
  Canvas c1, c2;
  zan::PagePainter p1 = painter_on(c1, art, rom), p2 = painter_on(c2, art, rom);
  // With the longer gauge first there is nothing to tint, so the whole canvas must match a single
  // gauge of 10 in 20.
  zan::paint_gauge_pair(p1, 10, 5, 20, true, true);  // a >= b: gauge a alone
  zan::paint_gauge(p2, 4, 10, 20, 12);
  EXPECT_EQ(c1.pixels, c2.pixels);
}

TEST_F(SheetArtPaint, TwoDigitNumbersShowTheLastTwoDigits) {
  struct Case {
    int32_t v;
    int tens, ones;  // -1: none
  };
  // A tens digit of 0 is left blank even when hundreds were dropped, so 100 shows a lone 0 just as
  // 7 shows a lone 7.
  for (const Case& t : {Case{7, -1, 7}, Case{100, -1, 0}, Case{123, 2, 3}, Case{45, 4, 5}}) {
    SCOPED_TRACE(t.v);
    Canvas c;
    zan::PagePainter p = painter_on(c, art, rom);
    zan::paint_two_digits(p, 50, 70, t.v);
    if (t.tens < 0) {
      EXPECT_FALSE(box_painted(c, 50, 70, 57, 85));
    } else {
      // A digit is two tiles high, the upper at 41 + 2 * d and the lower at 42 + 2 * d: a 4 uses
      // tiles 49 and 50. The ones digit stays at x + 8 whether or not there is a tens digit.
      EXPECT_EQ(tile_misses(c, 50, 70, 41 + 2 * t.tens, 1, 4), 0);
      EXPECT_EQ(tile_misses(c, 50, 78, 42 + 2 * t.tens, 1, 4), 0);
    }
    EXPECT_EQ(tile_misses(c, 58, 70, 41 + 2 * t.ones, 1, 4), 0);
    EXPECT_EQ(tile_misses(c, 58, 78, 42 + 2 * t.ones, 1, 4), 0);
  }
}

TEST_F(SheetArtPaint, PortraitsTakeEitherArchiveRoad) {
  zan::paint_portrait(painter, 2, 1, 2, 3);
  for (int k = 0; k < 36; ++k)
    EXPECT_EQ(tile_misses(canvas, 8 * (2 + k % 6), 8 * (3 + k / 6), portrait_tile(2, k), 3, 1), 0) << k;
  // Portrait 0 means none: the six by six tiles it would cover from column 20, row 3 stay
  // untouched.
  zan::paint_portrait(painter, 0, 1, 20, 3);
  EXPECT_FALSE(box_painted(canvas, 160, 24, 247, 71));

  // This cartridge sends the portrait down the other road: the art is still ready, but the picture
  // has 30 tiles in five columns instead of 36 in six.
  PagesRom no18({-1, false});
  Canvas c;
  zan::PagePainter p = painter_on(c, zan::sheet_art(), no18);
  ASSERT_TRUE(p.art->ready);
  zan::paint_portrait(p, 1, 2, 0, 0);
  // 30 tiles: 0..15 in rows 0..3 at columns 0..3, 16..19 down column 4,
  // 20..27 in rows 4 and 5, 28 and 29 down column 4; 4 pixels right.
  const auto cell = [](int t) {
    // Tile 18 goes to column 4, row 2; tile 21 to column 1, row 4; tile 29 to column 4, row 5.
    if (t < 16) return std::pair{t % 4, t / 4};
    if (t < 20) return std::pair{4, t - 16};
    if (t < 28) return std::pair{(t - 20) % 4, 4 + (t - 20) / 4};
    return std::pair{4, 4 + t - 28};
  };
  for (int t = 0; t < 30; ++t) {
    const auto [col, row] = cell(t);
    EXPECT_EQ(tile_misses(c, 4 + 8 * col, 8 * row, portrait_tile(1, t), 3, 2), 0) << t;
  }
  // Five columns moved right by 4 pixels cover x 4 to 43, which centres them in the usual 48.
  EXPECT_FALSE(box_painted(c, 44, 0, 51, 47));  // column 5 stays empty
}

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(SheetArtPaint, MenuTextAndNamesInTheGameFont) {
  // "Ab 1": codes 0, 27, 137, 53.
  EXPECT_EQ(zan::paint_menu_text(painter, "Ab 1", 30, 40), 3 + font_width(27) + 4 + font_width(53));
  // Only the first 3 columns are compared, because the next glyph starts at x 33 and may draw over
  // the rest.
  EXPECT_EQ(glyph_misses(canvas, 0, 30, 40, false, 3), 0);
  EXPECT_EQ(glyph_misses(canvas, 53, 30 + 3 + font_width(27) + 4, 40), 0);
  EXPECT_EQ(zan::paint_menu_text(painter, "", 30, 40), 0);

  zan::SheetName name{};
  // A plate_ref of -1 selects the glyph codes; any other value used here names a plate picture.
  name.plate_ref = -1;
  name.glyphs[0] = 2, name.glyphs[1] = 9;
  name.glyph_count = 2;
  EXPECT_EQ(zan::paint_name_glyphs(painter, name, 100, 100), font_width(2) + font_width(9));
  EXPECT_EQ(glyph_misses(canvas, 9, 100 + font_width(2), 100), 0);
  name.glyph_count = 0;
  EXPECT_EQ(zan::paint_name_glyphs(painter, name, 100, 140), 0);

  zan::SheetName plate{};
  plate.plate_ref = kPlate;
  zan::PagePainter tinted = painter;
  tinted.tint = 1;
  // The plate's width comes from its columns of 8 pixels, not from glyph_count, which is 0 here.
  EXPECT_EQ(zan::paint_name_glyphs(tinted, plate, 20, 150), 8 * kPlateColumns);
  for (int k = 0; k < kPlateColumns; ++k)
    EXPECT_EQ(glyph_misses(canvas, PagesRom::plate_seed(k), 20 + 8 * k, 150, true), 0);
}
#endif

}  // namespace
