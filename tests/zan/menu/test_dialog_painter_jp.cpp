// The Japanese program's dialogs and login form on its own font: button
// widths by the measured glyphs, labels centred by them, the hand from the
// Japanese cartridge's tiles, the masked password and the help's line
// break.
#include "text_path_fixture.h"
#include "zan/menu/menu_render.h"
#include "zan/menu/menu_wrap.h"

namespace {

using art_test::Picture;
using text_path::TextPath;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

constexpr int kW = 248, kH = 184;

TEST_F(TextPath, ButtonsByTheJapaneseWidths) {
  // "Setup": 7 7 6 7 6 = 33, 33 + 24 rounded up to 64; "Cancel": 7 7 4 5 7
  // 6 = 36, also 64; a label that starts with a newline: 24.
  ASSERT_EQ(text_path::letters_width("Setup"), 33);
  ASSERT_EQ(text_path::letters_width("Cancel"), 36);
  const struct {
    std::vector<std::string> labels;
    std::vector<int32_t> widths;
  } cases[] = {
      {{"Setup", "Cancel"}, {64, 64}},
      {{"\nSetup"}, {24}},
      {{"", "OK"}, {24, 40}},  // "OK": 7 + 7 = 14
      {{"Set up\nCancel"}, {64}},  // up to the line break: 7 7 6 4 7 6
  };
  for (const auto& c : cases) {
    dialog("", c.labels, 0);
    std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
    const zan::DialogLayout layout = zan::layout_dialog(art());
    EXPECT_EQ(layout.button_width, c.widths) << c.labels[0];
  }
}

// The whole dialog on a black panel: the labels centred on their buttons
// by their Japanese widths, the hand 17 pixels left of the pointed button
// moved by the sway.
TEST_F(TextPath, TheDialogsLabelsAndHand) {
  for (int sway : {0, 2}) {
    dialog("", {"Setup", "Cancel"}, 1);
    std::vector<uint32_t> panel(kW * kH, 0xFF000000u);
    zan::ArtPainter painter;
    painter.art = &art();
    painter.pixels = panel.data();
    painter.width = kW;
    painter.height = kH;
    {
      std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
      zan::draw_dialog(painter, panel.data(), art(), sway);
    }
    // No message: a box of 9 tile rows from row 7, the buttons' row at y 96;
    // buttons of 64 at x 56 and 128.
    Picture expected(kW, kH, 0xFF000000u);
    text_path::jp_expect_letters(expected, "Setup", 56 + (64 - 33) / 2, 96 + 5);
    text_path::jp_expect_letters(expected, "Cancel", 128 + (64 - 36) / 2, 96 + 5);
    const std::vector<uint32_t> palette = text_path::hand_palette();
    expected.cell(128 - 17 + sway, 104, image.bytes.data() + 0x6C9051, 8, palette.data());
    expected.cell(128 - 17 + sway + 8, 104, image.bytes.data() + 0x6C9071, 8, palette.data());
    EXPECT_EQ(panel, expected.pixels) << "sway " << sway;
  }
}

// The login form: the masked password is one '*' symbol (6 pixels) per
// character from x 108, and from 119 pixels on its first ones are dropped.
TEST_F(TextPath, TheMaskedPassword) {
  const zan::GlyphSymbol& star = zan::kGlyphSymbols[15];
  ASSERT_EQ(star.ch, '*');
  ASSERT_EQ(star.advance, 6);
  for (const auto& [typed, shown] : {std::pair{1, 1}, std::pair{19, 19}, std::pair{20, 19}, std::pair{30, 19}}) {
    {
      std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
      zan::g_login_shown = true;
      zan::g_login_busy = false;
      zan::g_login_focus = 2;  // on "Log In": no caret in the fields
      zan::g_login_password.assign(static_cast<size_t>(typed), 'x');
    }
    std::vector<uint32_t> panel(kW * kH);
    ASSERT_TRUE(zan::menu_render(panel.data()));
    Picture field(126, 16, 0xFFFFF6DCu), expected(126, 16, 0xFFFFF6DCu);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 126; ++x) field.at(x, y) = panel[static_cast<size_t>(68 + y) * kW + 105 + x];
    for (int k = 0; k < shown; ++k)
      for (int r = 0; r < 16; ++r)
        for (int i = 0; star.rows[r] && star.rows[r][i]; ++i)
          if (star.rows[r][i] == '#') expected.at(3 + 6 * k + i, r) = art_test::window_colour(4, 1);
    EXPECT_EQ(field.pixels, expected.pixels) << typed << " typed";
  }
}

// A typed name of 119 pixels or more loses its first letters ('a' is 7
// pixels: 17 of them are 119); the status line wraps at 200 pixels.
TEST_F(TextPath, TheUserNameFieldAndTheStatusWrap) {
  for (const auto& [typed, shown] : {std::pair{16, 16}, std::pair{17, 16}, std::pair{18, 16}}) {
    {
      std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
      zan::g_login_shown = true;
      zan::g_login_busy = false;
      zan::g_login_focus = 2;  // on "Log In": no caret in the fields
      zan::g_login_user.assign(static_cast<size_t>(typed), 'a');
      // Six words of 28, then "nn" (8) makes exactly 200; "n" no longer fits.
      zan::g_login_message = "aaaa aaaa aaaa aaaa aaaa aaaa nn n";
    }
    ASSERT_EQ(text_path::letters_width("a"), 7);
    ASSERT_EQ(text_path::letters_width("aaaa aaaa aaaa aaaa aaaa aaaa nn"), 200);
    std::vector<uint32_t> panel(kW * kH);
    ASSERT_TRUE(zan::menu_render(panel.data()));
    Picture field(126, 16), expected(126, 16, 0xFFFFF6DCu);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 126; ++x) field.at(x, y) = panel[static_cast<size_t>(44 + y) * kW + 105 + x];
    text_path::jp_expect_letters(expected, std::string(static_cast<size_t>(shown), 'a'), 3, 0);
    EXPECT_EQ(field.pixels, expected.pixels) << typed << " typed";

    Picture status(kW, 32), expected_status(kW, 32, 0xFF000000u);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < kW; ++x) status.at(x, y) = panel[static_cast<size_t>(94 + y) * kW + x];
    text_path::jp_expect_letters(expected_status, "aaaa aaaa aaaa aaaa aaaa aaaa nn", 24, 0);
    text_path::jp_expect_letters(expected_status, "n", 24, 16);
    EXPECT_EQ(status.pixels, expected_status.pixels);
  }
}

// A game option's help from the cartridge breaks at 0xF100: two lines, each
// centred under the rows by its own Japanese width.
TEST_F(TextPath, TheHelpBreaksAtTheFontsLineBreak) {
  std::vector<std::vector<uint16_t>> names, helps;
  for (int i = 0; i < 12; ++i) {
    for (int v = -1; v < 2; ++v) {
      names.push_back(art_test::codes_of(v < 0 ? art_test::option_name(i) : art_test::value_name(i, v)));
      helps.push_back(art_test::codes_of(v < 0 ? art_test::option_help(i) : art_test::value_help(i, v)));
    }
  }
  helps[0] = art_test::codes_of("Move faster");
  helps[0].insert(helps[0].begin() + 4, 0xF100);  // "Move" | " faster"
  image.m7_archive(zan::rel::kOptionHelpsM7, helps);
  image.m7_archive(zan::rel::kOptionNamesM7, names);
  SetUp();
  {
    std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
    zan::g_menu_page = zan::GameOptions;
    zan::g_menu_row = 1;  // option 0
  }
  std::vector<uint32_t> panel(kW * kH);
  ASSERT_TRUE(zan::menu_render(panel.data()));
  Picture help(kW, 32, 0xFF000000u), expected(kW, 32, 0xFF000000u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < kW; ++x) help.at(x, y) = panel[static_cast<size_t>(142 + y) * kW + x];
  const int first = text_path::letters_width("Move"), second = text_path::letters_width(" faster");
  text_path::jp_expect_letters(expected, "Move", (kW - first) / 2, 0);
  text_path::jp_expect_letters(expected, " faster", (kW - second) / 2, 16);
  EXPECT_EQ(help.pixels, expected.pixels);
}

}  // namespace
