// The Japanese program's menu text: 16-bit codes, measured glyphs, the
// space, the line break and the symbols.
#include <gtest/gtest.h>

#include "paint_check.h"
#include "zan/menu/menu_art.h"

namespace {

using art_test::ArtImage;
using art_test::Picture;
namespace rel = zan::rel;

static_assert(rel::kJapanese, "linked with the Japanese game layer");

struct ArtPaintJp : testing::Test {
  ArtImage image;
  void SetUp() override {
    // "B" (186) inked in columns 2..5 only; 0x300 a full-width glyph.
    for (uint32_t j = 0; j < 64; ++j) image.u8(rel::kFontGlyphs + 64 * 186 + j, 0);
    image.u8(rel::kFontGlyphs + 64 * 186 + 4 * 3 + 1, 0x07);      // row 3, column 2
    image.u8(rel::kFontGlyphs + 64 * 186 + 4 * 12 + 2, 0x90);     // row 12, column 5
    art_test::fresh_art(&image);
    ASSERT_EQ(zan::load_art().ok, 1);
  }
  void TearDown() override { art_test::fresh_art(nullptr); }
};

TEST_F(ArtPaintJp, CodesDrawAndAdvanceByTheirClass) {
  Picture p(64, 16);
  zan::ArtPainter a;
  a.art = &zan::load_art();
  a.pixels = p.pixels.data();
  a.width = 64;
  a.height = 16;
  zan::GameText t;
  t.codes = {186, 0xEFFF, 0x300, 0, 0xE011, 0xE00B, 0xF100, 0x300};
  EXPECT_EQ(zan::draw_text(a, t, 4, 0), 5 + 4 + 8 + 8 + 8 + 6);
  Picture expected(64, 16);
  const std::vector<uint32_t> palette = art_test::window_palette();
  expected.at(4 + 2 - 2, 3) = palette[7];  // drawn 2 to the left of the pen
  expected.at(4 + 5 - 2, 12) = palette[9];
  expected.cell(4 + 5 + 4, 0, image.glyph(0x300), 16, palette.data());
  // ">" at pen 4 + 5 + 4 + 8 + 8 + 8.
  const int gt = 4 + 5 + 4 + 8 + 8 + 8;
  const char* rows[] = {"#....", ".#...", "..#..", "...#.", "..#..", ".#...", "#...."};
  for (int r = 0; r < 7; ++r)
    for (int k = 0; rows[r][k]; ++k)
      if (rows[r][k] == '#') expected.at(gt + k, 5 + r) = palette[1];
  EXPECT_EQ(p.pixels, expected.pixels);
  // A name plate draws nothing here.
  t.name_plate = 0;
  EXPECT_EQ(zan::draw_text(a, t, 0, 0), 0);
  EXPECT_EQ(zan::menu_art_text_width("B B"), 5 + 4 + 5);
}

}  // namespace
