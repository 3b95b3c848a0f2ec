// The menu's help page: the game's own help text for what the cursor points
// at, as the game's framed text window over the dimmed menu. Select, or a
// tap on the help window, opens it on an ordinary page; A, B, Select or a
// tap closes it. Its text is taken when it opens, the first of:
//   1. on a game option row, the game's help of the option (of its value
//      right after a step, as the help window shows it);
//   2. what the game's own list cursor points at behind the menu: an item,
//      a class, a talent or a spell;
//   3. the game's help of its Option screen, which the menu stands in for.
// The state is read and written with `g_menu_mutex` held.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"

namespace zan {

struct Art;
struct Row;

struct MenuHelpPage {
  bool shown = false;
  UnitSheet sheet;  // the text in the game's glyph codes
  int16_t title[24] = {};
  int32_t title_count = 0;
};
// With the rest of the menu's state in menu_state.cpp.
extern MenuHelpPage g_menu_help;

// Opens the page for `row` (null on a page without rows); false, with the
// page left closed, when the game gives no text at all.
bool menu_help_open(const Art& art, const Row* row);
inline void menu_help_close() { g_menu_help.shown = false; }
// Lays the open page over the painted 248 x 184 panel.
void draw_help_page(uint32_t* panel);

}  // namespace zan
