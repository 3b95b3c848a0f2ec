// The Japanese program's menu text: 16-bit codes, measured glyphs, the
// space, the line break and the symbols.
#include <gtest/gtest.h>

#include <cstring>

#include "jp_font.h"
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
    jp_font::forget_widths();
    jp_font::letters(image);
    art_test::fresh_art(&image);
    ASSERT_EQ(zan::load_art().ok, 1);
  }
  void TearDown() override {
    art_test::fresh_art(nullptr);
    jp_font::forget_widths();
  }
  Picture draw(const char* text, int x, int* advance) {
    Picture p(48, 16);
    *advance = zan::menu_art_text(p.pixels.data(), 48, 16, text, x, 0);
    return p;
  }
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

// The glyph's ink starts at the pen whichever comes first, the measuring or
// the drawing, and both give the same advance.
TEST_F(ArtPaintJp, MeasuringAndDrawingAgree) {
  const std::vector<uint32_t> palette = art_test::window_palette();
  Picture expected(48, 16);
  expected.at(10, 3) = palette[7];  // 'c': ink columns 2 and 5
  expected.at(13, 12) = palette[7];
  expected.at(15, 4) = palette[7];  // then 'a' at pen 15: ink columns 1 and 3
  expected.at(15 + 2, 11) = palette[7];

  int advance = 0;
  Picture drawn_first = draw("ca", 10, &advance);
  EXPECT_EQ(advance, 5 + 4);
  EXPECT_EQ(zan::menu_art_text_width("ca"), 5 + 4);
  EXPECT_EQ(drawn_first.pixels, expected.pixels);

  jp_font::forget_widths();
  EXPECT_EQ(zan::menu_art_text_width("ca"), 5 + 4);
  Picture measured_first = draw("ca", 10, &advance);
  EXPECT_EQ(advance, 5 + 4);
  EXPECT_EQ(measured_first.pixels, expected.pixels);
}

TEST_F(ArtPaintJp, SpacesForEveryByteAboveAscii) {
  int advance = 0;
  const Picture p = draw("\xE3\x81\x82", 0, &advance);  // one three-byte character
  EXPECT_EQ(advance, 12);
  EXPECT_EQ(p.pixels, Picture(48, 16).pixels);
}

// The hand and the arrow, decoded here from the Japanese cartridge's own
// offsets with the hand-and-arrow palette (the icon palettes' first 16),
// index 0 left clear.
TEST_F(ArtPaintJp, HandAndArrowFromTheJapaneseOffsets) {
  std::vector<uint32_t> palette(16);
  for (uint32_t i = 0; i < 16; ++i) palette[i] = art_test::icon_colour(0, i);
  const uint8_t* rom = image.bytes.data();
  Picture hand(16, 8), arrow(8, 8), arrow_down(8, 8);
  hand.cell(0, 0, rom + 0x6C9051, 8, palette.data());
  hand.cell(8, 0, rom + 0x6C9071, 8, palette.data());
  arrow.cell(0, 0, rom + 0x6C90B2, 8, palette.data());
  uint8_t flipped[32];
  for (int r = 0; r < 8; ++r) std::memcpy(flipped + 4 * r, rom + 0x6C90B2 + 4 * (7 - r), 4);
  arrow_down.cell(0, 0, flipped, 8, palette.data());
  ASSERT_NE(hand.pixels, Picture(16, 8).pixels);

  std::vector<uint32_t> got(16 * 8, 0x12345678u);
  ASSERT_TRUE(zan::menu_art_hand_picture(got.data()));
  EXPECT_EQ(got, hand.pixels);
  got.assign(8 * 8, 0x12345678u);
  ASSERT_TRUE(zan::menu_art_arrow_picture(got.data(), false));
  EXPECT_EQ(got, arrow.pixels);
  ASSERT_TRUE(zan::menu_art_arrow_picture(got.data(), true));
  EXPECT_EQ(got, arrow_down.pixels);
}

}  // namespace
