/*
 * Routes guest accesses by the top byte of the address to a memory, the I/O registers or the
 * cartridge, and produces a value for reads that nothing answers. read_slow and write_slow turn
 * the address into a region and an offset, then move bytes or hand over to io, mapper, gpio or
 * backup. BIOS and open-bus reads depend on cpu_in_bios, cpu_pc and cpu_thumb, which must be
 * current before the call. A save state holds the bus's own fields, then rtc, then mapper, and a
 * load reads them in that order.
 */
#include "console/bus.h"

#include <cstdio>
#include <cstdlib>

#include "console/bios_image.h"
#include "runtime/env.h"
#include "console/io_registers.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

extern "C" {
// These two only label the write watch's output; a null text is printed as "cpu".
const char* g_bus_write_via = nullptr;
uint32_t g_bus_write_from = 0;
}

// Mirrors belong to the region of their memory because only the top byte is compared: 0x02040000
// is EWRAM again. BIOS is the exception, and from 0x00004000 up its top byte gives open bus.
BusRegion bus_region_of(uint32_t address) {
  switch (address >> 24) {
    case 0x00: return address <= 0x3FFF ? BusRegion::BIOS : BusRegion::OPENBUS;
    case 0x02: return BusRegion::EWRAM;
    case 0x03: return BusRegion::IWRAM;
    case 0x04: return BusRegion::IO;
    case 0x05: return BusRegion::PAL;
    case 0x06: return BusRegion::VRAM;
    case 0x07: return BusRegion::OAM;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return BusRegion::ROM;
    case 0x0E: case 0x0F: return BusRegion::SAVE;
    default: return BusRegion::OPENBUS;
  }
}

// The masks fold mirrors together: 0x03007FFC and 0x03FFFFFC both give 0x7FFC. IO and SAVE only
// subtract their base, so their offsets can exceed the device and the receiver has to limit them.
uint32_t bus_region_offset(uint32_t address, BusRegion region) {
  switch (region) {
    case BusRegion::BIOS: return address;
    case BusRegion::EWRAM: return address & 0x3FFFF;
    case BusRegion::IWRAM: return address & 0x7FFF;
    case BusRegion::IO: return address - gba::kIoBase;
    case BusRegion::PAL: return address & 0x3FF;
    case BusRegion::VRAM: return address & 0x1FFFF;
    case BusRegion::OAM: return address & 0x3FF;
    case BusRegion::ROM: return address & 0x1FFFFFF;
    case BusRegion::SAVE: return address - 0x0E000000;
    default: return 0;
  }
}

const char* bus_region_name(BusRegion region) {
  static const char* const kNames[] = {"BIOS", "EWRAM", "IWRAM", "IO",      "PAL",    "VRAM",
                                       "OAM",  "ROM",   "SAVE",  "OPENBUS", "UNKNOWN"};
  const auto index = static_cast<unsigned>(region);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "??";
}

namespace gba {

namespace {

// Read once; afterwards the inline range test in write16/write32 is exact.
bool read_write_watch() {
  // Cleared first, so absent or malformed text leaves a span of 0, which means the watch is off.
  detail::g_write_watch_lo = 0;
  detail::g_write_watch_span = 0;
  const char* text = env_text("QUILLON_BUS_WRITE_WATCH");
  unsigned lo = 0, hi = 0;
  // Two hexadecimal numbers, the second exclusive: "3000000,3000010" watches the 16 addresses from
  // 0x03000000. An empty or reversed range is ignored.
  if (text && std::sscanf(text, "%x,%x", &lo, &hi) == 2 && hi > lo) {
    detail::g_write_watch_lo = lo;
    detail::g_write_watch_span = static_cast<uint64_t>(hi) - lo;
  }
  return true;
}

// Read on the first unmapped access (again after a reset for tests).
bool log_unmapped() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("QUILLON_LOG_UNMAPPED", EnvSwitch::OnWhenSet); });
}

bool write_watch_ready() {
  // The static's initializer runs once, at the first call, so a later change of the environment
  // has no effect.
  static const bool ready = read_write_watch();
  return ready;
}

// Little-endian bytes of a RAM access, each byte wrapped inside the memory's
// mirror, so an access that straddles the end of the array stays inside it.
uint32_t ram_read(const uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t width) {
  // The mask must be a power of two minus one. With mask 0x3FFFF, a halfword at offset 0x3FFFF
  // takes its high byte from offset 0.
  uint32_t value = 0;
  for (uint32_t k = 0; k < width; ++k) value |= static_cast<uint32_t>(memory[(offset + k) & mask]) << (8 * k);
  return value;
}

void ram_write(uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t value, uint32_t width) {
  for (uint32_t k = 0; k < width; ++k) memory[(offset + k) & mask] = static_cast<uint8_t>(value >> (8 * k));
}

// Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. Widths 1 and 2 give
// 0xFF and 0xFFFF.
uint32_t width_mask(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Which byte or halfword of a latched word an access sees.
uint32_t lane_shift(uint32_t address, uint32_t width) {
  // A byte at an address ending in 3 is shifted down by 24; a halfword at 2 or 3 by 16.
  if (width == 1) return (address & 3) * 8;
  if (width == 2) return (address & 2) * 8;
  return 0;
}

}  // namespace

bool bus_write_watch_enabled() {
  // The range must be read from the environment before the span can answer the question.
  write_watch_ready();
  return detail::g_write_watch_span != 0;
}

// io points at this object's own apu, so the pointer is tied to the address of this bus.
GbaBus::GbaBus() { io.apu = &apu; }

GbaBus::~GbaBus() = default;

void GbaBus::unmapped(uint32_t address, uint32_t value, uint8_t is_write, uint8_t width) {
  // Counted even when logging is off.
  ++unmapped_count;
  if (log_unmapped())
    std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R", width, address, value);
}

uint32_t GbaBus::open_bus_value(uint32_t pc, uint8_t thumb) const {
  // Open bus shows the instruction being fetched two ahead of pc. A Thumb fetch fills both halves
  // of the word, so 0x4770 becomes 0x47704770. Fetch addresses outside BIOS and ROM give 0.
  const uint32_t fetch = pc + (thumb ? 4 : 8);
  const uint32_t width = thumb ? 2 : 4;
  if (fetch <= 0x3FFF) {
    if (bios == nullptr) return 0;
    return thumb ? bios_read16(*bios, fetch) * 0x00010001u : bios_read32(*bios, fetch);
  }
  if (rom == nullptr || fetch < 0x08000000 || fetch > 0x0DFFFFFF) return 0;
  uint64_t image_offset;
  if (!mapper.translate(fetch & 0x1FFFFFF, width, &image_offset)) return 0;
  if (thumb) return load<uint16_t>(rom + image_offset) * 0x00010001u;
  return load<uint32_t>(rom + image_offset);
}

// The order decides who answers. GPIO covers the ROM bytes in its window while its reads are
// enabled, EEPROM claims top byte 0x0D ahead of the image, and the address pattern at the end is
// left for offsets the mapper cannot translate or a missing image.
uint32_t GbaBus::read_rom(uint32_t address, uint32_t offset, uint32_t width) {
  if (GpioPort::in_window(offset, width) && gpio.read_enable && gpio.any_enabled()) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < width; ++k) value |= (gpio.read(offset + k) & 0xFF) << (8 * k);
    return value;
  }
  // One access consumes one answer bit, whatever its width.
  if (backup.eeprom_enabled && (address >> 24) == 0x0D) return backup.eeprom_read_bit();
  uint64_t image_offset;
  if (rom != nullptr && mapper.translate(offset, width, &image_offset)) {
    uint32_t value = 0;
    std::memcpy(&value, rom + image_offset, width);
    return value;
  }
  // Nothing drives the cartridge bus: it shows the halfword index.
  const uint32_t h = offset >> 1;
  // At offset 0x1234 the index is 0x91A, so a word reads 0x091B091A; the byte at 0x1235 is the
  // upper half of the index, 0x09.
  if (width == 1) return (h >> (8 * (offset & 1))) & 0xFF;
  if (width == 2) return h & 0xFFFF;
  return (h & 0xFFFF) | ((h + 1) << 16);
}

uint32_t GbaBus::read_slow(uint32_t address, uint32_t width) {
  const BusRegion region = bus_region_of(address);
  const uint32_t offset = bus_region_offset(address, region);
  switch (region) {
    case BusRegion::BIOS:
      // The image is readable only while the CPU runs inside the BIOS. Other reads see a lane of
      // bios_latch: with 0x11223344 latched, the byte at address 3 is 0x11. Of the direct reads,
      // only a word updates last_bios_word.
      if (bios != nullptr && cpu_in_bios) {
        if (width == 1) return bios_read8(*bios, offset);
        if (width == 2) return bios_read16(*bios, offset);
        last_bios_word = bios_read32(*bios, offset);
        return last_bios_word;
      }
      return (bios_latch >> lane_shift(address, width)) & width_mask(width);
    case BusRegion::EWRAM: return ram_read(ewram, kEwramSize - 1, offset, width);
    case BusRegion::IWRAM: return ram_read(iwram, kIwramSize - 1, offset, width);
    case BusRegion::PAL: return ram_read(palette, kPaletteSize - 1, offset, width);
    case BusRegion::OAM: return ram_read(oam, kOamSize - 1, offset, width);
    case BusRegion::VRAM: {
      uint32_t value = 0;
      // The offset is folded for each byte, so an access that crosses a mirror edge continues at
      // the right place.
      for (uint32_t k = 0; k < width; ++k) value |= static_cast<uint32_t>(vram[vram_offset(offset + k)]) << (8 * k);
      return value;
    }
    case BusRegion::IO:
      if (width == 1) return io.read8(offset);
      if (width == 2) return io.read16(offset);
      return io.read32(offset);
    case BusRegion::ROM: return read_rom(address, offset, width);
    case BusRegion::SAVE: {
      // An 8-bit bus: the byte shows in every lane. With no memory on it the
      // data lines stay pulled up.
      const uint32_t repeat = width_mask(width) / 0xFF;
      // The multiplier is 1, 0x0101 or 0x01010101, so a byte 0x5A read as a word gives 0x5A5A5A5A.
      if (backup.sram_enabled) return (backup.sram_read(offset) & 0xFF) * repeat;
      if (backup.flash_enabled) return (backup.flash_read(static_cast<uint16_t>(offset)) & 0xFF) * repeat;
      const uint32_t value = 0xFF * repeat;
      unmapped(address, value, 0, static_cast<uint8_t>(width));
      return value;
    }
    default: {
      const uint32_t value = open_bus_value(cpu_pc, cpu_thumb);
      // The log gets the whole word; the guest gets only the lane its address selects.
      unmapped(address, value, 0, static_cast<uint8_t>(width));
      return (value >> lane_shift(address, width)) & width_mask(width);
    }
  }
}

void GbaBus::write_rom(uint32_t address, uint32_t offset, uint32_t value, uint32_t width) {
  // Mapper registers lie inside the ROM region, so they are tested first. A byte write to one is
  // reported as unmapped and goes no further.
  if (mapper.enabled && MatrixMapper::is_register(address)) {
    if (width == 2)
      mapper.write16(address, static_cast<uint16_t>(value));
    else if (width == 4)
      mapper.write32(address, value);
    else
      unmapped(address, value, 1, static_cast<uint8_t>(width));
    return;
  }
  // Unlike a read, a write does not need read_enable, so the port accepts writes while the window
  // still reads as ROM.
  if (GpioPort::in_window(offset, width) && gpio.any_enabled()) {
    gpio.write(offset, value & 0xFF);
    return;
  }
  if (backup.eeprom_enabled && (address >> 24) == 0x0D) {
    backup.eeprom_write_bit(width == 1 ? (value & 0xFF) : (value & 0xFFFF));
    return;
  }
  unmapped(address, value, 1, static_cast<uint8_t>(width));
}

void GbaBus::write_slow(uint32_t address, uint32_t value, uint32_t width) {
  // Must precede the alignment below, because the low address bits choose which byte the save
  // memory receives.
  if (bus_region_of(address) == BusRegion::SAVE) {
    write_save(address, value, width);
    return;
  }
  // Works because widths are powers of two: a word write to 0x02000003 goes to 0x02000000.
  address &= ~(width - 1);
  const BusRegion region = bus_region_of(address);
  const uint32_t offset = bus_region_offset(address, region);
  switch (region) {
    // Dropped without being counted as unmapped.
    case BusRegion::BIOS: return;
    case BusRegion::EWRAM: ram_write(ewram, kEwramSize - 1, offset, value, width); return;
    case BusRegion::IWRAM: ram_write(iwram, kIwramSize - 1, offset, value, width); return;
    case BusRegion::PAL: ram_write(palette, kPaletteSize - 1, offset, value, width); return;
    case BusRegion::OAM: ram_write(oam, kOamSize - 1, offset, value, width); return;
    case BusRegion::VRAM:
      for (uint32_t k = 0; k < width; ++k) vram[vram_offset(offset + k)] = static_cast<uint8_t>(value >> (8 * k));
      return;
    case BusRegion::IO:
      if (width == 1)
        io.write8(offset, static_cast<uint8_t>(value));
      else if (width == 2)
        io.write16(offset, static_cast<uint16_t>(value));
      else
        io.write32(offset, value);
      return;
    case BusRegion::ROM: write_rom(address, offset, value, width); return;
    default: unmapped(address, value, 1, static_cast<uint8_t>(width)); return;
  }
}

void GbaBus::write_save(uint32_t address, uint32_t value, uint32_t width) {
  const uint32_t offset = bus_region_offset(address, BusRegion::SAVE);
  // The CPU drives the value on all lanes and the 8-bit save bus takes the
  // lane its (unaligned) address selects, for SRAM and for flash commands
  // and programming alike.
  const auto lane = static_cast<uint8_t>(value >> (8 * (address & (width - 1))));
  // For example, the word 0x11223344 written to 0x0E000002 stores 0x22 at offset 2.
  if (backup.sram_enabled) {
    backup.sram_write(offset, lane);
  } else if (backup.flash_enabled) {
    backup.flash_write(static_cast<uint16_t>(offset), lane);
  } else {
    unmapped(address, value, 1, static_cast<uint8_t>(width));
  }
}

void GbaBus::write_watch(uint32_t address, uint32_t value, uint32_t bits) {
  write_watch_ready();
  // The subtraction is unsigned, so an address below the start wraps to a large number and one
  // comparison covers both ends. A span of 0 rejects every address.
  if (address - detail::g_write_watch_lo >= detail::g_write_watch_span) return;
  std::fprintf(stderr, "[bwatch] addr=%08X val=%08X w=%u via=%s from=%08X\n", address, value, bits,
               g_bus_write_via ? g_bus_write_via : "cpu", g_bus_write_from);
}

void GbaBus::save_state(std::vector<uint8_t>& out) const {
  StateSaver v{out};
  visit_state(*this, v);
  rtc.save_state(out);
  mapper.save_state(out);
}

void GbaBus::load_state(ByteReader& in) {
  StateLoader v{in};
  visit_state(*this, v);
  // A payload may end here or after rtc; whatever it lacks keeps its current values.
  if (!v.more()) return;
  rtc.load_state(in);
  if (!v.more()) return;
  mapper.load_state(in);
}

bool GbaBus::check_state(const uint8_t* data, size_t size, std::string* error) const {
  StateChecker v(data, size, "BUS0");
  visit_state(*this, v);
  // Follows the same optional steps as load_state, passing one checker along so that finish()
  // judges the whole payload.
  if (v.more()) {
    rtc.check_state(v);
    if (v.more()) mapper.check_state(v);
  }
  return v.finish(error);
}

}  // namespace gba
