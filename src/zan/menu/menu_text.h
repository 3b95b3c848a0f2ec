// Text in the game's glyph codes, as everything the menu writes is drawn,
// and the value text at the right of a row. The menu's art layer defines
// them; until it is in the build weak defaults give empty texts.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct Art;
struct Row;

// Glyph codes and an optional pre-drawn name graphic (-1 none) that stands
// for the whole text.
struct GameText {
  std::vector<uint16_t> codes;
  int32_t name_plate = -1;
};

GameText game_text_from_ascii(const char* text);
// Width in pixels of the text's first line.
int game_text_width(const Art& art, const GameText& text);
// The value shown at the right of a row, from live settings.
GameText value_text(const Art& art, const Row& row);

}  // namespace zan
