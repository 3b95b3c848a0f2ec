// The menu's real text path on the synthetic image, for the dialog and
// renderer tests: the art loaded from the image with its window, tab and
// bar tiles made blank, so that a painted panel holds nothing but text,
// the hand and the arrows (and the login form's fields). Japanese build:
// letter k of the font is inked at (k % 3, 2) and (k % 3 + 2 + k % 4, 13),
// so its advance is 4 + k % 4. USA build: the image's width table.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "jp_font.h"
#include "paint_check.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_state.h"

namespace text_path {

using art_test::ArtImage;
using art_test::Picture;

inline int jp_left(uint32_t code) { return static_cast<int>(code % 3); }
inline int jp_advance(uint32_t code) { return 4 + static_cast<int>(code % 4); }

inline void jp_letters(ArtImage& image) {
  for (uint32_t code = 185; code <= 236; ++code) {
    const int left = jp_left(code);
    jp_font::glyph(image, static_cast<uint16_t>(code), {{left, 2}, {left + jp_advance(code) - 2, 13}});
  }
}

// The width of a text of letters and spaces as the fixture's font gives it.
inline int letters_width(const std::string& text) {
  int width = 0;
  for (unsigned char c : text) {
    if (c == '\n') break;
    if (c == ' ') {
      width += 4;
    } else if (zan::rel::kJapanese) {
      width += jp_advance(c >= 'a' ? c + 114u : c + 120u);
    } else {
      const uint32_t code = c >= 'a' ? c - 'a' + 26u : c - 'A';
      width += 3 + static_cast<int>(code % 5);
    }
  }
  return width;
}

inline uint32_t text_colour() { return art_test::window_colour(4, 7); }

// Japanese: the two ink pixels of each letter of `text` from pen (x, y).
inline void jp_expect_letters(Picture& p, const std::string& text, int x, int y) {
  for (unsigned char c : text) {
    if (c == ' ') {
      x += 4;
      continue;
    }
    const uint32_t code = c >= 'a' ? c + 114u : c + 120u;
    p.at(x, y + 2) = text_colour();
    p.at(x + jp_advance(code) - 2, y + 13) = text_colour();
    x += jp_advance(code);
  }
}

inline std::vector<uint32_t> hand_palette() {
  std::vector<uint32_t> palette(16);
  for (uint32_t i = 0; i < 16; ++i) palette[i] = art_test::icon_colour(0, i);
  return palette;
}

// The width cache exists in the Japanese program only.
template <bool japanese = zan::rel::kJapanese>
void forget_widths() {
  if constexpr (japanese) jp_font::forget_widths();
}

struct TextPath : testing::Test {
  ArtImage image;
  void SetUp() override {
    forget_widths();
    if (zan::rel::kJapanese) jp_letters(image);
    art_test::fresh_art(&image);
    auto& art = const_cast<zan::Art&>(zan::load_art());
    ASSERT_EQ(art.ok, 1);
    std::fill(art.window_tiles.begin(), art.window_tiles.end(), 0);
    std::fill(art.option_tab.begin(), art.option_tab.end(), 0);
    std::fill(art.bar_icons.begin(), art.bar_icons.end(), 0);
    std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
    zan::g_menu_dialog = zan::MenuDialog{};
    zan::g_login_shown = false;
    zan::g_menu_page = zan::Top;
    zan::g_menu_row = 0;
    zan::g_menu_scroll = 0;
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
      zan::g_menu_dialog = zan::MenuDialog{};
      zan::g_login_shown = false;
      zan::g_login_password.clear();
      zan::g_login_user.clear();
      zan::g_login_message.clear();
      zan::g_login_busy = false;
    }
    art_test::fresh_art(nullptr);
    forget_widths();
  }
  const zan::Art& art() { return zan::load_art(); }
  void dialog(const char* message, std::vector<std::string> buttons, int selected) {
    std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
    zan::g_menu_dialog.shown = true;
    zan::g_menu_dialog.title = "";
    zan::g_menu_dialog.message = message;
    zan::g_menu_dialog.buttons = std::move(buttons);
    zan::g_menu_dialog.selected = selected;
  }
};

}  // namespace text_path
