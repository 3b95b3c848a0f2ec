// The menu renderer and the dialog painter on the fixture's art: where the
// hand, the arrows, the rows, the help, the Save States page, the login form
// and the dialog land.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_cases.h"

using namespace menu_test;
using namespace zan;

namespace {

// Renders menu pages into a pixel panel and checks the outcome two ways: by pixel for the hand,
// arrows, window tiles, icons and badges, and by the recorded text calls for words, their place
// and their greying. A test starts from reset_menu, sets up world() and the g_ globals, opens a
// page or dialog, then calls render and looks at both results. Those globals are shared with the
// renderer, which also corrects some of them, such as a cursor on a row it may not rest on. Writes
// to them are made under menu_lock, in a block that ends before the next render.
class MenuRender : public ::testing::Test {
 protected:
  void SetUp() override { reset_menu(); }
};

// One Back row and seven more, 8 x 16 = 128 pixels of rows, which is 16 more than the page shows
// at once.
std::vector<Row> eight_rows() {
  std::vector<Row> rows = {{RowKind::Back, 0, "Back", "Return to the options."}};
  for (int i = 1; i < 8; ++i) rows.push_back({RowKind::Achievement, 3, "Row", nullptr});
  return rows;
}

TEST_F(MenuRender, TopPage) { check_top_page(); }

// Both refusals return false: a null panel, and art that cannot be read. The panel is filled with
// 7 beforehand so that a stray write before the second refusal shows up.
TEST_F(MenuRender, NothingWithoutArtOrPanel) {
  open_on(Top);
  EXPECT_FALSE(menu_render(nullptr));
  world().art_ok = false;
  std::vector<uint32_t> panel(kMenuPanelWidth * kMenuPanelHeight, 7u);
  EXPECT_FALSE(menu_render(panel.data()));
  EXPECT_EQ(panel[0], 7u);
}

TEST_F(MenuRender, ArrowsFollowTheScrollOfAnEightRowPage) {
  // The arrow numbers are 0 for none, 1 for up and 2 for down. The scroll ends at 16, so at 15 one
  // pixel is still hidden below and both arrows show, while at 16 the down arrow goes.
  const struct {
    float scroll;
    int up, down;
  } kCases[] = {{0.0f, 0, 2}, {15.0f, 1, 2}, {16.0f, 1, 0}};
  for (const auto& c : kCases) {
    reset_menu();
    {
      auto lock = menu_lock();
      g_achievement_rows = eight_rows();
    }
    open_on(Achievements, 0, c.scroll);
    const std::vector<uint32_t> panel = render();
    EXPECT_EQ(arrow_at(panel, 224, 8), c.up) << c.scroll;
    EXPECT_EQ(arrow_at(panel, 224, 112), c.down) << c.scroll;
  }
}

TEST_F(MenuRender, ACursorLeftOnAHeadingPaintsOnTheRowAbove) {
  {
    auto lock = menu_lock();
    g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr},
                          {RowKind::Achievement, 0, "Account", nullptr},
                          {RowKind::Heading, 0, "- Achievements -", nullptr},
                          {RowKind::Achievement, 100, "First", nullptr}};
  }
  // Opens with the cursor on row 2, the heading, a place it may not stay.
  open_on(Achievements, 2);
  const std::vector<uint32_t> panel = render();
  // The render itself writes the corrected row back to g_menu_row, so the state changes along with
  // the picture.
  EXPECT_EQ(g_menu_row, 1);
  EXPECT_TRUE(hand_at(panel, 0, 16 + 8 + 4));
  const TextCall* heading = find_text("- Achievements -");
  ASSERT_NE(heading, nullptr);
  // A heading is centred in 248 pixels instead of starting at the left like other rows. Its y of
  // 40 is 8 + 2 x 16, as it is still row 2.
  EXPECT_EQ(heading->x, (248 - text_width(game_text_from_ascii("- Achievements -"))) / 2);
  EXPECT_EQ(heading->y, 40);
}

TEST_F(MenuRender, FullScreenGreysWindowSizeAndKeepsTheCursorOffIt) {
  world().fullscreen = true;
  world().value = [](const Row& row) { return row.kind == RowKind::WindowSize ? "720x480 3x" : ""; };
  // Row 3 is Window Size. In full screen the cursor is pushed up to row 2, so the hand is expected
  // at y 2 x 16 + 8 + 4 = 44.
  open_on(Display, 3);
  const std::vector<uint32_t> panel = render();
  EXPECT_EQ(g_menu_row, 2);
  EXPECT_TRUE(hand_at(panel, 0, 2 * 16 + 8 + 4));
  const TextCall* name = find_text("Window Size");
  const TextCall* value = find_text("720x480 3x");
  ASSERT_TRUE(name && value);
  EXPECT_TRUE(name->grey);
  EXPECT_TRUE(value->grey);
  EXPECT_EQ(value->x, 152);
  EXPECT_FALSE(find_text("Ratio")->grey);
  // The page is not reopened here: the grey is worked out anew at each render from the full-screen
  // state.
  world().fullscreen = false;
  render();
  EXPECT_FALSE(find_text("Window Size")->grey);
}

TEST_F(MenuRender, ALongAchievementNameEndsInDotsBesideItsBadgeAndValue) {
  const std::string long_name = "An achievement whose name runs far past the row's room";
  {
    auto lock = menu_lock();
    CheevosRow entry;
    entry.title = long_name;
    entry.badge = "b1";
    entry.unlocked = true;
    g_achievement_list = {entry};
    g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr},
                          {RowKind::Achievement, 100, nullptr, "Beat the first map without a loss."}};
    // The row holds a bare pointer to the title, so it must point into the list's own copy, which
    // outlives this block, and not into the local entry. It is set after the list is assigned,
    // since replacing the list would leave it dangling.
    g_achievement_rows[1].name = g_achievement_list[0].title.c_str();
  }
  // The badge has one colour, so checking opposite corners is enough to prove its extent at both
  // sizes.
  world().badges["b1"] = {0xFFABCDEFu};
  world().value = [](const Row& row) { return row.arg >= 100 ? "Done" : ""; };
  open_on(Achievements, 1);
  const std::vector<uint32_t> panel = render();
  const TextCall* value = find_text("Done");
  ASSERT_NE(value, nullptr);
  // Values end at x 232: "Done" is 20 pixels wide and so starts at 212.
  EXPECT_EQ(value->x, 232 - 20);
  EXPECT_EQ(value->y, 24);
  const TextCall* name = nullptr;
  // The name is looked up by its position because its drawn text is shortened and not known
  // beforehand. x 44 is the badge's last column, 39, plus a small gap.
  for (const TextCall& call : world().texts)
    if (call.y == 24 && call.x == 44) name = &call;
  ASSERT_NE(name, nullptr);
  ASSERT_GE(name->text.size(), 3u);
  EXPECT_EQ(name->text.substr(name->text.size() - 3), "...");
  // The name's room shrinks by the width of the value: 182 - 20 = 162 pixels.
  const int room = 182 - 20;
  const int width = text_width(game_text_from_ascii(name->text.c_str()));
  EXPECT_LE(width, room);
  EXPECT_GT(width + 5, room);  // one glyph more would not fit
  // Apart from the three dots, what was drawn must be an unchanged beginning of the full name.
  EXPECT_EQ(long_name.compare(0, name->text.size() - 3, name->text, 0, name->text.size() - 3), 0);
  // The 16 x 16 badge at x 24..39 of the row; the 32 x 32 one beside the help.
  EXPECT_EQ(at(panel, 24, 24), 0xFFABCDEFu);
  EXPECT_EQ(at(panel, 39, 39), 0xFFABCDEFu);
  EXPECT_EQ(at(panel, 12, 142), 0xFFABCDEFu);
  EXPECT_EQ(at(panel, 43, 173), 0xFFABCDEFu);
  const TextCall* help = find_text("Beat the first map without a loss.");
  ASSERT_NE(help, nullptr);
  // With the large badge at x 12 to 43, the help is centred in the 208 pixels from x 40 to 247
  // instead of the full 248.
  EXPECT_EQ(help->x, 40 + (208 - text_width(game_text_from_ascii(help->text.c_str()))) / 2);
  EXPECT_EQ(help->y, 142);
}

TEST_F(MenuRender, ABadgeNotFetchedYetLeavesTheHelpFullWidth) {
  {
    auto lock = menu_lock();
    CheevosRow entry;
    // No picture is stored under this name in world().badges, which is how a badge still being
    // fetched looks to the renderer.
    entry.badge = "later";
    g_achievement_list = {entry};
    g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr},
                          {RowKind::Achievement, 100, "First",
                           "A help long enough to need the second line of the help box here."}};
  }
  open_on(Achievements, 1);
  render();
  // The name keeps its place at x 44, as if the small badge were there, so it does not jump when
  // the picture arrives.
  EXPECT_EQ(find_text("First")->x, 44);
  // Two lines within 228 pixels, centred in the whole width.
  std::vector<TextCall> help;
  // Rows end above y 142, so text from there down belongs to the help box.
  for (const TextCall& call : world().texts)
    if (call.y >= 142) help.push_back(call);
  ASSERT_EQ(help.size(), 2u);
  const TextCall& line1 = help[0];
  const TextCall& line2 = help[1];
  EXPECT_EQ(line1.y, 142);
  EXPECT_EQ(line2.y, 158);
  EXPECT_LE(text_width(game_text_from_ascii(line1.text.c_str())), 228);
  EXPECT_EQ(line1.x, (248 - text_width(game_text_from_ascii(line1.text.c_str()))) / 2);
  // The break takes the place of one space, so joining the lines with a space must give the whole
  // help back.
  EXPECT_EQ(line1.text + " " + line2.text, "A help long enough to need the second line of the help box here.");
}

TEST_F(MenuRender, AShaderErrorIsCutAndBrokenIntoTwoLines) {
  {
    auto lock = menu_lock();
    ShaderMenuEntry entry;
    entry.label = "crt";
    // The error replaces a row's help where the row's preset equals the one in
    // world().shader_preset. Both name the same preset at first; the last part of the test changes
    // the chosen one.
    entry.preset = "user:crt.glslp";
    g_shader_entries = {entry};
    g_shader_rows = {{RowKind::Back, 0, "Back", nullptr}, {RowKind::ShaderEntry, 0, "crt", "Your shaders folder."}};
    g_shader_rows_status = -1;
  }
  world().shader_status = -1;
  world().shader_preset = "user:crt.glslp";
  // The tab becomes the line break. The text is 70 characters long and is cut after "name", which
  // leaves 29 + 1 + 29 characters and three dots, 62 in all.
  world().shader_message = "The shader could not compile:\tpass 2 uses an undefined name near l 41.";
  // Guards the case itself: a reworded message of another length could fit uncut and no longer
  // test the cut.
  ASSERT_EQ(world().shader_message.size(), 70u);
  open_on(ShaderBrowser, 1);
  render();
  EXPECT_NE(find_text("The shader could not compile:"), nullptr);
  EXPECT_NE(find_text("pass 2 uses an undefined name..."), nullptr);
  // Another preset chosen: the row's own help.
  world().shader_preset = "user:other.glslp";
  render();
  EXPECT_NE(find_text("Your shaders folder."), nullptr);
}

TEST_F(MenuRender, GameOptionRowsUseTheGamesOwnTexts) {
  world().value = [](const Row& row) { return row.kind == RowKind::GameOption ? "V0" : ""; };
  // Row 0 is Back, so row 3 is option 2, and its y is 8 + 3 x 16 = 56.
  open_on(GameOptions, 3);
  render();
  const TextCall* name = find_text("Option 2");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->x, 24);
  EXPECT_EQ(name->y, 56);
  EXPECT_NE(find_text("Option help 2"), nullptr);
  {
    auto lock = menu_lock();
    // With this flag set, the help describes the current value instead of the option. It stays set
    // for the last render, where option 11 shows its own help all the same.
    g_menu_show_value_help = true;
  }
  render();
  EXPECT_NE(find_text("Value help 0"), nullptr);
  {
    auto lock = menu_lock();
    g_menu_row = 12;  // option 11 keeps its own help
  }
  render();
  EXPECT_NE(find_text("Option help 11"), nullptr);
}

TEST_F(MenuRender, SaveStatesShowTheirArrowsByCount) {
  // Six states fit without scrolling and the seventh brings the down arrow. The title turns into
  // the tap and hold hint as soon as there is a state.
  const struct {
    int states;
    int up, down;
    int cells;
    const char* title;
  } kCases[] = {
      {0, 0, 0, 0, "Save States"},
      {6, 0, 0, 6, "Tap: load. Hold: delete."},
      {7, 0, 2, 7, "Tap: load. Hold: delete."},
  };
  for (const auto& c : kCases) {
    reset_menu();
    // The first field counts down, 7 to 1 for seven states. The list is filled before the page is
    // opened.
    for (int i = 0; i < c.states; ++i) world().states.push_back({c.states - i, 10, 3, "2026-12-19 18:00"});
    menu_toggle_states();
    const std::vector<uint32_t> panel = render();
    EXPECT_EQ(arrow_at(panel, 232, 28), c.up) << c.states;
    EXPECT_EQ(arrow_at(panel, 232, 168), c.down) << c.states;
    // The seventh cell is painted even at scroll 0, where part of the page still lies below.
    EXPECT_EQ(static_cast<int>(world().cells.size()), c.cells) << c.states;
    const TextCall* title = find_text(c.title);
    ASSERT_NE(title, nullptr) << c.states;
    EXPECT_EQ(title->y, 8);
    EXPECT_EQ(arrow_at(panel, 10, 12), 1);  // the back mark
    // The save button, 3 x 3 tiles at (218, 2), its icon tiles in palette 3 of the icons.
    EXPECT_EQ(window_tile_at(panel.data(), 0, 0), 17);
    // The icon starts 4 pixels inside the button, at (218 + 4, 2 + 4). Colour 3 x 16 + 1 is entry
    // 1 of palette 3.
    EXPECT_EQ(at(panel, 222, 6), icon_colour(3 * 16 + 1));
    if (c.states == 0) {
      EXPECT_NE(find_text("No numbered states yet."), nullptr);
      EXPECT_EQ(find_text("L3+L loads the latest.")->y, 112);
    }
  }
  // Scrolled to the end of seven states: the up arrow only.
  {
    auto lock = menu_lock();
    g_states_scroll = 500.0f;
  }
  const std::vector<uint32_t> panel = render();
  // The render clamps the scroll to the end of the page, 500 down to 32, and stores the result.
  EXPECT_EQ(g_states_scroll, 32.0f);
  EXPECT_EQ(arrow_at(panel, 232, 28), 1);
  EXPECT_EQ(arrow_at(panel, 232, 168), 0);
}

TEST_F(MenuRender, ThePressedSaveButtonIsDarkerAndItsIconMoves) {
  menu_toggle_states();
  {
    auto lock = menu_lock();
    g_states_save_pressed = true;
  }
  const std::vector<uint32_t> panel = render();
  uint32_t dark[16];
  pressed_palette(world().art, dark);
  // Top-left tile 17 at (218, 2): its first pixel is palette 4 index 1 + 17 / 15.
  EXPECT_EQ(at(panel, 218, 2), dark[2]);
  // Makes the check above mean something: were both palettes alike here, an unpressed button would
  // pass too.
  EXPECT_NE(dark[2], palette_colour(66));
  EXPECT_EQ(at(panel, 222, 6), dark[15]);  // the icon moved one pixel right and down
  EXPECT_EQ(at(panel, 223, 7), icon_colour(3 * 16 + 1));
}

// Adds the dialog's own layout to the fixture, so that expected positions come from the same
// calculation the painter's window follows. layout() is handed the art but no dialog, so call it
// once the dialog is up.
class DialogPainter : public MenuRender {
 protected:
  DialogLayout layout() {
    auto lock = menu_lock();
    return layout_dialog(world().art);
  }
};

TEST_F(DialogPainter, ThePageBehindIsAtHalfBrightness) {
  open_on(Top);
  // The plain page is rendered first, as the reference for the dimmed one.
  const std::vector<uint32_t> page = render();
  menu_show_dialog("Leave", "Close the game?", {"Quit", "Cancel"}, 1, nullptr);
  const std::vector<uint32_t> panel = render();
  const DialogLayout l = layout();
  for (int y = 0; y < kMenuPanelHeight; ++y) {
    // Skips the rows the window covers over the panel's full width. With top 5 and bottom 12, for
    // example, y 40 to 103 would be left out.
    if (y >= 8 * l.top && y < 8 * (l.bottom + 1)) continue;
    // Stops at the first wrong pixel, as going on could print a failure for tens of thousands of
    // them.
    for (int x = 0; x < kMenuPanelWidth; ++x) ASSERT_EQ(at(panel, x, y), dimmed(at(page, x, y))) << x << "," << y;
  }
  // The window over its tiles, title and message inside it.
  EXPECT_EQ(window_tile_at(panel.data(), 1, l.top), 17);
  EXPECT_EQ(window_tile_at(panel.data(), 29, l.bottom), 20);
  const TextCall* title = find_text("Leave");
  ASSERT_NE(title, nullptr);
  // The window's left edge is tile column 1, x 8, and the title starts 12 pixels inside it.
  EXPECT_EQ(title->x, 8 + 12);
  EXPECT_EQ(title->y, 8 * l.top + 6);
  EXPECT_EQ(find_text("Close the game?")->y, l.text_y);
  // The hand left of the selected button, bobbing with the blink.
  EXPECT_TRUE(hand_at(panel, l.button_x[0] - 17, l.button_y + 8));
  world().clock_ns = 266'000'000;  // blink 2
  const std::vector<uint32_t> later = render();
  EXPECT_TRUE(hand_at(later, l.button_x[0] - 17 + 2, l.button_y + 8));
}

TEST_F(DialogPainter, APressedButtonIsDarkerWithItsLabelMoved) {
  menu_show_dialog("Mod", "Restart?", {"Restart", "Later"}, 1, nullptr);
  {
    auto lock = menu_lock();
    g_menu_dialog.pressed = 1;
    g_menu_dialog.selected = 5;  // outside the buttons: no hand
  }
  const std::vector<uint32_t> panel = render();
  const DialogLayout l = layout();
  uint32_t dark[16];
  pressed_palette(world().art, dark);
  // Entry 2 comes from 1 + 17 / 15 in whole numbers, and 64 is the start of palette 4.
  EXPECT_EQ(at(panel, l.button_x[0], l.button_y), palette_colour(64 + 2));  // tile 17, normal
  EXPECT_EQ(at(panel, l.button_x[1], l.button_y), dark[2]);                 // tile 17, pressed
  const int w0 = text_width(game_text_from_ascii("Restart")), w1 = text_width(game_text_from_ascii("Later"));
  const TextCall* normal = find_text("Restart");
  const TextCall* pressed = nullptr;
  for (const TextCall& call : world().texts)
    if (call.text == "Later") pressed = &call;
  ASSERT_TRUE(normal && pressed);
  EXPECT_EQ(normal->x, l.button_x[0] + (l.button_width[0] - w0) / 2);
  EXPECT_EQ(normal->y, l.button_y + 5);
  // The label is centred in its button, then moved one pixel right and down while pressed: y is 6
  // below the button's top instead of 5.
  EXPECT_EQ(pressed->x, l.button_x[1] + (l.button_width[1] - w1) / 2 + 1);
  EXPECT_EQ(pressed->y, l.button_y + 6);
  // Tries the hand at each x along the buttons' row, stopping 16 pixels short of the right edge to
  // keep the comparison inside the panel.
  for (int x = 0; x < kMenuPanelWidth - 16; ++x) ASSERT_FALSE(hand_at(panel, x, l.button_y + 8)) << x;
}

TEST_F(DialogPainter, BusyDotsStepThroughSixFrames) {
  // One line per frame, one number per dot, giving the picture that dot shows. The test expects
  // colour number + 1 at the dot's middle.
  static constexpr int kFrames[6][3] = {{1, 0, 0}, {2, 0, 0}, {1, 2, 0}, {0, 1, 2}, {0, 0, 1}, {0, 0, 0}};
  menu_show_busy("Test", "Working");
  const DialogLayout l = layout();
  for (int f = 0; f < 7; ++f) {
    // One millisecond past the start of each 133 ms step. Step 6, at 799 ms, must show frame 0
    // again, which is why the loop runs seven times.
    world().clock_ns = static_cast<int64_t>(f) * 133'000'000 + 1'000'000;
    const std::vector<uint32_t> panel = render();
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(at(panel, 112 + 8 * k + 4, l.button_y + 12), icon_colour(kFrames[f % 6][k] + 1)) << f << " " << k;
  }
  // Without busy tiles in the cartridge, no dots.
  std::vector<uint8_t> kept;
  // The tiles are swapped out and back, since the art belongs to world() and is not this test's
  // own copy.
  kept.swap(world().art.busy_tiles);
  const std::vector<uint32_t> panel = render();
  world().art.busy_tiles.swap(kept);
  // The mask compares the upper 16 bits of the colour and leaves the lower 16 open.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at(panel, 112 + 8 * k + 4, l.button_y + 12) & 0xFFFF0000u, 0xFF100000u);
}

TEST_F(DialogPainter, OverTheLoginFormBothAreDimmed) {
  open_on(Achievements);
  {
    auto lock = menu_lock();
    g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr}};
    g_login_shown = true;
    g_login_user = "player";
    g_login_password = "secret";
    // Focus 1 is the password field, so the hand is expected beside the lower of the two fields,
    // at y 68 + 4.
    g_login_focus = 1;
  }
  const std::vector<uint32_t> form = render();
  EXPECT_NE(find_text("RetroAchievements"), nullptr);
  // "secret" has six letters and is drawn as six stars.
  EXPECT_NE(find_text("******"), nullptr);
  EXPECT_EQ(find_text("Type with the keyboard.")->y, 94);
  EXPECT_EQ(window_tile_at(form.data(), 0, 2), 17);
  EXPECT_TRUE(hand_at(form, 7, 68 + 4));
  EXPECT_EQ(at(form, 104, 67), 0xFF5A3A1Eu);  // the field's outline
  EXPECT_EQ(at(form, 106, 70), 0xFFFFF6DCu);
  menu_show_dialog("Login", "Failed.", {"OK"}, 0, nullptr);
  const std::vector<uint32_t> panel = render();
  EXPECT_EQ(at(panel, 106, 44), dimmed(at(form, 106, 44)));  // above the dialog's window
  // Confirms that the pixel compared above is the pale fill of a form field, so the dimming seen
  // there is the form's.
  EXPECT_EQ(at(form, 106, 44), 0xFFFFF6DCu);
  // x 0, y 20 lies in the form's top-left corner tile, which covers y 16 to 23.
  EXPECT_EQ(at(panel, 0, 20), dimmed(form[20 * kMenuPanelWidth]));
}

}  // namespace
