// Inline fast paths of the guest memory routines and of runtime_mem_cycles,
// for generated code compiled as C++ (generated_abi.h with
// GENERATED_ABI_FAST_PATHS) and for the interpreter's bus.
//
// The common case is an access to plain memory (work RAM, palette, VRAM,
// OAM, cartridge image bytes) while no read hook, watch or access recording
// is on: it goes straight to the console's arrays through the final
// gba::GbaBus type, with the same CPU context and synchronisation count as
// the full routine. Everything else (I/O, the save bus, devices, the BIOS,
// open bus, reads from 0x0E000000 up, no console) takes the full routine in
// memory.cpp, which does exactly what it always did.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "console/bus.h"
#include "runtime/clock_fast.h"
#include "runtime/clock_link.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

extern "C" {
// Non-zero while reads (writes) need the full routine's extra work: a watch
// not yet read from the environment or on, or access recording.
struct RuntimeMemRare {
  uint32_t read;
  uint32_t write;
};
extern RuntimeMemRare g_runtime_mem_rare;
}

namespace runtime_fast {

template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t load(const uint8_t* p) {
  if constexpr (Width == 1) return *p;
  if constexpr (Width == 2) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

// A store of a guest halfword or word into the console's arrays. It goes
// through a union of the two widths, never through a character type: the
// compiler keeps stores of either width to a cell in order with each other
// (one alias set) and with every guest read (those copy bytes), but knows
// they cannot change the CPU state, the clock, the trace ring or the
// runtime's switches, so values it has loaded from those before a guest
// store stay in registers after it. Byte stores stay character stores.
union [[gnu::packed]] GuestCell {
  uint32_t word;
  uint16_t half;
};

template <uint32_t Width>
[[gnu::always_inline]] inline void store(uint8_t* p, uint32_t value) {
  if constexpr (Width == 1) *p = static_cast<uint8_t>(value);
  if constexpr (Width == 2) reinterpret_cast<GuestCell*>(p)->half = static_cast<uint16_t>(value);
  if constexpr (Width == 4) reinterpret_cast<GuestCell*>(p)->word = value;
}

// Which wait cycles the paths below charge where they find an access's
// region (its width and order, for GbaBus::access_cycles); -1: none, the
// caller asks runtime_mem_cycles itself.
constexpr int cycle_column(uint32_t width, uint32_t sequential) {
  return static_cast<int>(width * 2u + (sequential != 0 ? 1u : 0u));
}

// Adds the wait cycles of an access in `Region`, a constant where the
// caller has found it, so that the bus's fixed table gives a constant. The
// cartridge's regions wait alike (the charge names the first).
template <int Column, uint32_t Region>
[[gnu::always_inline]] inline void charge(const gba::GbaBus* bus, uint32_t* cycles) {
  if constexpr (Column >= 0)
    *cycles += static_cast<uint32_t>(const_cast<gba::GbaBus*>(bus)->access_cycles(
        Region << 24, static_cast<uint8_t>(Column / 2), (Column & 1) != 0));
}

// The bytes of a read that only plain memory answers, or null. Palette,
// VRAM and OAM reads count as synchronisations, as in the full routine; the
// cartridge's I/O port, the GPIO window, the EEPROM window and a mapper
// cartridge's pages are left to it. With Column >= 0 a read found here also
// adds its wait cycles to *cycles (nothing is added when it returns null).
template <uint32_t Width, int Column = -1>
[[gnu::always_inline]] inline const uint8_t* plain_read(const gba::GbaBus* bus, uint32_t addr,
                                                        uint32_t* cycles = nullptr) {
  using gba::GbaBus;
  const uint32_t region = addr >> 24;
  // The cartridge and the work RAMs first, one compare each and no jump
  // table: most reads go there. The cartridge's one bounds compare leaves
  // the header, the GPIO window, the image's end and a missing image to the
  // full routine (MatrixMapper::plain_limit).
  if (region - 0x08u < 5u) {
    const uint32_t offset = addr & 0x1FFFFFFu;
    if (uint64_t{offset - 0xCCu} >= bus->mapper.plain_limit[Width / 2]) return nullptr;
    charge<Column, 0x08>(bus, cycles);
    return bus->rom + offset;
  }
  if (region == 0x03) {
    const uint32_t offset = addr & (GbaBus::kIwramSize - 1);
    if (offset > GbaBus::kIwramSize - Width) return nullptr;
    charge<Column, 0x03>(bus, cycles);
    return bus->iwram + offset;
  }
  if (region == 0x02) {
    const uint32_t offset = addr & (GbaBus::kEwramSize - 1);
    if (offset > GbaBus::kEwramSize - Width) return nullptr;
    charge<Column, 0x02>(bus, cycles);
    return bus->ewram + offset;
  }
  switch (region) {
    case 0x05: {
      const uint32_t offset = addr & (GbaBus::kPaletteSize - 1);
      if (offset > GbaBus::kPaletteSize - Width) return nullptr;
      ++g_runtime_hw_syncs;
      charge<Column, 0x05>(bus, cycles);
      return bus->palette + offset;
    }
    case 0x06:
      // The VRAM mirror repeats whole 32 KiB stretches.
      if ((addr & 0x7FFFu) > 0x8000u - Width) return nullptr;
      ++g_runtime_hw_syncs;
      charge<Column, 0x06>(bus, cycles);
      return bus->vram + GbaBus::vram_offset(addr);
    case 0x07: {
      const uint32_t offset = addr & (GbaBus::kOamSize - 1);
      if (offset > GbaBus::kOamSize - Width) return nullptr;
      ++g_runtime_hw_syncs;
      charge<Column, 0x07>(bus, cycles);
      return bus->oam + offset;
    }
    default: return nullptr;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(gba::GbaBus, cpu_thumb) == offsetof(gba::GbaBus, cpu_in_bios) + 1,
              "the CPU context's two flags lie side by side");
#pragma GCC diagnostic pop

// The CPU context of an access made by the instruction at pc in the given
// instruction set, as the full routines set it. The two flags rarely
// change: testing them first (as one halfword: with a constant pc and
// instruction set, one compare) keeps byte stores (which may alias
// anything) off the common path. Without NamePc the PC is left to a later
// access that names its own.
template <bool NamePc = true>
[[gnu::always_inline]] inline void set_cpu_context(gba::GbaBus* bus, uint32_t pc, uint32_t thumb) {
  if constexpr (NamePc) bus->cpu_pc = pc;
  const uint8_t in_bios = pc <= 0x3FFFu ? 1 : 0;
  const uint8_t want[2] = {in_bios, static_cast<uint8_t>(thumb)};
  if (__builtin_expect(__builtin_memcmp(&bus->cpu_in_bios, want, 2) != 0, 0)) {
    bus->cpu_in_bios = in_bios;
    bus->cpu_thumb = static_cast<uint8_t>(thumb);
  }
}

// The common case of a read: plain memory with nothing watching, the CPU
// context of the access set as the full routine sets it. False: the full
// routine must read.
template <uint32_t Width>
[[gnu::always_inline]] inline bool plain_fast_read(uint32_t addr, uint32_t* value) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(bus != nullptr && (g_runtime_mem_rare.read | (g_runtime_mem_read_hook != nullptr)) == 0, 1)) {
    if (const uint8_t* p = plain_read<Width>(bus, addr)) {
      set_cpu_context(bus, g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u);
      *value = load<Width>(p);
      return true;
    }
  }
  return false;
}

template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t bus_read(uint32_t addr) {
  uint32_t value;
  if (__builtin_expect(plain_fast_read<Width>(addr, &value), 1)) return value;
  if constexpr (Width == 1) return ::bus_read_u8(addr);
  if constexpr (Width == 2) return ::bus_read_u16(addr);
  return ::bus_read_u32(addr);
}

// A read in a straight run's fast copy (runtime_run_begin_generated): plain
// memory as in bus_read; anything else may observe the clock, so the cycles
// the run has summed so far are charged first and the run is marked broken
// (its instruction then ticks as usual and the ordinary blocks go on). Once
// broken, every read takes bus_read.
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t run_read(uint32_t addr, uint32_t& broken, uint32_t& sum) {
  if (__builtin_expect(broken == 0, 1)) {
    uint32_t value;
    if (__builtin_expect(plain_fast_read<Width>(addr, &value), 1)) return value;
    runtime_run_end_generated(sum);
    sum = 0;
    broken = 1;
  }
  return bus_read<Width>(addr);
}

// Where the console keeps a store to plain memory (at the address aligned
// to the width, as its arrays do), or null for its own store path. Byte
// stores outside work RAM and stores inside the bus write watch are the
// console's.
// With Column >= 0 a store found here also adds its wait cycles to *cycles
// (nothing is added when it returns null).
template <uint32_t Width, int Column = -1>
[[gnu::always_inline]] inline uint8_t* plain_store(gba::GbaBus* bus, uint32_t addr, uint32_t* cycles = nullptr) {
  using gba::GbaBus;
  if constexpr (Width != 1) {
    // No watch (span 0, the case once the variable is read) costs one test.
    const uint64_t span = gba::detail::g_write_watch_span;
    if (__builtin_expect(span != 0, 0) && addr - gba::detail::g_write_watch_lo < span) return nullptr;
  }
  switch (addr >> 24) {
    case 0x02: charge<Column, 0x02>(bus, cycles); return bus->ewram + (addr & (GbaBus::kEwramSize - Width));
    case 0x03: charge<Column, 0x03>(bus, cycles); return bus->iwram + (addr & (GbaBus::kIwramSize - Width));
    default: break;
  }
  if constexpr (Width != 1) {
    switch (addr >> 24) {
      case 0x05: charge<Column, 0x05>(bus, cycles); return bus->palette + (addr & (GbaBus::kPaletteSize - Width));
      case 0x06: charge<Column, 0x06>(bus, cycles); return bus->vram + GbaBus::vram_offset(addr & (0x20000u - Width));
      case 0x07: charge<Column, 0x07>(bus, cycles); return bus->oam + (addr & (GbaBus::kOamSize - Width));
      default: break;
    }
  }
  return nullptr;
}

// Every store outside the I/O page: the console stores it (or takes it out
// of line for the save bus, devices and ROM) and it counts as a
// synchronisation.
template <uint32_t Width>
[[gnu::always_inline]] inline void bus_write(uint32_t addr, uint32_t value) {
  if (__builtin_expect(g_runtime_mem_rare.write == 0 && (addr & 0xFF000000u) != 0x04000000u, 1)) {
    if (gba::GbaBus* bus = g_current_bus) {
      if (uint8_t* p = plain_store<Width>(bus, addr)) {
        store<Width>(p, value);
      } else {
        if constexpr (Width == 1) bus->write8(addr, static_cast<uint8_t>(value));
        if constexpr (Width == 2) bus->write16(addr, static_cast<uint16_t>(value));
        if constexpr (Width == 4) bus->write32(addr, value);
      }
    }
    ++g_runtime_hw_syncs;
    return;
  }
  if constexpr (Width == 1) ::bus_write_u8(addr, value);
  if constexpr (Width == 2) ::bus_write_u16(addr, value);
  if constexpr (Width == 4) ::bus_write_u32(addr, value);
}

// The plain-memory halves of run_read and run_write for a run whose
// registers live in locals (the emitter's localized copies): the access
// names its instruction's PC and instruction set itself instead of reading
// them from g_cpu. False: the run is broken or the access leaves plain
// memory; the copy then stores its locals back and calls run_read or
// run_write. With Column >= 0 an access that is made here also adds its
// wait cycles (runtime_mem_cycles of its address in that column) to
// *cycles; on false the copy asks runtime_mem_cycles itself.
// With NamePc false the read sets the in-BIOS note and the instruction set
// but leaves the PC to the run's next read (the emitter's localized copies
// make that one before anything can look at the bus's PC).
template <uint32_t Width, int Column = -1, bool NamePc = true>
[[gnu::always_inline]] inline bool run_plain_read(uint32_t broken, uint32_t pc, uint32_t thumb, uint32_t addr,
                                                  uint32_t* value, uint32_t* cycles = nullptr) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(broken == 0 && bus != nullptr &&
                           (g_runtime_mem_rare.read | (g_runtime_mem_read_hook != nullptr)) == 0,
                       1)) {
    if (const uint8_t* p = plain_read<Width, Column>(bus, addr, cycles)) {
      set_cpu_context<NamePc>(bus, pc, thumb);
      *value = load<Width>(p);
      return true;
    }
  }
  return false;
}

template <uint32_t Width, int Column = -1>
[[gnu::always_inline]] inline bool run_plain_write(uint32_t broken, uint32_t addr, uint32_t value,
                                                   uint32_t* cycles = nullptr) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(broken == 0 && g_runtime_mem_rare.write == 0 && bus != nullptr, 1)) {
    if (uint8_t* p = plain_store<Width, Column>(bus, addr, cycles)) {
      store<Width>(p, value);
      ++g_runtime_hw_syncs;
      return true;
    }
  }
  return false;
}

// A store in a straight run's fast copy: plain memory as in bus_write;
// anything else (I/O, the save bus, devices, a watch, access recording) may
// observe the clock, so the run so far is charged first and the run is
// marked broken, as a read that leaves plain memory does.
template <uint32_t Width>
[[gnu::always_inline]] inline void run_write(uint32_t addr, uint32_t value, uint32_t& broken, uint32_t& sum) {
  if (__builtin_expect(broken == 0, 1)) {
    gba::GbaBus* bus = g_current_bus;
    if (__builtin_expect(g_runtime_mem_rare.write == 0 && bus != nullptr, 1)) {
      if (uint8_t* p = plain_store<Width>(bus, addr)) {
        store<Width>(p, value);
        ++g_runtime_hw_syncs;
        return;
      }
    }
    runtime_run_end_generated(sum);
    sum = 0;
    broken = 1;
  }
  bus_write<Width>(addr, value);
}

// The same fast paths kept out of line, for the rare ways of a straight
// run's copy (an access that left plain memory): the copy keeps one inline
// test per access and the compiler does not expand these a second time.
template <uint32_t Width>
[[gnu::noinline, gnu::cold]] uint32_t bus_read_cold(uint32_t addr) {
  return bus_read<Width>(addr);
}

template <uint32_t Width>
[[gnu::noinline, gnu::cold]] void bus_write_cold(uint32_t addr, uint32_t value) {
  bus_write<Width>(addr, value);
}

// What run_read and run_write do once their plain test has failed (the
// localized copies make that test themselves with run_plain_read and
// run_plain_write, which fail exactly when those would): charge the run so
// far, mark it broken, access as usual.
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t run_read_rest(uint32_t addr, uint32_t& broken, uint32_t& sum) {
  if (broken == 0) {
    runtime_run_end_generated(sum);
    sum = 0;
    broken = 1;
  }
  return bus_read_cold<Width>(addr);
}

template <uint32_t Width>
[[gnu::always_inline]] inline void run_write_rest(uint32_t addr, uint32_t value, uint32_t& broken, uint32_t& sum) {
  if (broken == 0) {
    runtime_run_end_generated(sum);
    sum = 0;
    broken = 1;
  }
  bus_write_cold<Width>(addr, value);
}

// Where `count` words from the word address `addr` lie side by side in one
// of the console's arrays, when every one of them is plain memory for a
// word read (plain_read) or store (plain_store); null when any is not, or
// when they are not side by side (a mirror's wrap, the VRAM's repeated
// stretch). `video` is set for palette, VRAM and OAM, whose accesses count
// as synchronisations. When `cycles` is given, a block found here adds the
// wait cycles of its words (one non-sequential word access, then
// sequential ones, all in the one region) to it. No other side effect.
template <uint32_t Region>
[[gnu::always_inline]] inline void charge_words(gba::GbaBus* bus, uint32_t* cycles, uint32_t count) {
  if (cycles)
    *cycles += static_cast<uint32_t>(bus->access_cycles(Region << 24, 4, false) +
                                     (count - 1u) * bus->access_cycles(Region << 24, 4, true));
}

template <bool Store>
[[gnu::always_inline]] inline std::conditional_t<Store, uint8_t*, const uint8_t*> plain_words(
    gba::GbaBus* bus, uint32_t addr, uint32_t count, bool* video, uint32_t* cycles = nullptr) {
  using gba::GbaBus;
  const uint32_t bytes = count * 4u;
  *video = false;
  // The work RAMs first, one compare each and no jump table: most blocks
  // are the stack's. A block that stays inside their arrays (which repeat
  // a whole number of times in 16 MiB) stays inside their region too.
  if ((addr >> 24) == 0x03) {
    const uint32_t offset = addr & (GbaBus::kIwramSize - 1);
    if (offset + bytes > GbaBus::kIwramSize) return nullptr;
    charge_words<0x03>(bus, cycles, count);
    return bus->iwram + offset;
  }
  if ((addr >> 24) == 0x02) {
    const uint32_t offset = addr & (GbaBus::kEwramSize - 1);
    if (offset + bytes > GbaBus::kEwramSize) return nullptr;
    charge_words<0x02>(bus, cycles, count);
    return bus->ewram + offset;
  }
  if (((addr + bytes - 4u) >> 24) != (addr >> 24)) return nullptr;
  switch (addr >> 24) {
    case 0x05: {
      const uint32_t offset = addr & (GbaBus::kPaletteSize - 1);
      *video = true;
      if (offset + bytes > GbaBus::kPaletteSize) return nullptr;
      charge_words<0x05>(bus, cycles, count);
      return bus->palette + offset;
    }
    case 0x06:
      *video = true;
      if ((addr & 0x7FFFu) + bytes > 0x8000u) return nullptr;
      charge_words<0x06>(bus, cycles, count);
      return bus->vram + GbaBus::vram_offset(addr);
    case 0x07: {
      const uint32_t offset = addr & (GbaBus::kOamSize - 1);
      *video = true;
      if (offset + bytes > GbaBus::kOamSize) return nullptr;
      charge_words<0x07>(bus, cycles, count);
      return bus->oam + offset;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
      if constexpr (Store) {
        return nullptr;
      } else {
        // Every word's offset past the header and below the limit
        // (plain_read's compare for the first and the last word).
        const uint32_t offset = addr & 0x1FFFFFFu;
        if (uint64_t{offset - 0xCCu} + (bytes - 4u) >= bus->mapper.plain_limit[2]) return nullptr;
        charge_words<0x08>(bus, cycles, count);
        return bus->rom + offset;
      }
    }
    default: return nullptr;
  }
}

// A block load of `count` words in a straight run's copy: the words when
// each of their reads would take run_plain_read's plain path, with the CPU
// context set and the synchronisations counted as those reads would; null
// when any would not (the copy then leaves the instruction to its ordinary
// block, which reads word by word). Given `cycles`, the words' wait cycles
// are added to it when the words are returned.
[[gnu::always_inline]] inline const uint8_t* run_block_read(uint32_t pc, uint32_t thumb, uint32_t addr,
                                                            uint32_t count, uint32_t* cycles = nullptr) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(bus == nullptr || (g_runtime_mem_rare.read | (g_runtime_mem_read_hook != nullptr)) != 0, 0))
    return nullptr;
  bool video = false;
  const uint8_t* p = plain_words<false>(bus, addr, count, &video, cycles);
  if (__builtin_expect(p == nullptr, 0)) return nullptr;
  if (video) g_runtime_hw_syncs += count;
  set_cpu_context(bus, pc, thumb);
  return p;
}

// A block store of `count` words in a straight run's copy: where they go
// when each store would take run_plain_write's plain path (no store of the
// block can change that for the next), or null. Each word is then stored
// with run_block_store, after its trace event. Given `cycles`, the words'
// wait cycles are added to it when the place is returned.
[[gnu::always_inline]] inline uint8_t* run_block_write(uint32_t addr, uint32_t count, uint32_t* cycles = nullptr) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(bus == nullptr || g_runtime_mem_rare.write != 0, 0)) return nullptr;
  const uint64_t span = gba::detail::g_write_watch_span;
  if (__builtin_expect(span != 0, 0))
    for (uint32_t i = 0; i < count; ++i)
      if (addr + 4u * i - gba::detail::g_write_watch_lo < span) return nullptr;
  bool video = false;
  return plain_words<true>(bus, addr, count, &video, cycles);
}

[[gnu::always_inline]] inline uint32_t run_block_word(const uint8_t* block, uint32_t offset) {
  return load<4>(block + offset);
}

[[gnu::always_inline]] inline void run_block_store(uint8_t* block, uint32_t offset, uint32_t value) {
  store<4>(block + offset, value);
  ++g_runtime_hw_syncs;
}

[[gnu::always_inline]] inline uint32_t mem_cycles(uint32_t addr, uint32_t width, int sequential) {
  gba::GbaBus* bus = g_current_bus;
  if (!bus) return 1;
  return static_cast<uint32_t>(bus->access_cycles(addr, static_cast<uint8_t>(width & 0xFF), sequential != 0));
}

}  // namespace runtime_fast
