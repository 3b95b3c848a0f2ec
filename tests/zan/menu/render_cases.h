// Renderer cases both releases run: the hand, the arrows, the windows and
// the help box of a fixed page, against the fixture's art.
#pragma once
#include <gtest/gtest.h>

#include "menu_doubles.h"

namespace menu_test {

inline void open_on(int page, int row = 0, float scroll = 0.0f) {
  zan::menu_toggle();
  auto lock = zan::menu_lock();
  zan::g_menu_page = page;
  zan::g_menu_row = row;
  zan::g_menu_scroll = scroll;
}

// The Top page at scroll 0: hand on row 0, no arrows, the row window, tab
// and help window in their tiles and palettes, row 0's help on two lines.
inline void check_top_page() {
  reset_menu();
  open_on(zan::Top);
  const std::vector<uint32_t> panel = render();
  EXPECT_TRUE(hand_at(panel, 0, 12));
  EXPECT_EQ(arrow_at(panel, 224, 8), 0);
  EXPECT_EQ(arrow_at(panel, 224, 112), 0);
  // Row window over tiles (1, 0)-(30, 15); column 0 stays black.
  EXPECT_EQ(window_tile_at(panel.data(), 1, 0), 17);
  EXPECT_EQ(window_tile_at(panel.data(), 7, 0), 21);
  EXPECT_EQ(window_tile_at(panel.data(), 30, 0), 18);
  EXPECT_EQ(window_tile_at(panel.data(), 1, 15), 19);
  EXPECT_EQ(window_tile_at(panel.data(), 30, 15), 20);
  EXPECT_EQ(window_tile_at(panel.data(), 1, 7), 23);
  EXPECT_EQ(at(panel, 0, 100), 0xFF000000u);
  // The OPTION tab's four tiles in palette 12 (tile t is colour t + 1).
  for (int t = 0; t < 4; ++t) EXPECT_EQ(at(panel, 16 + 8 * t + 3, 3), palette_colour(192 + t + 1));
  // Help window over (0, 16)-(30, 22) with tiles 214..217 on its top edge.
  EXPECT_EQ(window_tile_at(panel.data(), 0, 16), 17);
  EXPECT_EQ(window_tile_at(panel.data(), 1, 16), 21);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(window_tile_at(panel.data(), 2 + t, 16), 214 + t);
  EXPECT_EQ(window_tile_at(panel.data(), 30, 22), 20);
  // Rows at x 24 from y 8, clipped to the list.
  const TextCall* first = find_text("Game Options");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 24);
  EXPECT_EQ(first->y, 8);
  EXPECT_EQ(first->clip_top, 8);
  EXPECT_EQ(first->clip_bottom, 120);
  const TextCall* quit = find_text("Quit Game");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->y, 72);
  const TextCall* help1 = find_text("The game's own options, as");
  const TextCall* help2 = find_text("its OPTION command shows them.");
  ASSERT_TRUE(help1 && help2);
  EXPECT_EQ(help1->y, 142);
  EXPECT_EQ(help2->y, 158);
  EXPECT_EQ(help1->x, (248 - text_width(menu_test::text_from_ascii(help1->text.c_str()))) / 2);
  EXPECT_EQ(help2->x, (248 - text_width(menu_test::text_from_ascii(help2->text.c_str()))) / 2);
}

}  // namespace menu_test
