// The game's own texts the menu shows: the twelve options' names, help
// texts and value texts read from the cartridge, their printable dump, and
// the stock help pages of eight of the game's screens.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zan/menu/menu_text.h"

namespace zan {

struct Art;
struct UnitSheet;

// USA: the next script text after the marker byte and a zero byte, searched
// from the cursor within a 2048-byte window cut at the image's end. 0x81 n
// sets the name plate, 0x8D ends the text (its storage runs to the next
// 0xFF). The cursor moves just past the text; false (cursor unchanged) when
// no marker is found.
bool read_rom_text(const uint8_t* image, uint32_t image_size, uint32_t& cursor, uint8_t marker, GameText& out);

// Entry `index` of the "m7" text archive at cartridge address `archive`
// (the image offset + 0x08000000) as 16-bit codes up to its 0xF000, which
// is not kept: true once that end code is read. False for a wrong tag, an
// index not below the count, any offset or code outside the image, or no
// end code among the first 2048 codes read; `codes` then holds what was
// read before. `trim` drops the zero codes in front of a 0xF000 or 0xF100.
bool m7_archive_text(const uint8_t* image, uint32_t image_size, uint32_t archive, uint32_t index,
                     std::vector<uint16_t>& codes, bool trim);

// Japanese: the option texts' entries, a name and its help per step.
struct M7TextCursor {
  const uint8_t* image;
  uint32_t image_size;
  uint32_t next;
};
bool read_m7_text_pair(M7TextCursor& cursor, GameText& name, GameText& help);

// The option walk over the image into `art.options`; false with the reason.
bool read_option_texts(Art& art, const uint8_t* image, uint32_t image_size, std::string& reason);
// The options' texts, one block per option, to `out`.
void dump_option_texts(const Art& art, FILE* out);
// Letters, digits, space and line break as characters, other codes as
// "<%02X>" (Japanese: every code "<%X>"), then "<strip %02X>" for a plate.
std::string game_text_to_ascii(const GameText& text);

struct StockHelpScreen {
  const char* title;
  uint32_t text_id;
};
inline constexpr StockHelpScreen kStockHelpScreens[8] = {
    {"Option", 614}, {"Save", 612}, {"Load", 613}, {"Item", 470},
    {"Spell", 471},  {"Class", 472}, {"Training", 610}, {"Shop", 609},
};
// The game's help text of screen 0..7 into `sheet`, and the screen's title
// as glyph codes (at most 16) into `title`; false when the text gives
// nothing.
bool stock_help_text(int screen, UnitSheet* sheet, int16_t* title, int* title_count);
// The same painted on a 248 x 184 canvas; the rows painted, 0 (canvas
// untouched) when the text gives nothing.
int stock_help_page(int screen, uint32_t* canvas);
// The same, 0 for a screen above 7 or a null canvas.
int stock_help_page_checked(uint32_t screen, uint32_t* canvas);

// The menu's calls into the game's texts and the text page, for the stock
// help, the help page and the help test switch. Filled with the real ones;
// tests put their own in place with ScopedCalls (runtime/scoped_calls.h).
struct GameTextCalls {
  bool (*game_text)(uint32_t id, UnitSheet* sheet);
  bool (*cursor_item_help)(UnitSheet* sheet);
  bool (*cursor_talent_help)(UnitSheet* sheet);
  int (*paint_text_page)(const int16_t* title, int title_count, const UnitSheet& sheet, uint32_t* canvas,
                         int minimum_height);
};
GameTextCalls& game_text_calls();

}  // namespace zan
