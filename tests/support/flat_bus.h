// A plain memory bus for interpreter tests: the console's memory areas as
// flat little-endian arrays, no I/O behaviour, and access times that differ
// by region, by width and by the sequential flag, so that an access charged
// with the wrong kind shows in a cycle total.
//
// Access times (non-sequential / sequential):
//   BIOS   0x00  2 / 1           IWRAM  0x03  3 / 2
//   EWRAM  0x02  5 / 3 (8, 16)   8 / 6 (32)
//   I/O    0x04  4 / 3
//   palette, VRAM, OAM 0x05-0x07  2 / 1 (8, 16)   3 / 2 (32)
//   ROM    0x08-0x0D  6 / 4 (8, 16)   9 / 7 (32)
//   SRAM   0x0E-0x0F  7 / 7
//   anything else 1 / 1
#ifndef ASHGROVE_TESTS_SUPPORT_FLAT_BUS_H
#define ASHGROVE_TESTS_SUPPORT_FLAT_BUS_H

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/bus.h"

namespace test_support {

class FlatBus : public armv4t::Bus {
 public:
  FlatBus();

  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  int access_cycles(uint32_t address, uint8_t size, bool sequential) override;

  // Cycle table of the header comment, without touching any counter.
  static int cycles_of(uint32_t address, uint8_t size, bool sequential);

  // Loads a cartridge image at 0x08000000; false when the file cannot be read.
  bool load_rom(const std::string& path);
  void set_rom(const std::vector<uint8_t>& image) {
    rom_ = image;
    rom_.resize((rom_.size() + 3) & ~size_t{3}, 0);
  }
  // Writes bytes anywhere (also into BIOS and ROM) without counting.
  void poke32(uint32_t address, uint32_t value);
  uint32_t peek32(uint32_t address);

  // Accesses that hit no memory area.
  unsigned unmapped_accesses = 0;
  unsigned reads = 0;
  unsigned writes = 0;
  unsigned cycle_queries = 0;

 private:
  // Pointer to the byte at address, or null when nothing is there. ROM
  // reads past the image give null.
  uint8_t* locate(uint32_t address);

  std::vector<uint8_t> bios_, ewram_, iwram_, io_, palette_, vram_, oam_, sram_, rom_;
};

}  // namespace test_support

#endif
