/*
 * Serves guest reads and writes from plain byte arrays, one for each memory area. Each access goes
 * through locate, which turns an address into a pointer or null; a null makes reads return 0,
 * makes writes vanish and raises unmapped_accesses. The bus methods count what they do, while
 * poke32, peek32 and cycles_of leave the counters alone, so a test can set up and inspect memory
 * without disturbing its totals. The ROM starts empty and gets its size from load_rom, set_rom or
 * poke32.
 */
#include "support/flat_bus.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {

FlatBus::FlatBus()
    : bios_(0x4000), ewram_(0x40000), iwram_(0x8000), io_(0x400), palette_(0x400), vram_(0x18000),
      oam_(0x400), sram_(0x10000) {}

// The top address byte picks the area. EWRAM, IWRAM, palette, OAM and SRAM repeat through their
// region by masking, whereas BIOS, I/O and ROM addresses past the array give null.
uint8_t* FlatBus::locate(uint32_t address) {
  const uint32_t region = address >> 24;
  switch (region) {
    case 0x00: return address < bios_.size() ? &bios_[address] : nullptr;
    case 0x02: return &ewram_[address & 0x3FFFF];
    case 0x03: return &iwram_[address & 0x7FFF];
    case 0x04: return (address & 0xFFFFFF) < io_.size() ? &io_[address & 0xFFFFFF] : nullptr;
    case 0x05: return &palette_[address & 0x3FF];
    case 0x06: {
      uint32_t o = address & 0x1FFFF;
      // VRAM repeats every 128 KiB but holds only 96 KiB, so the last 32 KiB show the block before
      // them: 0x06018000 becomes offset 0x10000.
      if (o >= 0x18000) o -= 0x8000;
      return &vram_[o];
    }
    case 0x07: return &oam_[address & 0x3FF];
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
      // The mask folds the three 32 MiB cartridge windows onto one image: 0x08000000, 0x0A000000
      // and 0x0C000000 all give offset 0.
      const uint32_t o = address & 0x01FFFFFF;
      return o < rom_.size() ? &rom_[o] : nullptr;
    }
    case 0x0E: case 0x0F: return &sram_[address & 0xFFFF];
    default: return nullptr;
  }
}

uint8_t FlatBus::read8(uint32_t address) {
  // Counted before the lookup, so an unmapped read raises both counters.
  ++reads;
  const uint8_t* p = locate(address);
  if (!p) {
    ++unmapped_accesses;
    return 0;
  }
  return *p;
}

uint16_t FlatBus::read16(uint32_t address) {
  ++reads;
  const uint8_t* p = locate(address);
  if (!p) {
    ++unmapped_accesses;
    return 0;
  }
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t FlatBus::read32(uint32_t address) {
  ++reads;
  const uint8_t* p = locate(address);
  if (!p) {
    ++unmapped_accesses;
    return 0;
  }
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void FlatBus::write8(uint32_t address, uint8_t value) {
  ++writes;
  uint8_t* p = locate(address);
  if (!p) {
    ++unmapped_accesses;
    return;
  }
  *p = value;
}

void FlatBus::write16(uint32_t address, uint16_t value) {
  ++writes;
  uint8_t* p = locate(address & ~1u);  // a flat memory ignores the low address bit
  if (!p) {
    ++unmapped_accesses;
    return;
  }
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void FlatBus::write32(uint32_t address, uint32_t value) {
  ++writes;
  // Rounding down to a word keeps all four bytes inside the arrays the constructor makes, whose
  // sizes are multiples of four.
  uint8_t* p = locate(address & ~3u);
  if (!p) {
    ++unmapped_accesses;
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

int FlatBus::cycles_of(uint32_t address, uint8_t size, bool sequential) {
  // Bytes and halfwords cost the same; only a size of 4 selects the word column.
  const bool word = size == 4;
  switch (address >> 24) {
    case 0x00: return sequential ? 1 : 2;
    case 0x02: return word ? (sequential ? 6 : 8) : (sequential ? 3 : 5);
    case 0x03: return sequential ? 2 : 3;
    case 0x04: return sequential ? 3 : 4;
    case 0x05: case 0x06: case 0x07: return word ? (sequential ? 2 : 3) : (sequential ? 1 : 2);
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      return word ? (sequential ? 7 : 9) : (sequential ? 4 : 6);
    case 0x0E: case 0x0F: return 7;
    default: return 1;
  }
}

int FlatBus::access_cycles(uint32_t address, uint8_t size, bool sequential) {
  ++cycle_queries;
  return cycles_of(address, size, sequential);
}

bool FlatBus::load_rom(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  rom_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Whole words only, so a word read never runs past the image.
  rom_.resize((rom_.size() + 3) & ~size_t{3}, 0);
  // An empty file also counts as a failure.
  return !rom_.empty();
}

void FlatBus::poke32(uint32_t address, uint32_t value) {
  if ((address >> 24) >= 0x08 && (address >> 24) <= 0x0D) {
    const uint32_t o = address & 0x01FFFFFF;
    // Lets a test build a program without an image file: a poke at 0x08000100 into an empty ROM
    // grows it to 0x104 bytes, with zeros before the word. Growing may move the array, so locate
    // must come afterwards.
    if (rom_.size() < o + 4) rom_.resize(o + 4);
  }
  uint8_t* p = locate(address);
  if (!p) return;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t FlatBus::peek32(uint32_t address) {
  const uint8_t* p = locate(address);
  if (!p) return 0;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace test_support
