// Word wrapping and the dialog layout.
#include "zan/menu/menu_wrap.h"

#include "zan/menu/art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"

namespace zan {

namespace {

// Breaks text into lines by its width in the game's font and places the dialog's box, text and
// buttons. The caller collects characters into a word and passes it to a step function, which adds
// it to the current line or starts a new one, then clears the word. `layout_dialog` runs this over
// the message in `g_menu_dialog`, then derives the box height from the line count and centres the
// buttons. Text is measured through `menu_wrap_calls`.
constexpr int kHelpWidth = 200;
constexpr int kDialogWidth = 208;

// Adds no space next to an empty side, so repeated spaces in a message shrink to one.
std::string joined(const std::string& line, const std::string& word) {
  if (line.empty()) return word;
  if (word.empty()) return line;
  return line + " " + word;
}

// Adds 24 to 31 pixels of room and lands on a whole tile: a 40-pixel label gives 64, a 41-pixel
// one 72.
int label_width(const Art& art, const std::string& label) {
  const GameText text = menu_wrap_calls().game_text_from_ascii(label.c_str());
  return (menu_wrap_calls().game_text_width(art, text) + 31) / 8 * 8;
}

}  // namespace

int ascii_text_width(const Art& art, const std::string& text) {
  return menu_wrap_calls().game_text_width(art, menu_wrap_calls().game_text_from_ascii(text.c_str()));
}

// The last line stays in `line` for the caller to add. A word wider than the limit is not split
// but gets a line to itself.
void wrap_step(std::string& line, std::string& word, const Art& art, std::vector<std::string>& lines) {
  std::string candidate = joined(line, word);
  if (!line.empty() && ascii_text_width(art, candidate) > kHelpWidth) {
    lines.push_back(line);
    line = word;
  } else {
    line = std::move(candidate);
  }
  word.clear();
}

void wrap_two_lines_step(std::string& word, std::string& line, const Art& art, int max_width, int& breaks,
                         std::string& out, bool force) {
  if (word.empty() && !force) return;
  std::string candidate = line.empty() ? word : line + " " + word;
  // Once `breaks` is set, everything joins the second line whatever its width. That line stays in
  // `line`; only the first has gone to `out`.
  if (line.empty() || ascii_text_width(art, candidate) <= max_width || breaks > 0) {
    line = std::move(candidate);
  } else {
    out += line;
    out += '\n';
    breaks = 1;
    line = word;
  }
  word.clear();
}

void wrap_dialog_step(std::string& line, std::string& word, const Art& art, int max_width, DialogLayout& layout,
                      bool force) {
  std::string candidate = joined(line, word);
  if (!line.empty() && ascii_text_width(art, candidate) > max_width) {
    layout.lines.push_back(line);
    line = word;
  } else {
    line = std::move(candidate);
  }
  word.clear();
  // Pushes even an empty line, so two newlines in a row keep a blank line between them.
  if (force) {
    layout.lines.push_back(line);
    line.clear();
  }
}

DialogLayout layout_dialog(const Art& art) {
  DialogLayout layout;
  layout.left = 1;
  layout.right = 29;
  std::string line, word;
  for (char c : g_menu_dialog.message) {
    if (c == ' ')
      wrap_dialog_step(line, word, art, kDialogWidth, layout, false);
    else if (c == '\n')
      wrap_dialog_step(line, word, art, kDialogWidth, layout, true);
    else
      word += c;
  }
  // The last word has no separator after it and would otherwise be lost.
  wrap_dialog_step(line, word, art, kDialogWidth, layout, false);
  if (!line.empty()) layout.lines.push_back(line);

  int sum = 0;
  for (const std::string& label : g_menu_dialog.buttons) {
    const int w = label_width(art, label);
    layout.button_width.push_back(w);
    sum += w;
  }
  // Each line takes 16 pixels. One line gives d = 16 and 83 / 8 + 1 = 11 rows, so the box spans
  // tiles 6 to 16, with text at y 72 and buttons at 104.
  const int d = 16 * static_cast<int>(layout.lines.size());
  int rows = (d + 67) / 8 + 1;
  if (rows > 22) rows = 22;
  const int f = (23 - rows) / 2;
  // True up to six lines (d = 96); from seven on, the box stays at its full 22 rows.
  if (d < 100) {
    layout.top = f;
    layout.bottom = f + rows - 1;
    layout.text_y = f * 8 + 24;
  } else {
    layout.top = 0;
    layout.bottom = 21;
    layout.text_y = 24;
  }
  layout.button_y = (layout.bottom + 1) * 8 - 32;
  const int n = static_cast<int>(layout.button_width.size());
  int numerator = 248 - 8 * (n - 1) - sum;
  // Rounds down for negative values as well, where plain division would round towards zero: -5
  // gives -3. Buttons of 64 and 72 leave 104, so they start at 52 and 124.
  int x = numerator >= 0 ? numerator / 2 : -((-numerator + 1) / 2);
  for (int i = 0; i < n; ++i) {
    layout.button_x.push_back(x);
    x += layout.button_width[i] + 8;
  }
  return layout;
}

MenuWrapCalls& menu_wrap_calls() {
  static MenuWrapCalls calls{.game_text_from_ascii = game_text_from_ascii,
                             .game_text_width = game_text_width};
  return calls;
}

}  // namespace zan
