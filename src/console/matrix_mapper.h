// Bank mapper of cartridges larger than the 32 MiB ROM window, and the bounds
// check of every cartridge read.
//
// A mapper cartridge maps 512-byte pages of its large image into the first
// 8 KiB of the ROM window through registers at ROM offsets 0x800100-0x8001FF.
// For every other cartridge the record is disabled and `translate` only checks
// that a read stays inside the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteReader;
struct StateChecker;

struct MatrixMapper {
  static constexpr uint64_t kWindowSize = 0x2000000;  // one ROM window, 32 MiB
  static constexpr uint32_t kPageCount = 16;
  static constexpr uint32_t kPageBytes = 512;
  static constexpr size_t kStateBytes = 97;

  uint8_t enabled = 0;
  uint64_t rom_size = 0;
  // The fast paths' one bounds compare of a cartridge read: a read of
  // `width` bytes (1, 2 or 4) at ROM offset o reaches the image unmapped,
  // past the header and the GPIO window (offsets below 0xCC), when
  // uint32(o - 0xCC) is below plain_limit[width / 2]: rom_size - 0xCB -
  // width while the mapper is off, 0 while it is on (its pages need
  // translate) or while configure was given no image. Kept by configure
  // and load_state, the only writers of the fields it follows.
  uint64_t plain_limit[3] = {};
  uint32_t command = 0;
  uint32_t source = 0;
  uint32_t window = 0;
  uint32_t size = 0x1000;
  uint32_t map_count = 0;
  uint32_t high_water = 0;
  uint32_t pages[kPageCount] = {};

  // Once per run, after the image is loaded. The mapper is active only for an
  // image over 32 MiB whose game code (header byte 0xAC) begins with 'M'.
  void configure(const uint8_t* rom, uint64_t image_size);
  void reset();

  static bool is_register(uint32_t address) { return (address & 0x1FFFF00u) == 0x800100u; }
  void write32(uint32_t address, uint32_t value);
  void write16(uint32_t address, uint16_t value);
  // The word write of one register (offset 0, 4, 8 or 12), no address or
  // enabled checks; other offsets are ignored.
  void write_register(uint32_t register_offset, uint32_t value);
  // The mapping step without counting it; false when the registers are invalid.
  bool apply();

  // ROM offset -> image offset for a read of `width` bytes; false when the
  // read would leave the image (the bus then shows its empty-bus pattern).
  bool translate(uint64_t offset, uint64_t width, uint64_t* out) const {
    if (width == 0 || out == nullptr) return false;
    if (enabled && offset < kPageCount * kPageBytes) offset = (offset & 0x1FF) + pages[offset >> 9];
    if (offset > rom_size || rom_size - offset < width) return false;
    *out = offset;
    return true;
  }

  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check of the record, within the bus's section.
  void check_state(StateChecker& v) const;

 private:
  void reset_registers();
  void load_start_table();
  void set_plain_limit();
  bool has_image_ = false;
  uint32_t register_value(uint32_t register_offset) const;
};
