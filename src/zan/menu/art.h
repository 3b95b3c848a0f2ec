// The game's own art as the menu draws with it: the record read once from
// the running cartridge image, the painter context and its drawing
// operations. The menu's art layer defines them; until it is in the build a
// weak default gives an art that is never ready and draws nothing.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/menu/menu_text.h"

namespace zan {

// One game option's own texts, read from the cartridge.
struct GameOptionText {
  GameText name;
  GameText help;
  std::vector<GameText> values;
  std::vector<GameText> value_helps;
};

// The art taken from the cartridge image. Everything drawn in the game's
// style tests `ok` first.
struct Art {
  uint8_t ok = 0;
  std::vector<uint8_t> window_tiles;  // 4bpp tiles, 32 bytes each
  std::vector<uint8_t> option_tab;
  std::vector<uint8_t> bar_icons;
  std::vector<uint8_t> roster_icons;
  std::vector<uint8_t> busy_tiles;  // empty when the cartridge had none
  uint32_t palettes[256] = {};
  uint32_t cursor_palette[16] = {};
  uint32_t icon_palettes[256] = {};
  uint8_t icon_palette_numbers[76] = {};
  const uint8_t* rom = nullptr;
  uint32_t rom_size = 0;
  GameOptionText options[12];
};

// A drawing context over a picture: every write lands only where
// 0 <= x < width and clip_top <= y < min(clip_bottom, height).
struct ArtPainter {
  uint8_t grey = 0;
  uint32_t grey_palette[16] = {};
  const Art* art = nullptr;
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t clip_top = 0;
  int32_t clip_bottom = 0x40000000;
};

// The process-wide art record, always the same object.
const Art& load_art();
// One 4bpp tile at pixel (x, y); nibble 0 is transparent. The grey flag
// does not apply.
void draw_tile(ArtPainter& painter, int x, int y, const uint8_t* tile, const uint32_t* palette);
// A window of the game's frame tiles over tiles (x0, y0)-(x1, y1), inclusive.
void draw_window(ArtPainter& painter, int x0, int y0, int x1, int y1);
// Text in the game's font with the pen's top left at (x, y); the advance.
int draw_text(ArtPainter& painter, const GameText& text, int x, int y);

}  // namespace zan
