// The Japanese build's glyph conversion for the second-screen painter: its
// menu symbols (0xE000..0xE010) become its space, 0xEFFF.
#include <gtest/gtest.h>

#include "menu_doubles.h"

using namespace menu_test;

TEST(MenuStateJp, GlyphsLoseTheMenusSymbolsToTheSpace) {
  reset_menu();
  int16_t out[4] = {};
  EXPECT_EQ(zan::menu_text_to_glyphs("a#b", out, 4), 3);
  EXPECT_EQ(static_cast<uint16_t>(out[0]), 'a' + kShift);
  EXPECT_EQ(static_cast<uint16_t>(out[1]), 0xEFFF);
  EXPECT_EQ(out[2], 'b' + kShift);
  EXPECT_EQ(zan::menu_text_to_glyphs("abc", out, 2), 2);
}
