// The console's memory: `gba::GbaBus` owns the RAMs, the I/O block, the sound
// unit, the save memory and the cartridge devices, and answers every guest
// load and store by region. Nothing here fails: an access nothing answers is
// counted (`unmapped`) and reads as 0 or the open-bus value.
//
// The RAM paths (and the plain cartridge read) are inline because every guest
// access passes through them; devices, the BIOS, open bus and any access that
// would run past the end of a memory go out of line.
//
// Halfword and word stores arrive with the address the CPU put on the bus.
// Every memory but the cartridge's 8-bit save bus ignores its low bits; the
// save bus stores the byte lane that the address selects. Byte stores to the
// video memories follow their 16-bit bus (store_video_byte).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "armv4t/bus.h"
#include "console/apu.h"
#include "console/backup.h"
#include "console/gpio.h"
#include "console/gyro.h"
#include "console/io.h"
#include "console/matrix_mapper.h"
#include "console/rtc.h"
#include "console/solar.h"

struct BiosImage;
struct ByteReader;

static_assert(std::endian::native == std::endian::little, "guest memory is read in host order");

enum class BusRegion : uint8_t {
  BIOS = 0,
  EWRAM = 1,
  IWRAM = 2,
  IO = 3,
  PAL = 4,
  VRAM = 5,
  OAM = 6,
  ROM = 7,
  SAVE = 8,
  OPENBUS = 9,
  UNKNOWN = 10,
};

BusRegion bus_region_of(uint32_t address);
uint32_t bus_region_offset(uint32_t address, BusRegion region);
const char* bus_region_name(BusRegion region);

// Labels the DMA sets while it copies, for the "[bwatch]" lines: the kind of
// transfer ("dma-imm", "dma-timed", or null for the CPU) and the source unit.
extern "C" {
extern const char* g_bus_write_via;
extern uint32_t g_bus_write_from;
}

namespace gba {

// True when QUILLON_BUS_WRITE_WATCH selects a range; the DMA then records
// `g_bus_write_from`. Reads the variable on first use.
bool bus_write_watch_enabled();

namespace detail {
// Halfword and word stores with (address - lo) < span go out of line to the
// write trace. Before the variable is read the span covers every address, so
// the first such store reads it; an empty range is span 0.
inline uint32_t g_write_watch_lo = 0;
inline uint64_t g_write_watch_span = uint64_t{1} << 32;
}  // namespace detail

class MemoryBus : public armv4t::Bus {
 public:
  // An access that no memory or device answers.
  virtual void unmapped(uint32_t address, uint32_t value, uint8_t is_write, uint8_t width) = 0;
};

class GbaBus final : public MemoryBus {
 public:
  static constexpr uint32_t kEwramSize = 0x40000;
  static constexpr uint32_t kIwramSize = 0x8000;
  static constexpr uint32_t kPaletteSize = 0x400;
  static constexpr uint32_t kVramSize = 0x18000;
  static constexpr uint32_t kOamSize = 0x400;
  // Bytes the clock device's record takes in "BUS0".
  static constexpr size_t kClockRecordBytes = 42;

  const BiosImage* bios = nullptr;  // borrowed; null = no BIOS
  const uint8_t* rom = nullptr;     // borrowed cartridge image
  uint64_t rom_size = 0;
  uint8_t cpu_in_bios = 1;  // BIOS bytes are readable only while set
  uint8_t cpu_thumb = 0;    // beside cpu_in_bios: the runtime's fast reads test the two as one halfword
  uint32_t bios_latch = 0;  // last BIOS opcode prefetched; what the BIOS reads as otherwise
  uint32_t cpu_pc = 0;      // instruction making the current access
  uint8_t ewram[kEwramSize] = {};
  uint8_t iwram[kIwramSize] = {};
  uint8_t palette[kPaletteSize] = {};
  uint8_t vram[kVramSize] = {};
  uint8_t oam[kOamSize] = {};
  Io io;
  Apu apu;
  BackupMemory backup;
  MatrixMapper mapper;
  // The port starts empty; the runner configures the devices below and
  // attaches them (configure_cartridge_devices). Only the clock is saved.
  GpioPort gpio;
  GbaRtc rtc;
  GbaGyro gyro;
  GbaSolarSensor solar;
  uint32_t last_bios_word = 0;  // kept only for the save state
  uint64_t unmapped_count = 0;

  GbaBus();
  ~GbaBus() override;
  GbaBus(const GbaBus&) = delete;
  GbaBus& operator=(const GbaBus&) = delete;

  uint8_t read8(uint32_t address) override {
    switch (address >> 24) {
      case 0x02: return ewram[address & (kEwramSize - 1)];
      case 0x03: return iwram[address & (kIwramSize - 1)];
      case 0x05: return palette[address & (kPaletteSize - 1)];
      case 0x06: return vram[vram_offset(address)];
      case 0x07: return oam[address & (kOamSize - 1)];
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
        const uint8_t* p = plain_rom(address, 1);
        if (p) return *p;
        break;
      }
      default: break;
    }
    return static_cast<uint8_t>(read_slow(address, 1));
  }
  uint16_t read16(uint32_t address) override {
    uint32_t offset;
    switch (address >> 24) {
      case 0x02:
        offset = address & (kEwramSize - 1);
        if (offset <= kEwramSize - 2) return load<uint16_t>(ewram + offset);
        break;
      case 0x03:
        offset = address & (kIwramSize - 1);
        if (offset <= kIwramSize - 2) return load<uint16_t>(iwram + offset);
        break;
      case 0x05: case 0x06: case 0x07:
        if (const uint8_t* p = plain_video(address, 2)) return load<uint16_t>(p);
        break;
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
        const uint8_t* p = plain_rom(address, 2);
        if (p) return load<uint16_t>(p);
        break;
      }
      default: break;
    }
    return static_cast<uint16_t>(read_slow(address, 2));
  }
  uint32_t read32(uint32_t address) override {
    uint32_t offset;
    switch (address >> 24) {
      case 0x02:
        offset = address & (kEwramSize - 1);
        if (offset <= kEwramSize - 4) return load<uint32_t>(ewram + offset);
        break;
      case 0x03:
        offset = address & (kIwramSize - 1);
        if (offset <= kIwramSize - 4) return load<uint32_t>(iwram + offset);
        break;
      case 0x05: case 0x06: case 0x07:
        if (const uint8_t* p = plain_video(address, 4)) return load<uint32_t>(p);
        break;
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
        const uint8_t* p = plain_rom(address, 4);
        if (p) return load<uint32_t>(p);
        break;
      }
      default: break;
    }
    return read_slow(address, 4);
  }

  void write8(uint32_t address, uint8_t value) override {
    switch (address >> 24) {
      case 0x02: ewram[address & (kEwramSize - 1)] = value; return;
      case 0x03: iwram[address & (kIwramSize - 1)] = value; return;
      case 0x05: case 0x06: case 0x07: store_video_byte(address, value); return;
      default: write_slow(address, value, 1); return;
    }
  }
  void write16(uint32_t address, uint16_t value) override {
    if (address - detail::g_write_watch_lo < detail::g_write_watch_span) write_watch(address & ~1u, value, 16);
    if (!store_fast(address, value)) write_slow(address, value, 2);
  }
  void write32(uint32_t address, uint32_t value) override {
    if (address - detail::g_write_watch_lo < detail::g_write_watch_span) write_watch(address & ~3u, value, 32);
    if (!store_fast(address, value)) write_slow(address, value, 4);
  }

  // Cycles of one access: every region has fixed wait states here, so one
  // table row per region (bits 24-27 of the address) answers. Columns:
  // byte/halfword non-sequential, sequential, word non-sequential, sequential.
  int access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    static constexpr uint8_t kCycles[16][4] = {
        {1, 1, 1, 1}, {1, 1, 1, 1}, {3, 3, 6, 6}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2},
        {1, 1, 2, 2}, {1, 1, 1, 1}, {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 3, 8, 6},
        {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 5, 5, 5}, {1, 1, 1, 1},
    };
    return kCycles[(address >> 24) & 0xF][(width == 4 ? 2 : 0) + (sequential ? 1 : 0)];
  }
  void unmapped(uint32_t address, uint32_t value, uint8_t is_write, uint8_t width) override;

  // A byte store to palette RAM, VRAM or OAM. These sit on a 16-bit bus
  // that cannot write a single byte: palette RAM and background VRAM take
  // the byte in both halves of its halfword, object VRAM and OAM ignore the
  // store. Background VRAM ends at 0x10000 in the tile modes and at 0x14000
  // in the bitmap modes 3-5 (DISPCNT as it stands at the store). Every path
  // that stores a byte for the guest comes through write8 to here.
  void store_video_byte(uint32_t address, uint8_t value) {
    uint8_t* half;
    switch (address >> 24) {
      case 0x05: half = palette + (address & (kPaletteSize - 2)); break;
      case 0x06: {
        const uint32_t offset = vram_offset(address) & ~1u;
        const uint32_t mode = io.regs[0] & 7u;
        if (offset >= (mode >= 3 && mode <= 5 ? 0x14000u : 0x10000u)) return;
        half = vram + offset;
        break;
      }
      default: return;
    }
    half[0] = value;
    half[1] = value;
  }

  // Offset into `vram` of a VRAM address: each 128 KiB window holds the
  // 96 KiB, and its last 32 KiB repeat the 32 KiB at 0x10000.
  static uint32_t vram_offset(uint32_t address) {
    const uint32_t offset = address & 0x1FFFF;
    return offset >= kVramSize ? offset - 0x8000 : offset;
  }

  // The prefetched opcode of the instruction at pc: what a read of nothing
  // shows, and what the BIOS latch is refreshed from.
  uint32_t open_bus_value(uint32_t pc, uint8_t thumb) const;

  // Section "BUS0": the bus's own fields, then the clock's record, then the
  // mapper's. Older payloads end after the bus's fields or after the clock's
  // record; a load of one leaves the missing units as they are.
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check phase: false with the error text when a value of the
  // clock's or the mapper's record is out of its range or the payload runs
  // past the mapper's record. A short one loads zero-filled, as the load
  // reads it.
  bool check_state(const uint8_t* data, size_t size, std::string* error) const;

  // The bus's own fields in payload order; the hash leaves out the tally.
  template <class Self, class Visitor>
  static void visit_state(Self& bus, Visitor& v) {
    v.block(bus.ewram, sizeof bus.ewram);
    v.block(bus.iwram, sizeof bus.iwram);
    v.block(bus.palette, sizeof bus.palette);
    v.block(bus.vram, sizeof bus.vram);
    v.block(bus.oam, sizeof bus.oam);
    v.field(bus.last_bios_word);
    v.flag(bus.cpu_in_bios);
    v.tally(bus.unmapped_count);
  }

 private:
  template <typename T>
  static T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <typename T>
  static void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
  }

  // The image bytes of a cartridge read that no device takes (outside the
  // GPIO registers and the EEPROM window), or null for the slow path.
  const uint8_t* plain_rom(uint32_t address, uint32_t width) const {
    const uint32_t offset = address & 0x1FFFFFF;
    if (rom == nullptr || offset - 0xC4 < 8) return nullptr;
    uint64_t image_offset;
    if (!mapper.translate(offset, width, &image_offset)) return nullptr;
    return rom + image_offset;
  }

  // The bytes of a palette, VRAM or OAM read of `width` bytes that stays
  // inside one stretch of its memory (every aligned read does), or null.
  const uint8_t* plain_video(uint32_t address, uint32_t width) {
    switch (address >> 24) {
      case 0x05: {
        const uint32_t offset = address & (kPaletteSize - 1);
        return offset <= kPaletteSize - width ? palette + offset : nullptr;
      }
      case 0x06: {
        // The mirror repeats whole 32 KiB stretches.
        if ((address & 0x7FFF) > 0x8000 - width) return nullptr;
        return vram + vram_offset(address);
      }
      default: {
        const uint32_t offset = address & (kOamSize - 1);
        return offset <= kOamSize - width ? oam + offset : nullptr;
      }
    }
  }

  // A store to one of the RAM arrays, at the address aligned to the width
  // (the masks clear the low bits); false leaves it to write_slow.
  template <typename T>
  bool store_fast(uint32_t address, T value) {
    constexpr uint32_t kWidth = sizeof(T);
    switch (address >> 24) {
      case 0x02: store(ewram + (address & (kEwramSize - kWidth)), value); return true;
      case 0x03: store(iwram + (address & (kIwramSize - kWidth)), value); return true;
      case 0x05: store(palette + (address & (kPaletteSize - kWidth)), value); return true;
      case 0x06: store(vram + vram_offset(address & (0x20000 - kWidth)), value); return true;
      case 0x07: store(oam + (address & (kOamSize - kWidth)), value); return true;
      default: return false;
    }
  }

  uint32_t read_slow(uint32_t address, uint32_t width);
  void write_slow(uint32_t address, uint32_t value, uint32_t width);
  void write_save(uint32_t address, uint32_t value, uint32_t width);
  void write_watch(uint32_t address, uint32_t value, uint32_t bits);
  uint32_t read_rom(uint32_t address, uint32_t offset, uint32_t width);
  void write_rom(uint32_t address, uint32_t offset, uint32_t value, uint32_t width);
};

}  // namespace gba
