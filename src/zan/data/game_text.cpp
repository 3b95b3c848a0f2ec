// Names and game texts from the cartridge image as glyph codes, and the
// class table's field inheritance. Every read is checked against the image.
#include "zan/data/game_text.h"

#include <cstdio>
#include <cstring>

#include "tools/code_mods.h"
#include "zan/data/rom_read.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

// Turns name and text ids into glyph codes by following tables in the cartridge image, and
// resolves class fields through parent rows. The USA and JP builds each supply their own
// decode_name_text and decode_game_text: the first reads byte strings ended by 0xFF, the second
// 16-bit codes, with 0xF000 ending a game text. decode_row_name takes an id from a table row and
// hands it to whichever decode_name_text was built. Class lookups are separate and all go through
// class_walk.
constexpr uint32_t kClassRowSize = 88;
constexpr uint32_t kClassParent = 9;

bool cart_read(uint32_t address, uint32_t width, uint32_t* value) { return rom_read(address, width, value); }

// Callers that must tell a real zero byte from a failed read pass `ok`; the others treat both as
// code 0.
[[maybe_unused]] uint32_t cart_u8(uint32_t address, bool* ok = nullptr) {
  uint32_t v = 0;
  const bool read = cart_read(address, 1, &v);
  if (ok) *ok = read;
  return v;
}

constexpr uint32_t kNameCount = 489;

void push(TextArea* area, int* n, int code) {
  // Codes past the end of the area are dropped silently, so callers need no check of their own
  // before each push.
  if (*n < kTextAreaCodes) area->text_glyphs[(*n)++] = static_cast<int16_t>(code);
}

// Appends argument run `d` while the area has room.
void push_run(TextArea* area, int* n, const ArgumentRuns* args, uint32_t d) {
  // The count is clamped to the run's 24 slots: 30 becomes 24 and a negative one becomes 0. The
  // run index is not checked here; both decoders let through only 0 to 2.
  const int count = args->arg_counts[d] < 0 ? 0 : args->arg_counts[d] > 24 ? 24 : args->arg_counts[d];
  for (int k = 0; k < count && *n < kTextAreaCodes; ++k) push(area, n, args->arg_glyphs[d][k]);
}

// Zero stands for both a failed read and a stored zero. class_walk takes either as not set, so a
// row cannot override its parent's value with zero.
uint32_t class_field(uint8_t row, uint32_t field, uint32_t width) {
  uint32_t value = 0;
  return cart_read(rel::kClassTable + kClassRowSize * row + field, width, &value) ? value : 0;
}

// Four rows inherit; the fifth answers as read, so a looping chain ends.
uint32_t class_walk(uint8_t a, uint8_t b, uint32_t field, uint32_t width) {
  uint8_t row = a;
  for (int step = 0; step < 4; ++step) {
    const uint32_t value = class_field(row, field, width);
    if (value != 0) return value;
    uint32_t parent = 0;
    if (!cart_read(rel::kClassTable + kClassRowSize * row + kClassParent, 1, &parent)) return 0;
    // 0xFF switches to row `b`. If the walk is already on `b` there is nowhere left to go: with a
    // = 5 and b = 9, both having 0xFF as parent, rows 5 and 9 are read and the answer is 0.
    if (parent == 0xFF) {
      if (row == b) return 0;
      row = b;
    } else if (parent == 0 || parent == row) {
      return 0;
    } else {
      row = static_cast<uint8_t>(parent);
    }
  }
  return class_field(row, field, width);
}

}  // namespace

#if defined(ASHGROVE_RELEASE_USA)
namespace {
const char* const kEnglishNames[209] = {
#include "zan/data/english_names.inc"
};
const char* const* g_english_names = kEnglishNames;
}  // namespace
#endif

void clear_sheet_name(SheetName* name) {
  // The plate fields are set after the zero fill because 0 is itself a valid graphic number.
  std::memset(name, 0, sizeof *name);
  name->plate = -1;
  name->plate_ref = -1;
}

#if defined(ASHGROVE_RELEASE_USA)
int ascii_to_glyphs(const char* text, int16_t* out, int max) {
  int count = 0;
  for (const char* p = text; *p && count < max; ++p) {
    const char c = *p;
    int code = -1;
    if (c >= 'A' && c <= 'Z') code = c - 'A';
    else if (c >= 'a' && c <= 'z') code = 26 + (c - 'a');
    else if (c >= '0' && c <= '9') code = 52 + (c - '0');
    else if (c == '\'') code = 70;
    else if (c == ' ') code = 137;
    // A character without a code takes no output slot, so "A-b" gives 0, 27. No terminator is
    // written; the returned count is the only length.
    if (code >= 0) out[count++] = static_cast<int16_t>(code);
  }
  return count;
}
void set_english_names_for_tests(const char* const* names) { g_english_names = names ? names : kEnglishNames; }

const char* english_name(int n) {
  if (n < 0 || n > 208) return nullptr;
  const char* name = g_english_names[n];
  if (!name || !*name) return nullptr;
  if (!g_active_patch_name) return name;
  const uint32_t record = rel::kNamePlateRecords + 4 * static_cast<uint32_t>(n);
  // A patch that changed the record or the pixels may have drawn another name, so the built-in one
  // is withheld. decode_name_text then falls back to the graphic itself.
  if (rom_bytes_patched(record, 4)) return nullptr;
  uint32_t first_tile = 0, columns = 0;
  cart_read(record, 2, &first_tile);
  cart_read(record + 2, 2, &columns);
  // A tile takes 32 bytes and a column 64, so a graphic of 4 columns covers 256 bytes from its
  // first tile.
  if (rom_bytes_patched(rel::kNamePlateTiles + first_tile * 32, columns * 64)) return nullptr;
  return name;
}

int short_text_glyphs(uint32_t id, int16_t out[24]) {
  uint32_t text = 0;
  if (!cart_read(rel::kNameTable + 4 * id, 4, &text) || text < kCartridgeBase) return 0;
  int count = 0;
  for (uint32_t p = text; count < 24; ++p) {
    bool ok = false;
    const uint32_t b = cart_u8(p, &ok);
    if (!ok || b == 0xFF) break;
    // 0x81 is followed by the number of a name graphic and ends the name here, whatever bytes come
    // after it.
    if (b == 0x81) {
      const char* name = english_name(static_cast<int>(cart_u8(p + 1)));
      if (name) count += ascii_to_glyphs(name, out + count, 24 - count);
      break;
    }
    out[count++] = static_cast<int16_t>(b);
  }
  return count;
}

void decode_name_text(uint16_t id, SheetName* name) {
  clear_sheet_name(name);
  uint32_t text = 0;
  if (id >= kNameCount || !cart_read(rel::kNameTable + 4 * id, 4, &text) || text < kCartridgeBase) return;
  int chars = 0;
  // At most 39 characters are taken, which leaves the last byte of the 40-byte text for the
  // terminator.
  for (uint32_t j = 0; j < 39; ++j) {
    const uint32_t b = cart_u8(text + j);  // past the image's end: code 0
    if (b == 0xFF) break;
    if (b == 0x81) {
      const uint32_t n = cart_u8(text + j + 1);
      // Recorded whether or not an English name exists, while `plate` is set only when the graphic
      // has to stand in for the text.
      name->plate_ref = static_cast<int32_t>(n);
      if (const char* english = english_name(static_cast<int>(n))) {
        std::snprintf(name->text, sizeof name->text, "%s", english);
        name->plate = -1;
      } else {
        name->plate = static_cast<int32_t>(n);
        // Letters met before the graphic are already in the text and must not show beside it.
        name->text[0] = 0;
      }
      return;
    }
    if (name->glyph_count < 40) name->glyphs[name->glyph_count++] = static_cast<int16_t>(b);
    // The text is only an ASCII approximation: 0 gives A, 27 gives b, and codes without a match
    // become a question mark. The glyph list keeps the real codes.
    name->text[chars++] = b < 26 ? static_cast<char>('A' + b) : b < 52 ? static_cast<char>('a' + (b - 26)) : b == 137 ? ' ' : '?';
  }
  name->text[chars] = 0;
}

void decode_game_text(uint32_t table, uint32_t id, TextArea* area, const ArgumentRuns* args) {
  uint32_t offset = 0;
  uint32_t s = table + 2;
  // Offsets count from table + 2, not from the table's start: id 3 reads the halfword at table +
  // 6, and a value of 0x100 there puts the text at table + 0x102.
  if (cart_read(table + 2 * id, 2, &offset)) s += offset;
  int n = 0;
  // The step limit is needed beside the room check because some control codes add no glyph, so n
  // alone might not end the loop.
  for (int k = 0; k < 1024 && n < kTextAreaCodes; ++k) {
    bool here = false, next = false;
    const uint32_t b = cart_u8(s, &here);
    const uint32_t arg = cart_u8(s + 1, &next);
    if (!here || !next) break;
    if (b == 0xFF) break;
    if (b == 0x80) {
      if (args && arg < 3) push_run(area, &n, args, arg);
      s += 2;
    } else if (b == 0x81) {
      s += 2;  // the sheet's text shows no name graphics
    } else if (b == 0x87) {
      uint32_t sub = 0;
      cart_read(rel::kSubTextTable + 4 * arg, 4, &sub);
      const bool inside = rom_holds(sub, 1);
      uint32_t p = sub;
      for (int step = 0; step < 16; ++step) {
        // A pointer outside the image yields zero codes for all 16 steps instead of being
        // followed.
        if (!inside) {
          push(area, &n, 0);
          continue;
        }
        bool ok = false;
        const uint32_t c = cart_u8(p, &ok);
        if (ok && c == 0xFF) break;
        if (ok && c == 0x81) {
          // A name graphic inside the inserted text is skipped with its number, but still uses up
          // one of the 16 steps.
          p += 2;
          continue;
        }
        push(area, &n, ok ? static_cast<int>(c) : 0);
        ++p;
      }
      s += 2;
    } else {
      push(area, &n, static_cast<int>(b));
      s += 1;
    }
  }
  area->text_glyph_count = n;
}

void decode_text_id(uint32_t id, TextArea* area, const ArgumentRuns* args) {
  if (id > 511)
    decode_game_text(rel::kGameTextTable2, id - 512, area, args);
  else
    decode_game_text(rel::kGameTextTable, id, area, args);
}
#endif

#if defined(ASHGROVE_RELEASE_JP)
int name_row_glyphs(uint32_t row, int16_t* out, int max) {
  uint32_t codes[8];
  int last = -1;
  for (int k = 0; k < 8; ++k) {
    if (!cart_read(row + 2 * k, 2, &codes[k])) return 0;
    // Trailing zeros are cut but inner ones kept: 5, 0, 7 followed by zeros gives a count of 3.
    // All eight codes are read before `out` is touched, so a failed read leaves it unchanged.
    if (codes[k] != 0) last = k;
  }
  const int count = last + 1 < max ? last + 1 : max;
  for (int k = 0; k < count; ++k) out[k] = static_cast<int16_t>(codes[k]);
  return count > 0 ? count : 0;
}

void decode_name_text(uint16_t id, SheetName* name) {
  clear_sheet_name(name);
  if (id >= kNameCount) return;
  const int count = name_row_glyphs(rel::kNameTable + 16 * id, name->glyphs, 8);
  if (count <= 0) return;
  name->glyph_count = count;
  char text[64];
  size_t length = 0;
  text[0] = 0;
  // One code adds at most six characters, as in <FFFF>, so starting at 31 or less ends at 37 at
  // most and fits the 40-byte name. Eight such codes stop after the sixth, at 36.
  for (int k = 0; k < count && length <= 31; ++k) {
    const uint16_t c = static_cast<uint16_t>(name->glyphs[k]);
    if (c >= 175 && c <= 184)
      text[length++] = static_cast<char>('0' + (c - 175));
    else if (c >= 185 && c <= 210)
      text[length++] = static_cast<char>('A' + (c - 185));
    else if (c >= 211 && c <= 236)
      text[length++] = static_cast<char>('a' + (c - 211));
    else
      length += static_cast<size_t>(std::snprintf(text + length, sizeof text - length, "<%X>", c));
    text[length] = 0;
  }
  std::snprintf(name->text, sizeof name->text, "%s", text);
}

void decode_game_text(uint32_t table, uint32_t id, TextArea* area, const ArgumentRuns* args) {
  uint32_t m = 0, seven = 0, entries = 0;
  if (!cart_read(table, 1, &m) || !cart_read(table + 1, 1, &seven) || m != 'm' || seven != '7') return;
  if (!cart_read(table + 2, 2, &entries) || id >= entries) return;
  uint32_t offset = 0, skip = 0, last_word = 0;
  // Entries are 12 bytes long and follow a 4-byte header, so id 2 lies at table + 28.
  const uint32_t entry = table + 4 + 12 * id;
  if (!cart_read(entry + 8, 4, &last_word) || !cart_read(entry, 4, &offset)) return;  // the whole entry
  if (!cart_read(table + offset, 2, &skip)) return;
  // The text must end within 2048 codes; until then nothing is written.
  uint16_t codes[2048];
  int count = -1;
  // The entry's offset leads to a halfword that tells how far past it the codes begin.
  const uint32_t start = table + offset + skip;
  for (int k = 0; k < 2048; ++k) {
    uint32_t c = 0;
    if (!cart_read(start + 2 * k, 2, &c)) return;
    if (c == 0xF000) {
      count = k;
      break;
    }
    codes[k] = static_cast<uint16_t>(c);
  }
  if (count < 0) return;
  int n = 0;
  auto last = [&] { return static_cast<uint16_t>(area->text_glyphs[n - 1]); };
  for (int k = 0; k < count && n < kTextAreaCodes; ++k) {
    const uint16_t c = codes[k];
    const uint32_t high = c >> 8, low = c & 0xFF;
    if (c == 0xF100) {
      while (n > 0 && last() == 0) --n;
      push(area, &n, c);
    } else if (high == 0xF4) {
      if (args && low <= 2 && args->arg_counts[low] >= 1) push_run(area, &n, args, low);
    } else if (high == 0xFE) {
      // The name is written straight into the area, limited to the room left, and n advances by
      // the number of codes written.
      n += name_row_glyphs(rel::kNameInsertTable + 16 * low, area->text_glyphs + n, kTextAreaCodes - n);
    } else if (c < 0xF000 || high == 0xF2) {
      push(area, &n, c);
    }
  }
  // Removing a final 0xF100 can expose more zeros or another 0xF100, so both are trimmed in turn:
  // 5, 0xF100, 0xF100, 0 ends as just 5.
  for (;;) {
    while (n > 0 && last() == 0) --n;
    if (n > 0 && last() == 0xF100)
      --n;
    else
      break;
  }
  area->text_glyph_count = n;
}
#endif

// The name is cleared on both paths, so the caller may pass an uninitialised one.
void decode_row_name(uint32_t table, uint32_t row_size, uint32_t index, SheetName* name) {
  uint32_t id = 0;
  cart_read(table + index * row_size, 2, &id);
  if (id >= kNameCount) {
    clear_sheet_name(name);
    return;
  }
  decode_name_text(static_cast<uint16_t>(id), name);
}

uint8_t class_u8(uint8_t a, uint8_t b, uint32_t field) { return static_cast<uint8_t>(class_walk(a, b, field, 1)); }
uint16_t class_u16(uint8_t a, uint8_t b, uint32_t field) {
  return static_cast<uint16_t>(class_walk(a, b, field, 2));
}
// Takes no field argument: it always reads the word at +4 of the row.
uint32_t class_u32(uint8_t a, uint8_t b) { return class_walk(a, b, 4, 4); }

}  // namespace zan
