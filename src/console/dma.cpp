/*
 * Runs the four DMA channels behind the I/O registers. A control write that raises the enable bit
 * latches both addresses, and with timing 0 it copies the whole block before the register write
 * returns. Other timings wait for dma_trigger, which runs dma_timed on the matching channels, or
 * for dma_fifo, which sends four words. Those two paths carry on from the latched addresses and
 * store them back, while dma_immediate takes its addresses from the registers. Each path adds its
 * price to dma_stolen_cycles.
 */
#include "console/dma.h"

#include <cstdio>
#include <cstdlib>

#include "armv4t/bus.h"
#include "console/bus.h"  // g_bus_write_via, g_bus_write_from for the write trace
#include "console/io.h"
#include "runtime/env.h"

namespace gba {

namespace {

struct DmaWatch {
  bool on = false;
  uint32_t address = 0;
};

const DmaWatch& dma_watch() {
  static const DmaWatch watch = [] {
    DmaWatch w;
    const char* text = env_text("QUILLON_DMA_WATCH_ADDR");
    if (text != nullptr) {
      w.on = true;
      // Base 0 accepts decimal, 0x hex and leading-zero octal. The match is exact against an
      // aligned unit address, so 0x03000002 never hits a word transfer.
      w.address = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    }
    return w;
  }();
  return watch;
}

// Address step of one unit for a control value; `fixed_three` says whether
// control 3 stays (source of a timed transfer) or counts up.
int32_t step_of(uint32_t control, uint32_t w, bool fixed_three) {
  switch (control) {
    case 0:
      return static_cast<int32_t>(w);
    case 1:
      return -static_cast<int32_t>(w);
    case 2:
      return 0;
    default:
      return fixed_three ? 0 : static_cast<int32_t>(w);
  }
}

void copy_unit(armv4t::Bus& bus, uint32_t src, uint32_t dst, uint32_t w, bool record_from) {
  // Set before the store, because the bus's write trace runs inside that store.
  if (record_from) g_bus_write_from = src;
  if (w == 4) {
    const uint32_t v = bus.read32(src);
    bus.write32(dst, v);
  } else {
    const uint16_t v = bus.read16(src);
    bus.write16(dst, v);
  }
}

// Reads the destination again, so the watch line shows what the bus returns there rather than the
// value sent.
uint32_t read_back(armv4t::Bus& bus, uint32_t dst, uint32_t w) {
  return w == 4 ? bus.read32(dst) : bus.read16(dst);
}

}  // namespace

// Charges one non-sequential access pair, 2 extra cycles, then sequential pairs, using only the
// wait states at the starting addresses. Four words from EWRAM to VRAM cost (6 + 2) + 2 + 3 * (6 +
// 2) = 34.
uint32_t Io::dma_cost(uint32_t src, uint32_t dst, bool word, uint32_t count) const {
  if (bus == nullptr || count == 0) return 0;
  const uint8_t w = word ? 4 : 2;
  const int n = bus->access_cycles(src, w, false) + bus->access_cycles(dst, w, false);
  const int s = bus->access_cycles(src, w, true) + bus->access_cycles(dst, w, true);
  return static_cast<uint32_t>(n + 2 + static_cast<int64_t>(s) * (count - 1));
}

void Io::dma_write_cnt_h(uint32_t n, uint16_t value) {
  const uint32_t offset = dma_cnt_h_offset(n);
  const uint16_t old = reg16(offset);
  set_reg16(offset, value);
  // Only a 0 to 1 change of the enable bit starts anything; rewriting the control of an enabled
  // channel keeps its advanced addresses.
  if ((old & kDmaEnable) != 0 || (value & kDmaEnable) == 0) return;
  // Without a memory port an enable only changes the register image.
  if (bus == nullptr) return;
  dma_src[n] = reg32(dma_sad_offset(n)) & 0x0FFFFFFF;
  dma_dst[n] = reg32(dma_dad_offset(n));
  if (dma_timing(value) == 0) dma_immediate(n);
}

void Io::dma_immediate(uint32_t n) {
  if (bus == nullptr) return;
  const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
  const uint32_t w = (cnt_h & kDmaWord) ? 4 : 2;
  const uint32_t first_src = (reg32(dma_sad_offset(n)) & 0x0FFFFFFF) & ~(w - 1);
  const uint32_t first_dst = (reg32(dma_dad_offset(n)) & 0x0FFFFFFF) & ~(w - 1);
  const uint32_t count = dma_unit_count(n, reg16(dma_cnt_l_offset(n)));
  const int32_t src_step = step_of(dma_src_control(cnt_h), w, false);
  const int32_t dst_step = step_of(dma_dst_control(cnt_h), w, false);
  const DmaWatch& watch = dma_watch();
  const bool record_from = bus_write_watch_enabled();

  ++dma_runs[n];
  dma_units[n] += count;
  g_bus_write_via = "dma-imm";
  uint32_t src = first_src;
  uint32_t dst = first_dst;
  for (uint32_t i = 0; i < count; ++i) {
    copy_unit(*bus, src, dst, w, record_from);
    if (watch.on && dst == watch.address) {
      std::fprintf(stderr,
                   "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u "
                   "word=%u/%u cnt_h=0x%04X\n",
                   static_cast<int>(n), first_dst, dst, src, read_back(*bus, dst, w), w, i, count,
                   cnt_h);
    }
    src += static_cast<uint32_t>(src_step);
    dst += static_cast<uint32_t>(dst_step);
  }
  g_bus_write_via = nullptr;
  dma_stolen_cycles += dma_cost(first_src, first_dst, w == 4, count);
  // A repeating immediate channel stays enabled but waits for a new enable.
  if ((cnt_h & kDmaRepeat) == 0) {
    // The register is read again because the copy may have written to it; storing from cnt_h would
    // undo that write.
    const uint32_t offset = dma_cnt_h_offset(n);
    set_reg16(offset, static_cast<uint16_t>(reg16(offset) & ~kDmaEnable));
  }
  if (cnt_h & kDmaIrq) raise_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

void Io::dma_trigger(uint32_t mode) {
  if (bus == nullptr) return;
  for (uint32_t n = 0; n < 4; ++n) {
    // Control is read at each channel's turn, so a lower channel's copy can still change what a
    // higher one does.
    const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
    if ((cnt_h & kDmaEnable) != 0 && dma_timing(cnt_h) == mode) dma_timed(n, mode);
  }
}

void Io::dma_timed(uint32_t n, uint32_t mode) {
  if (bus == nullptr) return;
  const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
  const uint32_t w = (cnt_h & kDmaWord) ? 4 : 2;
  uint32_t src = dma_src[n] & ~(w - 1);
  uint32_t dst = dma_dst[n] & ~(w - 1);
  const uint32_t count = dma_unit_count(n, reg16(dma_cnt_l_offset(n)));
  const int32_t src_step = step_of(dma_src_control(cnt_h), w, true);
  const int32_t dst_step = step_of(dma_dst_control(cnt_h), w, false);
  const DmaWatch& watch = dma_watch();
  const bool record_from = bus_write_watch_enabled();

  // Priced before the loop, which moves src and dst away from the starting addresses.
  dma_stolen_cycles += dma_cost(src, dst, w == 4, count);
  g_bus_write_via = "dma-timed";
  for (uint32_t i = 0; i < count; ++i) {
    copy_unit(*bus, src, dst, w, record_from);
    if (watch.on && dst == watch.address) {
      std::fprintf(stderr,
                   "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u "
                   "word=%u/%u cnt_h=0x%04X\n",
                   static_cast<int>(mode), static_cast<int>(n), dst, src, read_back(*bus, dst, w),
                   w, i, count, cnt_h);
    }
    src += static_cast<uint32_t>(src_step);
    dst += static_cast<uint32_t>(dst_step);
  }
  ++dma_runs[n];
  dma_units[n] += count;
  dma_src[n] = src;
  g_bus_write_via = nullptr;
  if (cnt_h & kDmaRepeat) {
    // Destination control 3 goes back to the register's address for the next trigger, while the
    // source is not reloaded. Four words to 0x06000000 end at 0x06000010, then the destination
    // returns to 0x06000000.
    dma_dst[n] = dma_dst_control(cnt_h) == 3 ? (reg32(dma_dad_offset(n)) & 0x0FFFFFFF) : dst;
  } else {
    dma_dst[n] = dst;
    const uint32_t offset = dma_cnt_h_offset(n);
    set_reg16(offset, static_cast<uint16_t>(reg16(offset) & ~kDmaEnable));
  }
  if (cnt_h & kDmaIrq) raise_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

void Io::dma_fifo(uint32_t n) {
  if (bus == nullptr) return;
  const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
  // Enabled, sound-FIFO timing, word units.
  if ((cnt_h & 0xB400) != 0xB400) return;
  // A latched address of 0 counts as unset and falls back to the register.
  uint32_t src = dma_src[n] != 0 ? dma_src[n] : (reg32(dma_sad_offset(n)) & 0x0FFFFFFF);
  uint32_t dst = dma_dst[n] != 0 ? dma_dst[n] : reg32(dma_dad_offset(n));
  src &= ~3u;
  dst &= ~3u;
  // The channel's count and destination control are not used here: four words go to one address,
  // and a source at 0x02000000 counting up ends at 0x02000010.
  ++dma_runs[n];
  dma_units[n] += 4;
  dma_stolen_cycles += dma_cost(src, dst, true, 4);
  const uint32_t control = dma_src_control(cnt_h);
  const int32_t step = control == 2 ? 0 : (control == 1 ? -4 : 4);
  for (uint32_t i = 0; i < 4; ++i) {
    bus->write32(dst, bus->read32(src + static_cast<uint32_t>(step) * i));
  }
  dma_src[n] = src + static_cast<uint32_t>(step) * 4;
  dma_dst[n] = dst;
  if (cnt_h & kDmaIrq) raise_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

}  // namespace gba
