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
#include <string>
#include <vector>

#include "console/timers.h"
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
SioLink* sio_link_instance();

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

  // Timers (timers.cpp). The hardware step asks at every event; with no
  // timer running (most of the time in many games) the step and the scan
  // return at once.
  bool timers_running() const {
    return ((timer_control[0] | timer_control[1] | timer_control[2] | timer_control[3]) & kTimerRunning) != 0;
  }
  void step_timers(uint32_t cycles) {
    if (timers_running()) step_running_timers(cycles);
  }
  uint32_t cycles_to_timer_event() const { return timers_running() ? cycles_to_running_timer_event() : 0xFFFFFFFFu; }
  void step_running_timers(uint32_t cycles);
  uint32_t cycles_to_running_timer_event() const;

  // DMA (dma.cpp). Mode 1 at VBlank start, 2 at the HBlank of visible lines.
  void dma_trigger(uint32_t mode);

  // Serial port (serial.cpp). With no link the step and the scan return at
  // once unless a transfer counts down; the linked parts are out of line.
  void step_serial(uint32_t cycles) {
    if (SioLink* l = link()) {
      step_serial_linked(l, cycles);
    } else if (sio_busy) {
      count_down_alone(cycles);
    }
  }
  uint32_t cycles_to_serial_event() const {
    const uint32_t alone = sio_busy ? (sio_cycles_left != 0 ? sio_cycles_left : 1) : 0xFFFFFFFFu;
    SioLink* l = link();
    return l == nullptr ? alone : cycles_to_linked_serial_event(l, alone);
  }
  void step_serial_linked(SioLink* l, uint32_t cycles);
  uint32_t cycles_to_linked_serial_event(SioLink* l, uint32_t alone) const;
  // A transfer with nobody on the cable: count down, then all ones.
  void count_down_alone(uint32_t cycles);
  void link_update(uint16_t old_siocnt);
  bool multiplayer_active() const;
  SioLink* active_link() const;
  // The link this port drives: `own_link` when set, else the process-wide one.
  SioLink* link() const { return own_link != nullptr ? own_link : sio_link_instance(); }

  // "IO_0" save-state payload.
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check phase: false with the error text when the payload holds
  // a value out of range or bytes after its last field.
  bool check_state(const uint8_t* data, size_t size, std::string* error) const;

  // The saved fields in payload order; the hash leaves out the tallies.
  template <class Self, class Visitor>
  static void visit_state(Self& io, Visitor& v) {
    v.block(io.regs, sizeof io.regs);
    v.flag(io.halted);
    v.tally(io.unhandled_count);
    for (auto& x : io.dma_runs) v.tally(x);
    for (auto& x : io.dma_units) v.tally(x);
    for (auto& x : io.timer_reload) v.field(x);
    for (auto& x : io.timer_counter) v.field(x);
    // Every control bit is stored as written, so any value can be saved.
    for (auto& x : io.timer_control) v.field(x);
    // The remainder of a division by the prescaler period, so below the
    // longest period.
    constexpr const char* kAccNames[4] = {"timer 0 prescaler count", "timer 1 prescaler count",
                                          "timer 2 prescaler count", "timer 3 prescaler count"};
    for (int n = 0; n < 4; ++n) v.field(io.timer_prescale_acc[n], kTimerLongestPeriod, kAccNames[n]);
    for (auto& x : io.dma_src) v.field(x);
    for (auto& x : io.dma_dst) v.field(x);
  }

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
