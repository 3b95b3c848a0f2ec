// Texts in the game's glyph codes: the conversion from the menu's ASCII
// strings, their width in the game's font, the value text at the right of a
// menu row, and the short number form of shader parameters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

struct Art;
struct Row;

// A text in the game's 16-bit glyph codes. A name plate of 0 or more is a
// pre-drawn name graphic of the cartridge that stands for the whole text.
struct GameText {
  std::vector<uint16_t> codes;
  int32_t name_plate = -1;
};

// USA codes: 0..25 "A".."Z", 26..51 "a".."z", 52..61 digits, 62..79
// "!?.,:&_%'()<>+-*/=", 81 '"', 83 "[", 84 "]", 136 line break, 137 space,
// 224..240 the menu's own symbols.
inline constexpr uint16_t kLineBreakCode = 136;
inline constexpr uint16_t kSpaceCode = 137;
inline constexpr uint16_t kSymbolCodeFirst = 224;
// Japanese codes: 0xF100 line break (0xF000 ends a text in the cartridge),
// 0xEFFF space, 0xE000.. the menu's own symbols.
inline constexpr uint16_t kJpLineBreakCode = 0xF100;
inline constexpr uint16_t kJpEndCode = 0xF000;
inline constexpr uint16_t kJpSpaceCode = 0xEFFF;
inline constexpr uint16_t kJpSymbolCodeFirst = 0xE000;

// One code per character of `text` (null: empty); name plate -1.
GameText game_text_from_ascii(const char* text);
// The width in pixels of the text's first line in the game's font (the
// cartridge image is read through the art record).
int game_text_width(const Art& art, const GameText& text);
// The value text of a row, read afresh from the settings.
GameText value_text(const Art& art, const Row& row);
// "%.3f" without trailing zeros or point; "-0" becomes "0".
std::string format_number(float value);

}  // namespace zan
