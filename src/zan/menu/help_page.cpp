#include "zan/menu/help_page.h"

#include <algorithm>
#include <vector>

#include "zan/data/help_text.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/game_texts.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/pages/page_painter.h"
#include "zan/pages/text_page.h"

namespace zan {

namespace {

// The screen of the game's stock help that explains the menu: its Option
// screen, which the menu replaces.
constexpr int kOptionScreen = 0;

// A game text of the menu's art as the sheet's text (both hold the game's
// own glyph codes).
bool sheet_text_of(const GameText& text, UnitSheet* sheet) {
  blank_unit_sheet(sheet);
  const size_t n = std::min<size_t>(text.codes.size(), kTextAreaCodes);
  for (size_t i = 0; i < n; ++i) sheet->text_glyphs[i] = static_cast<int16_t>(text.codes[i]);
  sheet->text_glyph_count = static_cast<int32_t>(n);
  return n > 0;
}

bool option_help(const Art& art, const Row& row, MenuHelpPage& page) {
  if (row.kind != RowKind::GameOption || row.arg < 0 || row.arg >= kGameOptionCount) return false;
  const GameOptionText& option = art.options[row.arg];
  const GameText* help = &option.help;
  if (g_menu_show_value_help && row.arg != 11 && !option.value_helps.empty()) {
    const int count = static_cast<int>(option.value_helps.size());
    help = &option.value_helps[std::clamp(help_page_calls().game_option_value(row.arg), 0, count - 1)];
  }
  if (!sheet_text_of(*help, &page.sheet)) return false;
  page.title_count = 0;
  for (uint16_t code : option.name.codes) {
    if (page.title_count == static_cast<int32_t>(std::size(page.title))) break;
    page.title[page.title_count++] = static_cast<int16_t>(code);
  }
  return true;
}

}  // namespace

bool menu_help_open(const Art& art, const Row* row) {
  MenuHelpPage& page = g_menu_help;
  page.shown = false;
  page.title_count = 0;
  bool found = row && option_help(art, *row, page);
  const GameTextCalls& calls = game_text_calls();
  if (!found) found = calls.cursor_item_help(&page.sheet) || calls.cursor_talent_help(&page.sheet);
  if (!found) {
    int count = 0;
    found = stock_help_text(kOptionScreen, &page.sheet, page.title, &count);
    page.title_count = count;
  }
  page.shown = found;
  return found;
}

void draw_help_page(uint32_t* panel) {
  if (!g_menu_help.shown || !panel) return;
  // Painted on the thread that paints the menu; the canvas keeps its room.
  static thread_local std::vector<uint32_t> page(static_cast<size_t>(kPageWidth) * kPageHeight);
  const MenuHelpPage& help = g_menu_help;
  const int16_t* title = help.title_count > 0 ? help.title : nullptr;
  if (game_text_calls().paint_text_page(title, help.title_count, help.sheet, page.data(), 0) <= 0) return;
  // The menu behind the window is dimmed as the game dims a page behind
  // its help window.
  for (size_t i = 0; i < page.size(); ++i) {
    const uint32_t c = panel[i];
    if (page[i] >> 24) {
      panel[i] = page[i];
    } else {
      uint32_t dim = c & 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) dim |= (((c >> shift) & 0xFF) * 9 / 16) << shift;
      panel[i] = dim;
    }
  }
}

HelpPageCalls& help_page_calls() {
  static HelpPageCalls calls{.game_option_value = game_option_value};
  return calls;
}

}  // namespace zan
