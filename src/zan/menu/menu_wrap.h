// Word wrapping by width in the game's font, and the dialog's layout on the
// panel that both the dialog painter and the pointer input work from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

struct Art;

// The open dialog's box (in 8-pixel tiles), message lines and buttons (in
// panel pixels).
struct DialogLayout {
  int32_t left = 1;
  int32_t top = 0;
  int32_t right = 29;
  int32_t bottom = 0;
  std::vector<std::string> lines;
  int32_t text_y = 0;
  std::vector<int32_t> button_x;
  std::vector<int32_t> button_width;
  int32_t button_y = 0;
};

// Width in pixels of an ASCII text's first line in the game's font.
int ascii_text_width(const Art& art, const std::string& text);

// One step of the help box's wrap at 200 pixels, after each word.
void wrap_step(std::string& line, std::string& word, const Art& art, std::vector<std::string>& lines);
// One step of the two-line wrap: the first line ends at the first word that
// would overflow `max_width`; the rest goes on the second line.
void wrap_two_lines_step(std::string& word, std::string& line, const Art& art, int max_width, int& breaks,
                         std::string& out, bool force);
// One step of the dialog message's wrap; `force` ends the line.
void wrap_dialog_step(std::string& line, std::string& word, const Art& art, int max_width, DialogLayout& layout,
                      bool force);
// The layout of `g_menu_dialog`; with `g_menu_mutex` held.
DialogLayout layout_dialog(const Art& art);

}  // namespace zan
