// Glyph codes and the class table's field inheritance.
#include "zan/data/game_text.h"

#include <cstring>

#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

constexpr uint32_t kCartridgeBase = 0x08000000;
constexpr uint32_t kClassRowSize = 88;
constexpr uint32_t kClassParent = 9;

// `width` bytes at a cartridge address, little-endian; false when any of
// them lies outside the image.
bool cart_read(uint32_t address, uint32_t width, uint32_t* value) {
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  if (!image || address < kCartridgeBase) return false;
  const uint64_t offset = address - kCartridgeBase;
  if (offset + width > size) return false;
  uint32_t v = 0;
  for (uint32_t k = 0; k < width; ++k) v |= static_cast<uint32_t>(image[offset + k]) << (8 * k);
  *value = v;
  return true;
}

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

void clear_sheet_name(SheetName* name) {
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
    if (code >= 0) out[count++] = static_cast<int16_t>(code);
  }
  return count;
}
#endif

uint8_t class_u8(uint8_t a, uint8_t b, uint32_t field) { return static_cast<uint8_t>(class_walk(a, b, field, 1)); }
uint16_t class_u16(uint8_t a, uint8_t b, uint32_t field) {
  return static_cast<uint16_t>(class_walk(a, b, field, 2));
}
uint32_t class_u32(uint8_t a, uint8_t b) { return class_walk(a, b, 4, 4); }

}  // namespace zan
