// The sound unit's read-only window on guest memory: the cartridge image and
// the two work RAMs, by guest address. Filled once per run when the sound
// unit is configured; used to read the music driver's state.
#pragma once
#include <cstdint>

namespace gba {

struct GuestMemoryView {
  const uint8_t* rom = nullptr;
  uint64_t rom_size = 0;
  const uint8_t* ewram = nullptr;
  uint64_t ewram_size = 0;
  const uint8_t* iwram = nullptr;
  uint64_t iwram_size = 0;

  // n readable bytes at the address, or null: top byte 0x02 is EWRAM
  // (address & 0x3FFFF), 0x03 IWRAM (& 0x7FFF), 0x08-0x0D the cartridge
  // (& 0x1FFFFFF); every other address, a missing region or a region with
  // fewer than n bytes from the offset fails.
  const uint8_t* span(uint32_t address, uint64_t n) const;
  bool read_byte(uint32_t address, uint8_t& out) const;
  // Little-endian, any alignment.
  bool read_word(uint32_t address, uint32_t& out) const;
};

}  // namespace gba
