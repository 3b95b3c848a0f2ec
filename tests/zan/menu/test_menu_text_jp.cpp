// The Japanese program's glyph codes and text widths.
#include <gtest/gtest.h>

#include "art_image.h"
#include "jp_font.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_text.h"

namespace {

using art_test::ArtImage;
namespace rel = zan::rel;
using Codes = std::vector<uint16_t>;

static_assert(rel::kJapanese, "linked with the Japanese game layer");

TEST(GameTextFromAsciiJp, TheFontsNumbers) {
  const struct {
    const char* text;
    Codes codes;
  } cases[] = {
      {"A/>", {185, 5, 0xE00B}},
      {"Zaz09", {210, 211, 236, 175, 184}},
      {" !%()+,-.:;=?[]_~", {0xEFFF, 0x385, 0x387, 0x398, 0x399, 0x392, 0x380, 0x393, 0x37F, 0x382, 0x383, 0x397,
                             0x384, 6, 7, 0x386, 0x389}},
      {"#$@\\^`{|}<&'*\"", {0xE000, 0xE001, 0xE003, 0xE004, 0xE005, 0xE006, 0xE007, 0xE008, 0xE009, 0xE00C, 0xE00D,
                           0xE00E, 0xE00F, 0xE010}},
      {"\n\t\x80\xFF", {0xF100, 0xEFFF, 0xEFFF, 0xEFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(zan::game_text_from_ascii(c.text).codes, c.codes) << c.text;
}

TEST(GameTextWidthJp, MeasuredSpacesSymbolsAndFullWidth) {
  ArtImage image;
  // "A" (185) inked in columns 1..3: width 4.
  for (uint32_t j = 0; j < 64; ++j) image.u8(rel::kFontGlyphs + 64 * 185 + j, 0);
  image.u8(rel::kFontGlyphs + 64 * 185 + 4 * 6, 0x10);  // row 6, column 1
  image.u8(rel::kFontGlyphs + 64 * 185 + 4 * 9 + 1, 0x20);  // row 9, column 3
  zan::Art art;
  art.rom = image.bytes.data();
  art.rom_size = static_cast<uint32_t>(image.bytes.size());
  zan::GameText t;
  t.codes = {185, 0xEFFF, 0xE00B, 0x500, 0, 0xF100, 185};
  EXPECT_EQ(zan::game_text_width(art, t), 4 + 4 + 6 + 8 + 8);
  t.name_plate = 0;
  EXPECT_EQ(zan::game_text_width(art, t), 0);
  // Too short an image for a glyph: 4, and it is measured later.
  zan::GameText b;
  b.codes = {186};
  art.rom_size = rel::kFontGlyphs - 0x08000000 + 64 * 186 + 63;
  EXPECT_EQ(zan::game_text_width(art, b), 4);
}

struct MenuTextWidthJp : testing::Test {
  ArtImage image;
  void SetUp() override {
    jp_font::forget_widths();
    jp_font::letters(image);
    art_test::fresh_art(&image);
    ASSERT_EQ(zan::load_art().ok, 1);
  }
  void TearDown() override {
    art_test::fresh_art(nullptr);
    jp_font::forget_widths();
  }
};

TEST_F(MenuTextWidthJp, TheWidthRule) {
  const struct {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"a", 4},
      {"a b", 4 + 4 + 8},
      {"   ", 12},
      {"ab\ncd", 4 + 8},
      {"\ncd", 0},
      {"\xC3\xA9", 8},  // one two-byte UTF-8 character: two spaces
      {"#", 6},
      {"&", 7},
      {"d", 4},  // no ink
      {"c", 5},
      {"a#&\"'", 4 + 6 + 7 + 5 + 3},
      {"\t\x7F", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(zan::menu_art_text_width(c.text), c.width) << c.text;
  // Measured once, then cached: 'd' without ink as {0, 4}, 'c' as {2, 5}.
  const zan::JpGlyphMetrics& m = zan::jp_glyph_metrics;
  EXPECT_EQ(m.measured[jp_font::kD], 1);
  EXPECT_EQ(m.left[jp_font::kD], 0);
  EXPECT_EQ(m.width[jp_font::kD], 4);
  EXPECT_EQ(m.measured[jp_font::kC], 1);
  EXPECT_EQ(m.left[jp_font::kC], 2);
  EXPECT_EQ(m.width[jp_font::kC], 5);
  // A cached entry holds even where the glyph was later changed.
  jp_font::glyph(image, jp_font::kC, {{0, 0}, {7, 0}});
  EXPECT_EQ(zan::menu_art_text_width("c"), 5);
}

TEST_F(MenuTextWidthJp, NothingBeforeTheArt) {
  art_test::fresh_art(nullptr);
  EXPECT_EQ(zan::menu_art_text_width("a b"), 0);
  EXPECT_EQ(zan::jp_glyph_metrics.measured[jp_font::kA], 0);
}

TEST(GameTextWidthJp, GlyphsPastAShortImage) {
  jp_font::forget_widths();
  ArtImage image;
  jp_font::letters(image);
  zan::Art art;
  art.rom = image.bytes.data();
  const uint32_t glyph_end = rel::kFontGlyphs - 0x08000000 + 64 * (jp_font::kB + 1);
  zan::GameText b;
  b.codes = {jp_font::kB};
  // A proportional glyph the image cuts short: 4 each time, never cached.
  for (uint32_t size : {glyph_end - 1, glyph_end - 64, 0u}) {
    art.rom_size = size;
    EXPECT_EQ(zan::game_text_width(art, b), 4) << size;
    EXPECT_EQ(zan::jp_glyph_metrics.measured[jp_font::kB], 0);
  }
  art.rom = nullptr;
  EXPECT_EQ(zan::game_text_width(art, b), 4);
  // Fixed-width codes from the cartridge (code 0, a kana) are 8 wherever
  // their glyph lies.
  zan::GameText fixed;
  fixed.codes = {0, 0x30, 0x30};
  for (uint32_t size : {0u, glyph_end, static_cast<uint32_t>(image.bytes.size())}) {
    art.rom = image.bytes.data();
    art.rom_size = size;
    EXPECT_EQ(zan::game_text_width(art, fixed), 24) << size;
  }
  // Once the whole glyph is there it is measured: ink 0..6, so 8.
  art.rom_size = glyph_end;
  EXPECT_EQ(zan::game_text_width(art, b), 8);
  EXPECT_EQ(zan::jp_glyph_metrics.measured[jp_font::kB], 1);
  jp_font::forget_widths();
}

}  // namespace
