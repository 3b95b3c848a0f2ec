// Game text and glyph codes: names and texts from the cartridge image as
// runs of the game's glyph codes, and the class table's inherited fields.
#pragma once
#include <cstdint>

namespace zan {

// A name as the pages show it: ASCII, a pre-drawn name graphic, or glyphs.
struct SheetName {
  char text[40];
  int32_t plate;  // name graphic shown in place of the text; -1 none
  int16_t glyphs[40];
  int32_t glyph_count;
  int32_t plate_ref;  // name graphic met in the name; -1 none
};
static_assert(sizeof(SheetName) == 132);
void clear_sheet_name(SheetName* name);

#if defined(ASHGROVE_RELEASE_USA)
// The game's 8-bit glyph codes for an ASCII text (letters, digits, the
// apostrophe and the space; other characters are dropped).
int ascii_to_glyphs(const char* text, int16_t* out, int max);
#endif

// A field of class row `a`, inherited along the rows' parent chain (byte
// +9: 0 ends it, 0xFF stands for class `b`); 0 when none.
uint8_t class_u8(uint8_t a, uint8_t b, uint32_t field);
uint16_t class_u16(uint8_t a, uint8_t b, uint32_t field);
uint32_t class_u32(uint8_t a, uint8_t b);

}  // namespace zan
