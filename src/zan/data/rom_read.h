// Checked reads of the published cartridge image for the data readers:
// guest address A lies at image offset A - 0x08000000, and a field is read
// only when every byte of it lies inside the image.
#pragma once
#include <cstdint>

#include "zan/data/unit_records.h"

namespace zan {

inline constexpr uint32_t kCartridgeBase = 0x08000000;

// Whether the image holds the `n` bytes from `address`.
inline bool rom_holds(uint32_t address, uint64_t n) {
  uint32_t size = 0;
  return rom_image(&size) && address >= kCartridgeBase && (address - kCartridgeBase) + n <= size;
}

// `width` (1..4) bytes at `address`, little-endian; false when any of them
// lies outside the image (`value` is then left alone).
inline bool rom_read(uint32_t address, uint32_t width, uint32_t* value) {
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

}  // namespace zan
