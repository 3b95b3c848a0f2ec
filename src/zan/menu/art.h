// The menu's record of what it takes from the running cartridge image:
// window, tab, bar and roster tiles, palettes and the game's option texts,
// read once per process. Everything drawn in the game's style tests `ok`
// first and draws nothing while it is 0.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zan/menu/menu_text.h"

namespace zan {

// One game option's own texts: its name and help, and per value a name and
// a help text, value 0 first.
struct GameOptionText {
  GameText name;
  GameText help;
  std::vector<GameText> values;
  std::vector<GameText> value_helps;
};

inline constexpr int kGameOptionCount = 12;

struct Art {
  // 1 once read and checked. Written last, with release, when the record
  // is published, so a reader that sees 1 (acquire) sees every field.
  std::atomic<uint8_t> ok{0};
  std::vector<uint8_t> window_tiles;  // more than 6975 bytes
  std::vector<uint8_t> option_tab;    // more than 127 bytes
  std::vector<uint8_t> bar_icons;     // more than 2687 bytes; an icon is four tiles
  std::vector<uint8_t> roster_icons;  // more than 735 bytes
  std::vector<uint8_t> busy_tiles;    // kept only above 1311 bytes
  uint32_t palettes[256] = {};        // palette 4 windows and text, 12 the OPTION tab
  uint32_t cursor_palette[16] = {};
  uint32_t icon_palettes[256] = {};
  uint8_t icon_palette_numbers[76] = {};  // a nibble per bar-icon tile, low nibble for even tiles
  const uint8_t* rom = nullptr;       // the image the record was read from
  uint32_t rom_size = 0;
  GameOptionText options[kGameOptionCount];

  Art();
  Art(const Art&) = delete;
  Art& operator=(const Art&) = delete;
};

// The process-wide record, always the same object. The first call that
// finds a running image reads it (once, whichever threads race); a failure
// is final. Before the game's first frame it returns the record unread and
// a later call tries again.
const Art& load_art();
// Fills `art` from one image and checks it; false with a short reason
// (`ok` left 0).
bool parse_art(Art& art, const uint8_t* image, uint32_t image_size, std::string& reason);
// Every entry of the A7 archive at `archive`, decoded in order and
// appended; false at once when the archive has no entry (`out` untouched),
// false at the first entry that does not decode.
bool read_archive_bytes(const uint8_t* image, uint32_t image_size, uint32_t archive, std::vector<uint8_t>& out);

// The loader's calls into the archive reader and the settings (the applied
// mod, the game-files folder for the original ROM). Filled with the real
// ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct ArtLoadCalls {
  int (*a7_archive_count)(const uint8_t* image, size_t image_size, uint32_t archive);
  bool (*a7_archive_decode)(const uint8_t* image, size_t image_size, uint32_t archive, uint32_t index,
                            std::vector<uint8_t>* out);
  const char* (*active_mod_name)();
  std::string (*game_files_folder)();
};
ArtLoadCalls& art_load_calls();

// A 15-bit cartridge colour (red in bits 0-4) as opaque ARGB.
uint32_t art_colour(uint16_t bgr555);

// A drawing context over a picture: every write lands only where
// 0 <= x < width and clip_top <= y < min(clip_bottom, height).
struct ArtPainter {
  uint8_t grey = 0;  // text in a light grey version of its palette
  uint32_t grey_palette[16] = {};
  const Art* art = nullptr;
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t clip_top = 0;
  int32_t clip_bottom = 0x40000000;
};

// One 4bpp tile at pixel (x, y); nibble 0 is transparent. The grey flag
// does not apply.
void draw_tile(ArtPainter& painter, int x, int y, const uint8_t* tile, const uint32_t* palette);
// A window of the game's frame tiles over tiles (x0, y0)-(x1, y1), inclusive;
// nothing when x1 < x0 or y1 < y0.
void draw_window(ArtPainter& painter, int x0, int y0, int x1, int y1);
// Text in the game's font with the pen's top left at (x, y); the advance.
int draw_text(ArtPainter& painter, const GameText& text, int x, int y);

// The menu's own symbols for characters the font lacks (USA codes
// 224..240, Japanese 0xE000..0xE010): the character, the advance and 16
// rows of pattern ("#" colour 1 of palette 4, "." untouched; null rows and
// characters past a pattern's end are empty).
struct GlyphSymbol {
  char ch;
  uint8_t advance;
  const char* rows[16];
};
extern const GlyphSymbol kGlyphSymbols[17];

// Tests: forget the record and the attempt.
void reset_art_for_testing();

}  // namespace zan
