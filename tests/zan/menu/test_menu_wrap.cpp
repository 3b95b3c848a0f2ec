// Wrapping by width and the dialog layout (the stand-in font: 5 pixels a
// glyph, 4 a space).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_doubles.h"

using namespace menu_test;
using namespace zan;

namespace {

// Checks how a dialog's message and buttons become lines, tile rows and pixel positions, and how
// two word-by-word wrap steps break text. SetUp resets the menu and then takes the menu mutex,
// which stays held through the test body until TearDown, so a test must not lock it again. The
// layout helper replaces the global dialog before laying it out, so nothing carries over between
// calls.
class MenuWrap : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_menu();
    lock_ = menu_lock();
  }
  void TearDown() override { lock_.unlock(); }
  DialogLayout layout(const std::string& message, std::vector<std::string> buttons = {"OK"}) {
    g_menu_dialog = MenuDialog{};
    g_menu_dialog.shown = true;
    g_menu_dialog.message = message;
    g_menu_dialog.buttons = std::move(buttons);
    return layout_dialog(world().art);
  }
  std::unique_lock<std::mutex> lock_;
};

std::string lines_of(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "\nline" : "line") + std::to_string(i);
  return s;
}

TEST_F(MenuWrap, TheBoxGrowsWithTheMessagesLines) {
  const struct {
    int lines, top, bottom, text_y, button_y;
  } kCases[] = {
      {1, 6, 16, 72, 104}, {2, 5, 17, 64, 112}, {6, 1, 21, 32, 144}, {7, 0, 21, 24, 144}, {12, 0, 21, 24, 144},
  };
  // Over the cases of one, two and six lines the box grows two 8-pixel rows a line, one up and one
  // down. Text starts three rows below the top, (6 + 3) * 8 = 72, and buttons three above the
  // bottom, (16 - 3) * 8 = 104. At seven lines the box stops growing, yet twelve lines are still
  // kept.
  for (const auto& c : kCases) {
    const DialogLayout l = layout(lines_of(c.lines));
    EXPECT_EQ(static_cast<int>(l.lines.size()), c.lines);
    EXPECT_EQ(l.left, 1);
    EXPECT_EQ(l.right, 29);
    EXPECT_EQ(l.top, c.top) << c.lines << " lines";
    EXPECT_EQ(l.bottom, c.bottom) << c.lines << " lines";
    EXPECT_EQ(l.text_y, c.text_y) << c.lines << " lines";
    EXPECT_EQ(l.button_y, c.button_y) << c.lines << " lines";
  }
}

TEST_F(MenuWrap, ButtonsAreCentredAsAGroup) {
  // 30 and 40 pixels: six and eight glyphs.
  const DialogLayout two = layout("Sure?", {"ABCDEF", "ABCDEFGH"});
  EXPECT_EQ(two.button_width, (std::vector<int32_t>{56, 64}));
  // 60 + 56 + 8 = 124 leaves 8 pixels between the buttons; the group spans 60 to 188, so its
  // middle is 124, like that of the single button below.
  EXPECT_EQ(two.button_x, (std::vector<int32_t>{60, 124}));
  const DialogLayout one = layout("Sure?", {"OK"});  // 10 px -> 40 wide
  EXPECT_EQ(one.button_width, (std::vector<int32_t>{40}));
  EXPECT_EQ(one.button_x, (std::vector<int32_t>{104}));
  EXPECT_TRUE(layout("Sure?", {}).button_x.empty());
}

TEST_F(MenuWrap, LineFeedsEndLinesAndLongLinesBreakAtSpaces) {
  // A closing line feed adds no empty line; one between two others does.
  EXPECT_EQ(layout("one\n").lines, (std::vector<std::string>{"one"}));
  EXPECT_EQ(layout("one\n\ntwo").lines, (std::vector<std::string>{"one", "", "two"}));
  // 42 glyphs of 5 px is 210 px: past 208, so the last word moves down.
  const std::string word40(40, 'a');
  EXPECT_EQ(layout(word40 + " bb").lines, (std::vector<std::string>{word40, "bb"}));
  // 38 * 5 + 4 + 5 = 199 pixels, within 208.
  EXPECT_EQ(layout(std::string(38, 'a') + " b").lines, (std::vector<std::string>{std::string(38, 'a') + " b"}));
}

TEST_F(MenuWrap, TheHelpWrapKeepsAWideWordWhole) {
  const Art& art = world().art;
  std::vector<std::string> lines;
  std::string line, word(45, 'w');  // 225 px
  // With the line still empty, the word goes in unbroken and no empty line is pushed ahead of it.
  wrap_step(line, word, art, lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(line, std::string(45, 'w'));
  word = "x";
  wrap_step(line, word, art, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(45, 'w')}));
  EXPECT_EQ(line, "x");
  EXPECT_TRUE(word.empty());
}

TEST_F(MenuWrap, TheTwoLineWrapBreaksOnceAtMost) {
  const Art& art = world().art;
  // The step empties the word it places, and the break count lives across calls; out gets the
  // finished first line and line holds the rest.
  auto wrap = [&](const std::string& text, int max_width) {
    std::string word, line, out;
    int breaks = 0;
    for (char c : text) {
      if (c == ' ')
        wrap_two_lines_step(word, line, art, max_width, breaks, out, false);
      else
        word += c;
    }
    wrap_two_lines_step(word, line, art, max_width, breaks, out, true);
    return out + line;
  };
  EXPECT_EQ(wrap("aaaa bbbb", 100), "aaaa bbbb");
  // 20 px words: two fit in 44, the third breaks, the rest stays on line two.
  EXPECT_EQ(wrap("aaaa bbbb cccc dddd eeee", 44), "aaaa bbbb\ncccc dddd eeee");
}

}  // namespace
