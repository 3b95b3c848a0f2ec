// The Japanese program's glyph codes and text widths.
#include <gtest/gtest.h>

#include "art_image.h"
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

}  // namespace
