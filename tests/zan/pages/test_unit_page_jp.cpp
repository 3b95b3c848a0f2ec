// The unit page header of the Japanese program: the same layout over that
// release's cartridge tables, and its names as glyph runs with no name
// graphics.
#include "test_unit_page.cpp"

namespace {

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

TEST_F(UnitPage, NamesAreGlyphRunsAndTheClassEndsAt224) {
  // The name from pen 16: capital A (measured), then 0x300 (8 wide).
  sheet.name_glyph_count = 2;
  sheet.name_glyphs[0] = 185, sheet.name_glyphs[1] = 0x300;
  // The class name: b and c, right-aligned to end at 224.
  sheet.class_name.glyph_count = 2;
  sheet.class_name.glyphs[0] = 212, sheet.class_name.glyphs[1] = 213;
  paint();
  EXPECT_EQ(glyph_misses(canvas, 185, 16 - jp_left(185), 8), 0);
  EXPECT_EQ(glyph_misses(canvas, 0x300, 16 + jp_advance(185), 8), 0);
  const int x = 224 - jp_advance(212) - jp_advance(213);
  EXPECT_EQ(glyph_misses(canvas, 212, x - jp_left(212), 8), 0);
  EXPECT_EQ(glyph_misses(canvas, 213, x + jp_advance(212) - jp_left(213), 8), 0);
  EXPECT_TRUE(untouched(224, 8, 247, 23));

  // A class that names a name graphic paints nothing here.
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet.class_name.plate = 3;
  sheet.class_name.plate_ref = 3;
  paint();
  EXPECT_TRUE(untouched(144, 8, 247, 23));  // right of the portrait frame
  EXPECT_EQ(glyph_misses(canvas, 185, 16 - jp_left(185), 8), 0);
}

}  // namespace
