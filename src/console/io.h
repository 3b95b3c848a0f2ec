// The console's I/O register block (0x04000000-0x040003FF): a byte image of
// every register plus the state registers alone cannot hold — interrupt
// flags and halt, the timers' live counters, the DMA channels' internal
// addresses, the serial port's transfer state and the cycles DMA took from
// the CPU. The console bus hands it every I/O access as an offset.
//
// Timers live in timers.cpp, DMA in dma.cpp, the serial port in serial.cpp;
// all of them are members of this one object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/io_registers.h"

namespace armv4t {
class Bus;
}
struct ByteReader;

// One entry of the I/O write ring.
struct IoWriteRecord {
  uint64_t clock;    // runtime clock at the write
  uint32_t address;  // 0x04000000 + offset
  uint32_t value;    // zero-extended
  uint32_t width;    // 1, 2 or 4
  uint32_t pc;       // guest R15 at the write
};
static_assert(sizeof(IoWriteRecord) == 24, "ring entry is 24 bytes");

constexpr uint64_t kIoWriteRingEntries = 0x40000;

// The process-wide ring of accepted I/O writes.
uint64_t io_write_ring_total();
uint64_t io_write_ring_oldest();
uint64_t io_write_ring_read(uint64_t from, uint64_t max, IoWriteRecord* out, uint64_t* first);

namespace gba {

class Ppu;
class Apu;
class SioLink;

// Size of the "IO_0" save-state payload.
constexpr size_t kIoStateBytes = 1169;

class Io {
 public:
  Io();

  // Register access by offset from 0x04000000.
  uint8_t read8(uint32_t offset);
  uint16_t read16(uint32_t offset);
  uint32_t read32(uint32_t offset);
  void write8(uint32_t offset, uint8_t value);
  void write16(uint32_t offset, uint16_t value);
  void write32(uint32_t offset, uint32_t value);

  // Interrupts.
  void raise_irq(uint16_t bits) { set_reg16(kIf, static_cast<uint16_t>(reg16(kIf) | bits)); }
  uint32_t irq_pending() const { return (ie() & if_flags()) != 0 ? ime() : 0; }
  uint16_t ie() const { return reg16(kIe); }
  uint16_t if_flags() const { return reg16(kIf); }
  uint32_t ime() const { return regs[kIme] & 1u; }
  uint16_t dispstat() const { return reg16(kDispstat); }
  void set_keys(uint16_t keys) { set_reg16(kKeyinput, static_cast<uint16_t>(keys & 0x3FF)); }

  // Timers (timers.cpp).
  void step_timers(uint32_t cycles);
  uint32_t cycles_to_timer_event() const;

  // DMA (dma.cpp). Mode 1 at VBlank start, 2 at the HBlank of visible lines.
  void dma_trigger(uint32_t mode);

  // Serial port (serial.cpp).
  void step_serial(uint32_t cycles);
  uint32_t cycles_to_serial_event() const;
  void link_update(uint16_t old_siocnt);
  bool multiplayer_active() const;
  SioLink* active_link() const;
  // The link this port drives: `own_link` when set, else the process-wide one.
  SioLink* link() const;

  // "IO_0" save-state payload.
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);

  // Diagnostics.
  uint64_t state_hash() const;
  int describe(char* buffer, int size) const;

  // An access outside the block: counted, reported once per kind when
  // QUILLON_VERBOSE_IO_WARNINGS is on.
  void unhandled(uint32_t offset, uint32_t value, uint8_t is_write, uint8_t width);

  // Little-endian views of the register image.
  uint16_t reg16(uint32_t offset) const {
    return static_cast<uint16_t>(regs[offset] | (regs[offset + 1] << 8));
  }
  uint32_t reg32(uint32_t offset) const {
    return reg16(offset) | (static_cast<uint32_t>(reg16(offset + 2)) << 16);
  }
  void set_reg16(uint32_t offset, uint16_t value) {
    regs[offset] = static_cast<uint8_t>(value);
    regs[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void set_reg32(uint32_t offset, uint32_t value) {
    set_reg16(offset, static_cast<uint16_t>(value));
    set_reg16(offset + 2, static_cast<uint16_t>(value >> 16));
  }

  // Timer and DMA pieces the register writes and the timer step use.
  void timer_write16(uint32_t offset, uint16_t value);
  void dma_write_cnt_h(uint32_t channel, uint16_t value);
  void dma_immediate(uint32_t channel);
  void dma_timed(uint32_t channel, uint32_t mode);
  void dma_fifo(uint32_t channel);
  uint32_t dma_cost(uint32_t src, uint32_t dst, bool word, uint32_t count) const;

  // Serial pieces the register access uses.
  void serial_write_siocnt16(uint16_t value);
  void serial_after_store(uint16_t old_siocnt);
  uint16_t serial_read16(uint32_t offset) const;

  Ppu* ppu = nullptr;
  armv4t::Bus* bus = nullptr;
  Apu* apu = nullptr;
  uint8_t regs[1024];
  uint8_t halted = 0;
  uint64_t unhandled_count = 0;
  uint64_t dma_runs[4];
  uint64_t dma_units[4];
  uint16_t timer_reload[4];
  uint16_t timer_counter[4];
  uint16_t timer_control[4];
  uint32_t timer_prescale_acc[4];
  uint32_t dma_src[4];
  uint32_t dma_dst[4];
  uint8_t sio_busy = 0;
  uint32_t sio_cycles_left = 0;
  uint64_t link_clock = 0;
  uint64_t parent_stamp = 0;
  uint64_t child_stamp = 0;
  SioLink* link_seen = nullptr;
  uint8_t link_transfer = 0;
  uint8_t multi_announced = 0;
  uint8_t multi_id_valid = 0;
  uint16_t link_words[2];
  // A link of this console's own in place of the process-wide one (two
  // consoles joined in one process); null = the process-wide link.
  SioLink* own_link = nullptr;
  uint32_t dma_stolen_cycles = 0;

 private:
  void write8_effect(uint32_t offset, uint8_t value);
  void write16_effect(uint32_t offset, uint16_t value);
};

}  // namespace gba
