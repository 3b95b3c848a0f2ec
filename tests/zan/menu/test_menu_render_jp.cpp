// The renderer in the Japanese build: its cartridge's hand and arrow tiles
// and its line break.
#include <gtest/gtest.h>

#include "render_cases.h"

using namespace menu_test;

TEST(MenuRenderJp, TopPage) { check_top_page(); }

TEST(MenuRenderJp, ArrowsFromTheJapaneseCartridge) {
  reset_menu();
  open_on(zan::Graphics, 8, 48.0f);
  const std::vector<uint32_t> panel = render();
  EXPECT_EQ(arrow_at(panel, 224, 8), 1);
  EXPECT_EQ(arrow_at(panel, 224, 112), 2);
  EXPECT_TRUE(hand_at(panel, 0, 8 * 16 + 8 - 48 + 4));
}
