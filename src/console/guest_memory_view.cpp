/*
 * Maps a guest address to a host pointer by its top byte and an offset mask. Both reads go through
 * that one bounds check and leave `out` untouched when it fails.
 */
#include "console/guest_memory_view.h"

namespace gba {

const uint8_t* GuestMemoryView::span(uint32_t address, uint64_t n) const {
  const uint8_t* base = nullptr;
  uint64_t size = 0;
  uint64_t offset = 0;
  switch (address >> 24) {
    case 0x02:
      base = ewram, size = ewram_size, offset = address & 0x3FFFF;
      break;
    case 0x03:
      base = iwram, size = iwram_size, offset = address & 0x7FFF;
      break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      base = rom, size = rom_size, offset = address & 0x1FFFFFF;
      break;
    default:
      return nullptr;
  }
  // Once `offset > size` is ruled out, `size - offset` cannot wrap around, whereas `offset + n`
  // could for a huge `n`.
  if (base == nullptr || offset > size || n > size - offset) return nullptr;
  return base + offset;
}

bool GuestMemoryView::read_byte(uint32_t address, uint8_t& out) const {
  const uint8_t* p = span(address, 1);
  if (p == nullptr) return false;
  out = *p;
  return true;
}

bool GuestMemoryView::read_word(uint32_t address, uint32_t& out) const {
  const uint8_t* p = span(address, 4);
  if (p == nullptr) return false;
  out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

}  // namespace gba
