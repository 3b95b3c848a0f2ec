/*
 * Advances the running timers by elapsed cycles, turning overflows into interrupts, sound FIFO
 * transfers and ticks for a chained timer, and works out how many cycles remain until the next
 * overflow. Register writes feed both: starting a timer loads its counter and clears the prescaler
 * remainder the other two methods build on.
 */
#include "console/timers.h"

#include "console/apu.h"
#include "console/io.h"
#include "console/io_registers.h"

namespace gba {

void Io::timer_write16(uint32_t offset, uint16_t value) {
  const uint32_t n = (offset - 0x100) / 4;
  if ((offset & 2) == 0) {
    // CNT_L sets the reload; the running count is left alone.
    timer_reload[n] = value;
    set_reg16(offset, value);
    return;
  }
  const uint16_t old = timer_control[n];
  timer_control[n] = value;
  set_reg16(offset, value);
  // Only a 0-to-1 change of the run bit reloads; rewriting control on a running timer keeps its
  // count and prescaler remainder.
  if ((old & kTimerRunning) == 0 && (value & kTimerRunning) != 0) {
    timer_counter[n] = timer_reload[n];
    timer_prescale_acc[n] = 0;
    set_reg16(kTm0cntL + 4 * n, timer_reload[n]);
  }
}

void Io::step_running_timers(uint32_t cycles) {
  uint64_t overflows[4] = {0, 0, 0, 0};
  for (uint32_t n = 0; n < 4; ++n) {
    const uint16_t control = timer_control[n];
    if ((control & kTimerRunning) == 0) continue;
    uint64_t ticks;
    if (n > 0 && (control & kTimerCountUp) != 0) {
      // Timers step in ascending order, so the lower timer's overflows from this call are already
      // complete.
      ticks = overflows[n - 1];
    } else {
      const uint32_t p = timer_prescale_period(control);
      const uint64_t t = static_cast<uint64_t>(timer_prescale_acc[n]) + cycles;
      ticks = t / p;
      timer_prescale_acc[n] = static_cast<uint32_t>(t % p);
    }
    if (ticks == 0) continue;
    // One pass per overflow: from 0xFFFE with reload 0xFFF0, 20 ticks overflow after 2 and again
    // after 16, ending at 0xFFF2.
    for (;;) {
      const uint64_t room = 0x10000u - timer_counter[n];
      if (ticks < room) {
        timer_counter[n] = static_cast<uint16_t>(timer_counter[n] + ticks);
        break;
      }
      ticks -= room;
      timer_counter[n] = timer_reload[n];
      ++overflows[n];
      if (control & kTimerIrq) raise_irq(static_cast<uint16_t>(kIrqTimer0 << n));
      if (n < 2 && apu != nullptr && !apu->frozen) {
        // The FIFOs' requests are taken before the sample leaves them.
        const uint8_t select = regs[kSoundcntH + 1];
        const bool want_a = ((select >> 2) & 1) == n && apu->fifo_wants_dma(0);
        const bool want_b = ((select >> 6) & 1) == n && apu->fifo_wants_dma(1);
        apu->on_timer_overflow(n);
        if (want_a) dma_fifo(1);
        if (want_b) dma_fifo(2);
      }
      if (ticks == 0) break;
    }
    set_reg16(kTm0cntL + 4 * n, timer_counter[n]);
  }
}

uint32_t Io::cycles_to_running_timer_event() const {
  uint32_t result = 0xFFFFFFFFu;
  for (uint32_t n = 0; n < 4; ++n) {
    const uint16_t control = timer_control[n];
    if ((control & kTimerRunning) == 0) continue;
    if (n > 0 && (control & kTimerCountUp) != 0) continue;
    const uint64_t need =
        static_cast<uint64_t>(0x10000u - timer_counter[n]) * timer_prescale_period(control);
    // A switch to a shorter period while running can leave a remainder past need, such as 1000
    // against 64; 1 then avoids an unsigned underflow.
    const uint64_t d = timer_prescale_acc[n] < need ? need - timer_prescale_acc[n] : 1;
    if (d < result) result = static_cast<uint32_t>(d);
  }
  return result;
}

}  // namespace gba
