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

// Three runs of glyph codes a text may insert (run d is
// `arg_glyphs`[d][0 .. `arg_counts`[d] - 1]); decoding only reads them.
struct ArgumentRuns {
  int16_t arg_glyphs[3][24];
  int32_t arg_counts[3];
};

// The decoded glyph codes of a game text.
inline constexpr int kTextAreaCodes = 512;
struct TextArea {
  int16_t text_glyphs[kTextAreaCodes];
  int32_t text_glyph_count;
};

#if defined(ASHGROVE_RELEASE_USA)
// The game's 8-bit glyph codes for an ASCII text (letters, digits, the
// apostrophe and the space; other characters are dropped).
int ascii_to_glyphs(const char* text, int16_t* out, int max);
// The built-in English name of pre-drawn name graphic `n`; null when there
// is none or the active patch changed that graphic.
const char* english_name(int n);
// The glyph codes of name `id` (at most 24), a name graphic given as its
// English name; the count written.
int short_text_glyphs(uint32_t id, int16_t out[24]);
// Game text `id`: ids above 511 come from the second table.
void decode_text_id(uint32_t id, TextArea* area, const ArgumentRuns* args);
// Tests put their own English names in place of the built-in table (209
// entries; null restores it).
void set_english_names_for_tests(const char* const* names);
#endif

#if defined(ASHGROVE_RELEASE_JP)
// The codes of a 16-byte name row up to its last non-zero one (zeros
// between kept), at most `max`; 0 when the row is outside the image.
int name_row_glyphs(uint32_t row, int16_t* out, int max);
#endif

// Name `id` (0..488) of the name table into `name`, cleared first.
void decode_name_text(uint16_t id, SheetName* name);
// The name whose text id is the first halfword of row `index` of a table
// of `row_size`-byte rows.
void decode_row_name(uint32_t table, uint32_t row_size, uint32_t index, SheetName* name);
// Text `id` of a game text table into `area`, inserting `args` (may be
// null) where the text asks for them.
void decode_game_text(uint32_t table, uint32_t id, TextArea* area, const ArgumentRuns* args);

// A field of class row `a`, inherited along the rows' parent chain (byte
// +9: 0 ends it, 0xFF stands for class `b`); 0 when none.
uint8_t class_u8(uint8_t a, uint8_t b, uint32_t field);
uint16_t class_u16(uint8_t a, uint8_t b, uint32_t field);
uint32_t class_u32(uint8_t a, uint8_t b);

}  // namespace zan
