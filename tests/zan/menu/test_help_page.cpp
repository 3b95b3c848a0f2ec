// The menu's help page on the pages' synthetic cartridge (its font: glyph
// n drawn from its own pattern, 3 + n % 6 pixels wide): Select or a tap on
// the help window opens it, the game's help text of what the cursor points
// at is painted in the game's text window over the dimmed menu, and a key
// or a tap closes it. Text places are those of the text page's layout (a
// title line at row 11, the text's first line at row 31, both from x 12).
#include <gtest/gtest.h>

#include <vector>

#include "../pages/pages_fixture.h"
#include "drive_setup.h"
#include "zan/menu/help_page.h"
#include "zan/menu/menu_input.h"

using namespace menu_test;
using namespace zan;

namespace {

class HelpPage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_drive_menu();
    build_art();  // the option texts as the fixture makes them
    {
      auto lock = menu_lock();
      menu_help_close();
    }
    ASSERT_TRUE(sheet_art()->ready);
  }
  // The panel as the menu paints it, for the page's glyph checks.
  pages_test::Canvas panel() {
    pages_test::Canvas canvas;
    world().texts.clear();
    EXPECT_TRUE(menu_render(canvas.pixels.data()));
    return canvas;
  }
  void press(int button) {
    menu_key_filter(held({button}));
    menu_key_filter(0x3FF);
  }
  void tap(float x, float y) {
    menu_pointer(0, x, y);
    menu_pointer(2, x, y);
  }
  bool shown() {
    auto lock = menu_lock();
    return g_menu_help.shown;
  }
  pages_test::PagesRom rom;
};

// The game's own glyph codes, as its texts hold them.
GameText codes(std::initializer_list<uint16_t> list) {
  GameText text;
  text.codes = list;
  return text;
}

TEST_F(HelpPage, SelectOnAGameOptionRowPaintsTheGamesHelpOfThatOption) {
  world().art.options[3].name = codes({2});
  world().art.options[3].help = codes({4, 0});
  open_on(GameOptions, 4);  // row 4: option 3
  const pages_test::Canvas before = panel();

  press(kButtonSelect);
  ASSERT_TRUE(shown());
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  const pages_test::Canvas page = panel();
  EXPECT_EQ(pages_test::glyph_misses(page, 2, 12, 11, false, pages_test::font_width(2)), 0) << "the option's name";
  EXPECT_EQ(pages_test::glyph_misses(page, 4, 12, 31, false, pages_test::font_width(4)), 0) << "its help";
  EXPECT_EQ(pages_test::glyph_misses(page, 0, 12 + pages_test::font_width(4), 31, false, pages_test::font_width(0)), 0);
  // Below the 56-row window the menu shows through, dimmed to 9/16.
  for (const auto& [x, y] : {std::pair{100, 60}, std::pair{20, 150}, std::pair{240, 183}}) {
    const uint32_t c = before.at(x, y);
    const uint32_t dim = (c & 0xFF000000u) | (((c >> 16) & 255) * 9 / 16) << 16 | (((c >> 8) & 255) * 9 / 16) << 8 |
                         (c & 255) * 9 / 16;
    EXPECT_EQ(page.at(x, y), dim) << x << "," << y;
  }

  // While it is up the menu's keys wait: Down moves no cursor; B closes.
  press(kButtonDown);
  EXPECT_EQ(g_menu_row, 4);
  press(kButtonB);
  EXPECT_FALSE(shown());
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  EXPECT_EQ(panel().pixels, before.pixels);
}

TEST_F(HelpPage, RightAfterAStepItShowsTheHelpOfTheValueTaken) {
  world().art.options[3].name = codes({2});
  world().art.options[3].value_helps = {codes({5}), codes({7}), codes({9})};
  drive().option_values[3] = 1;
  open_on(GameOptions, 4);
  {
    auto lock = menu_lock();
    g_menu_show_value_help = true;
  }
  press(kButtonSelect);
  ASSERT_TRUE(shown());
  EXPECT_EQ(pages_test::glyph_misses(panel(), 7, 12, 31, false, pages_test::font_width(7)), 0);
}

// Rows whose help the game does not give: with no list cursor of the game
// behind the menu, the page shows the game's help of its Option screen
// (game text 614) under that screen's name; without that text nothing opens.
TEST_F(HelpPage, OtherRowsShowTheGamesOptionScreenHelpOrNothing) {
  open_on(Top, 1);
  press(kButtonSelect);
  EXPECT_FALSE(shown()) << "the cartridge has no text 614";
  EXPECT_EQ(g_menu_sound_request.load(), -1);

  // Text 614: the second table's entry 102, the glyphs 6 and 3 then the end.
  rom.bytes.resize(0x760000);
  const uint32_t table = rel::kGameTextTable2;
  rom.u16(table + 2 * 102, 0x40);
  rom.bytes_at(table + 2 + 0x40, {6, 3, 0xFF});
  rom.publish();
  sheet_art_reset_for_test();
  ASSERT_TRUE(sheet_art()->ready);

  tap(120, 150);  // on the help window
  ASSERT_TRUE(shown());
  const pages_test::Canvas page = panel();
  EXPECT_EQ(pages_test::glyph_misses(page, 'O' - 65, 12, 11, false, pages_test::font_width('O' - 65)), 0) << "Option";
  EXPECT_EQ(pages_test::glyph_misses(page, 6, 12, 31, false, pages_test::font_width(6)), 0);
  EXPECT_EQ(pages_test::glyph_misses(page, 3, 12 + pages_test::font_width(6), 31, false, pages_test::font_width(3)), 0);
  tap(120, 60);  // anywhere closes it and acts on nothing
  EXPECT_FALSE(shown());
  EXPECT_EQ(g_menu_page, Top);
}

}  // namespace
