// The unit page header on the synthetic cartridge: every element at its
// place, tile and palette, computed from the header's layout and the
// fixture's tile patterns, never read back from the painter.
#include <gtest/gtest.h>

#include <vector>

#include "pages_fixture.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/unit_page.h"

namespace {

using namespace pages_test;

int support_palette(int m) { return (m * 7 + 5) % 16; }
int tile_palette(int tile) { return (tile * 11 + 2) % 16; }
constexpr int kLandIcon = 6000, kWaterIcon = 6100;  // icon tile seeds
constexpr int kWidePlate = 7, kWidePlateColumns = 5;

struct UnitPageRom : PagesRom {
  UnitPageRom() {
    a7_test::Image image(bytes.size());
    image.bytes = bytes;
    // Tiles 0..255 each their own palette (the table's bytes for later tiles
    // are the next archive's), and the support strip's table.
    for (int t = 0; t < 256; t += 2)
      image.put(zan::rel::kGaugePalettes + t / 2, {static_cast<uint8_t>(tile_palette(t) << 4 | tile_palette(t + 1))});
    for (int m = 0; m < 30; m += 2)
      image.put(zan::rel::kSupportPalettes + m / 2,
                {static_cast<uint8_t>(support_palette(m) << 4 | support_palette(m + 1))});
    // Element emblems: element e starts at tile 250 + 4e; element 2 at 1022.
    for (int e = 0; e < 7; ++e) {
      const int first = e == 2 ? 1022 : 100 + 4 * e;
      image.put(zan::rel::kElementEmblems + 2 * e, {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)});
    }
    // Movement icons: icon n is entries 2n (top) and 2n + 1, two tiles each.
    for (const auto& [archive, table, seed] : {std::tuple{zan::rel::kLandIcons, zan::rel::kLandIconPalettes, kLandIcon},
                                               std::tuple{zan::rel::kWaterIcons, zan::rel::kWaterIconPalettes, kWaterIcon}}) {
      std::vector<std::vector<uint8_t>> entries;
      for (int e = 0; e < 6; ++e) {
        std::vector<uint8_t> b = tile_bytes(seed + 2 * e), c = tile_bytes(seed + 2 * e + 1);
        b.insert(b.end(), c.begin(), c.end());
        entries.push_back(b);
      }
      a7_test::put_archive(image, archive, 4, 4, entries, {0});
      for (int e = 0; e < 6; ++e) image.put(table + e, {static_cast<uint8_t>(((e + 3) % 16) << 4)});
    }
#if defined(ASHGROVE_RELEASE_USA)
    image.put(zan::rel::kNamePlateRecords + 4 * kWidePlate, {40, 0, kWidePlateColumns, 0});
    for (int k = 0; k < kWidePlateColumns; ++k)
      image.put(zan::rel::kNamePlateTiles + 40 * 32 + 64 * k,
                cells(16, [k](int c, int r) { return glyph_index(950 + k, c, r); }));
#endif
    bytes = image.bytes;
    publish();
  }
};

class UnitPage : public ::testing::Test {
 protected:
  UnitPageRom rom;
  zan::SheetArt* art = zan::sheet_art();
  Canvas canvas;
  zan::PagePainter painter = painter_on(canvas, art, rom);
  zan::UnitSheet sheet{};

  void SetUp() override {
    ASSERT_TRUE(art->ready);
    // The art holds tiles 0..419; give 1022 and 1023 patterns of their own.
    for (int n : {1022, 1023}) {
      const std::vector<uint8_t> b = tile_bytes(n);
      std::copy(b.begin(), b.end(), art->tiles.begin() + 32 * n);
    }
    zan::blank_unit_sheet(&sheet);
  }
  void paint(int label_palette = 4, int layout = 0, int base_y = 0, int slide = 0) {
    zan::paint_unit_page(painter, sheet, label_palette, layout, base_y, slide);
  }
  // Art tile n at (x, y) with the colours of bank 1 palette p; `over`
  // leaves its transparent pixels unchecked.
  int tile(int x, int y, int n, int p, bool over = false) const {
    return tile_misses(canvas, x, y, n, 1, p, over ? 0u : kBackground);
  }
  // A tile in the palette the cartridge's tile palette table gives it.
  int own(int x, int y, int n, bool over = false) const {
    const uint8_t b = rom.bytes[zan::rel::kGaugePalettes - 0x08000000 + n / 2];
    return tile(x, y, n, n % 2 == 0 ? b >> 4 : b & 15, over);
  }
  bool untouched(int x0, int y0, int x1, int y1) const { return !box_painted(canvas, x0, y0, x1, y1); }
};

TEST_F(UnitPage, NumbersGrowLeftFromTheirOnesColumn) {
  struct Case {
    int32_t level;
    std::vector<int> digits;  // from column 80 leftwards
  };
  for (const Case& c : {Case{12, {2, 1}}, Case{100, {0, 0, 1}}, Case{0, {0}}, Case{-1, {}}}) {
    SCOPED_TRACE(c.level);
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.level = c.level;
    paint();
    for (size_t k = 0; k < c.digits.size(); ++k) EXPECT_EQ(tile(80 - 8 * int(k), 24, 86 + c.digits[k], 4), 0) << k;
    const int left = 80 - 8 * static_cast<int>(c.digits.size());
    EXPECT_TRUE(untouched(64, 24, left + 7, 31));
    EXPECT_EQ(tile(48, 24, 179, 12), 0);  // the label stays
    EXPECT_EQ(tile(56, 24, 180, 12), 0);
  }
}

TEST_F(UnitPage, HpAndItsMaximumAroundTheSeparator) {
  sheet.hp = 50;
  sheet.hp_max = 80;
  paint();
  EXPECT_EQ(tile(184, 24, 91, 4), 0);
  EXPECT_EQ(tile(192, 24, 86, 4), 0);
  EXPECT_EQ(tile(200, 24, 96, 4), 0);
  EXPECT_EQ(tile(216, 24, 94, 4), 0);
  EXPECT_EQ(tile(224, 24, 86, 4), 0);
  EXPECT_EQ(tile(160, 24, 168, 12), 0);
  EXPECT_EQ(tile(168, 24, 169, 12), 0);

  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.hp_max = 1234;
  paint();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tile(200 + 8 * k, 24, 87 + k, 4, k == 0), 0) << k;
}

TEST_F(UnitPage, SpeedInTenthsWithThePoint) {
  struct Case {
    int32_t speed;
    int hundreds, tens, ones;  // hundreds -1: not painted
  };
  for (const Case& c : {Case{7, -1, 0, 7}, Case{30, -1, 3, 0}, Case{75, -1, 7, 5}, Case{100, 1, 0, 0},
                        Case{119, 1, 1, 9}, Case{1234, 2, 3, 4}}) {
    SCOPED_TRACE(c.speed);
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.speed = c.speed;
    paint(5);
    EXPECT_EQ(tile(200, 64, 348, 5), 0);
    EXPECT_EQ(tile(208, 64, 349, 5), 0);
    if (c.hundreds >= 0) {
      EXPECT_EQ(tile(216, 64, 66 + 2 * c.hundreds, 4, true), 0);
      EXPECT_EQ(tile(216, 72, 67 + 2 * c.hundreds, 4), 0);
    } else {
      EXPECT_EQ(tile(216, 64, 350, 5), 0);
      EXPECT_TRUE(untouched(216, 72, 223, 79));
    }
    EXPECT_EQ(tile(224, 64, 66 + 2 * c.tens, 4), 0);
    EXPECT_EQ(tile(232, 64, 66 + 2 * c.ones, 4), 0);
    // The point covers columns 230..232 of rows 76..78: 4 1 4 / 1 3 1 / 4 1 4.
    const int point[3][3] = {{4, 1, 4}, {1, 3, 1}, {4, 1, 4}};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(canvas.at(230 + k, 76 + r), colour(2, 1, point[r][k])) << r << k;
  }
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.speed = -1;
  paint();
  EXPECT_TRUE(untouched(200, 64, 239, 79));
}

TEST_F(UnitPage, SpecialMovementChangesTheMpLabelAndGauge) {
  for (uint8_t sp : {0, 1}) {
    SCOPED_TRACE(int{sp});
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.move_sp = sp;
    sheet.mp = 5;
    sheet.mp_max = 10;
    paint();
    if (sp) {
      EXPECT_EQ(tile(160, 40, 172, tile_palette(172)), 0);
      EXPECT_EQ(tile(168, 40, 173, tile_palette(172)), 0);
    } else {
      EXPECT_EQ(tile(160, 40, 170, 13), 0);
      EXPECT_EQ(tile(168, 40, 171, 13), 0);
    }
    // The gauge's left end: tile 200 in its table palette for the
    // cartridge's palettes, tile 194 in palette 12 for a fill palette.
    if (sp)
      EXPECT_EQ(tile(160, 48, 200, tile_palette(200)), 0);
    else
      EXPECT_EQ(tile(160, 48, 194, 12), 0);
  }
}

TEST_F(UnitPage, SupportStripsByBalance) {
  for (int s = -2; s <= 2; ++s) {
    SCOPED_TRACE(s);
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.support = s;
    sheet.support_known = 1;
    paint();
    const int first = 326 - 6 * s;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(tile(96 + 8 * k, 48, first + k, support_palette(first + k - 314), true), 0);
  }
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.support_known = 0;
  paint();
  // Without it the frame's bottom row shows: tile 33 flipped top to bottom.
  EXPECT_EQ(picture_misses(
                canvas, 96, 48, 8, [](int c, int r) { return tile_index(33, c, 7 - r); },
                [](uint32_t i) { return colour(1, 4, static_cast<int>(i)); }, kBackground),
            0);
}

TEST_F(UnitPage, FrameMirroredAndColouredBySide) {
  for (uint8_t side : {0, 1}) {
    SCOPED_TRACE(int{side});
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.side = side;
    paint(4 + side);
    const int p = side ? 7 : 4;
    const auto pal = [p](uint32_t i) { return colour(1, p, static_cast<int>(i)); };
    EXPECT_EQ(tile(96, 8, 33, p), 0);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(tile(96 + 8 * k, 16, 36, p), 0);
    EXPECT_EQ(picture_misses(canvas, 136, 8, 8, [](int c, int r) { return tile_index(33, 7 - c, r); }, pal, kBackground), 0);
    EXPECT_EQ(picture_misses(canvas, 136, 48, 8, [](int c, int r) { return tile_index(33, 7 - c, 7 - r); }, pal,
                             kBackground),
              0);
    EXPECT_EQ(picture_misses(canvas, 96, 32, 8, [](int c, int r) { return tile_index(37, c, 7 - r); }, pal, kBackground),
              0);
    sheet.element = 1;
    canvas = Canvas();
    painter.pixels = canvas.data();
    paint(4 + side);
    // The emblem base under the emblem, in the label palette.
    EXPECT_EQ(own(16, 24, 104, true), 0);
    EXPECT_EQ(picture_misses(
                  canvas, 16, 24, 8, [](int c, int r) { return tile_index(104, c, r) ? 0 : tile_index(1, c, r); },
                  [side](uint32_t i) { return colour(1, 4 + side, static_cast<int>(i)); }, 0),
              0);
    sheet.element = -1;
  }
}

TEST_F(UnitPage, EmblemsAlignmentAndTheTableEnd) {
  sheet.element = 3;
  sheet.alignment = 2;
  paint();
  EXPECT_EQ(own(16, 24, 112, true) + own(24, 24, 113, true) + own(16, 32, 114, true) + own(24, 32, 115, true), 0);
  EXPECT_EQ(own(32, 32, 192), 0);

  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.element = 2;  // first tile 1022: the lower row's 1024 and 1025 do not exist
  sheet.alignment = 0;
  paint(6);
  EXPECT_EQ(own(16, 24, 1022, true) + own(24, 24, 1023, true), 0);
  EXPECT_EQ(tile(16, 32, 3, 6) + tile(24, 32, 4, 6), 0);  // only the base below
  EXPECT_TRUE(untouched(32, 32, 39, 39));                  // no alignment mark

  for (int element : {0, 7}) {
    canvas = Canvas();
    painter.pixels = canvas.data();
    sheet.element = element;
    paint();
    EXPECT_TRUE(untouched(16, 24, 39, 39)) << element;
  }
}

TEST_F(UnitPage, ThreeDigitStatisticsFillTheirColumns) {
  sheet.def = 999;
  sheet.atk_magic = 5;
  paint();
  for (int x : {128, 136, 144}) EXPECT_EQ(tile(x, 64, 95, 4), 0) << x;
  EXPECT_EQ(tile(104, 72, 91, 4), 0);
  EXPECT_TRUE(untouched(96, 72, 103, 79));
}

// Layout 2 moves the class name and the HP and MP block (x 160..239, rows
// 8..55) down by the slide and leaves every other pixel where layout 1 puts
// it.
TEST_F(UnitPage, TheSlideMovesOnlyTheClassAndTheGauges) {
  sheet.name_glyph_count = 1;
  sheet.name_glyphs[0] = 10;
  sheet.class_name.glyph_count = 2;
  sheet.class_name.glyphs[0] = 185, sheet.class_name.glyphs[1] = 20;
  sheet.level = 9, sheet.exp = 40, sheet.hp = 30, sheet.hp_max = 50, sheet.mp = 5, sheet.mp_max = 10;
  sheet.total_str = 12, sheet.def = 3, sheet.element = 1, sheet.speed = 50, sheet.move_land = 1;
  paint(4, 1);
  const Canvas still = canvas;
  canvas = Canvas();
  painter.pixels = canvas.data();
  paint(4, 2, 0, 24);
  EXPECT_EQ(painter.origin_y, 0);
  int misses = 0;
  for (int y = 0; y < zan::kPageHeight; ++y)
    for (int x = 0; x < zan::kPageWidth; ++x) {
      const bool moved = x >= 160 && x <= 239 && y >= 8 && y <= 79;
      const uint32_t want = !moved ? still.at(x, y) : y >= 24 ? still.at(x, y - 24) : kBackground;
      if (canvas.at(x, y) != want) ++misses;
    }
  EXPECT_EQ(misses, 0);
  EXPECT_TRUE(box_painted(canvas, 160, 48, 239, 79));  // the block is there to move
}

TEST_F(UnitPage, MovementIcons) {
  sheet.move_land = 2;
  sheet.move_water = 1;
  paint();
  // Icon n: entry 2n's two tiles over entry 2n + 1's, each in the palette of
  // its table byte's high half.
  EXPECT_EQ(tile(168, 64, kLandIcon + 8, (4 + 3) % 16) + tile(176, 64, kLandIcon + 9, 7) +
                tile(168, 72, kLandIcon + 10, 8) + tile(176, 72, kLandIcon + 11, 8),
            0);
  EXPECT_EQ(tile(184, 64, kWaterIcon + 4, 5) + tile(192, 72, kWaterIcon + 7, 6), 0);
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.move_land = sheet.move_water = -1;
  paint();
  EXPECT_TRUE(untouched(168, 64, 199, 79));
}

TEST_F(UnitPage, LayoutsLeaveOutAndSlide) {
  sheet.speed = 50;
  sheet.total_str = 7;
  sheet.move_land = 0;
  paint(4, 1);
  EXPECT_TRUE(untouched(168, 64, 239, 79));  // no movement block
  EXPECT_EQ(tile(56, 56, 93, 4), 0);
  EXPECT_EQ(painter.origin_y, 0);

  canvas = Canvas();
  painter.pixels = canvas.data();
  painter.origin_y = 92;
  paint(4, 2, 92, 5);
  EXPECT_EQ(painter.origin_y, 92);
  EXPECT_EQ(tile(16, 92 + 56, 360, 12), 0);        // stats block 92 rows lower
  EXPECT_EQ(tile(56, 92 + 56, 93, 4), 0);
  EXPECT_EQ(tile(96, 92 + 8, 33, 4), 0);           // portrait frame too
  EXPECT_EQ(tile(48, 92 + 24, 179, 12), 0);        // and the level
  EXPECT_EQ(tile(160, 97 + 24, 168, 12), 0);       // HP and MP block 97 lower
  EXPECT_EQ(tile(160, 97 + 40, 170, 13), 0);
  EXPECT_TRUE(untouched(200, 92 + 64, 239, 183));  // no speed
}

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(UnitPage, NamesEndTheClassNameAtColumn224) {
  sheet.name_glyph_count = 1;
  sheet.name_glyphs[0] = 10;
  sheet.class_name.plate_ref = -1;
  sheet.class_name.glyph_count = 3;
  for (int k = 0; k < 3; ++k) sheet.class_name.glyphs[k] = static_cast<int16_t>(3 + 6 * k);  // width 6 each
  paint();
  EXPECT_EQ(glyph_misses(canvas, 10, 16, 8), 0);
  EXPECT_EQ(glyph_misses(canvas, 3, 206, 8, false, 6), 0);
  EXPECT_EQ(glyph_misses(canvas, 15, 218, 8, false, 6), 0);

  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.class_name.plate_ref = kWidePlate;
  paint();
  for (int k = 0; k < kWidePlateColumns; ++k)
    EXPECT_EQ(glyph_misses(canvas, 950 + k, 184 + 8 * k, 8), 0) << k;
}
#endif

}  // namespace
