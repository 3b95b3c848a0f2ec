// The four 16-bit timers of the I/O block: prescaler periods and the control
// bits the step and the register writes use. The logic is `Io::step_timers`,
// `Io::cycles_to_timer_event` and `Io::timer_write16` (timers.cpp).
#pragma once
#include <cstdint>

namespace gba {

constexpr uint16_t kTimerCountUp = 0x0004;
constexpr uint16_t kTimerIrq = 0x0040;
constexpr uint16_t kTimerRunning = 0x0080;

// Cycles per tick for control bits 0-1.
constexpr uint32_t timer_prescale_period(uint16_t control) {
  constexpr uint32_t kPeriods[4] = {1, 64, 256, 1024};
  return kPeriods[control & 3];
}
constexpr uint32_t kTimerLongestPeriod = timer_prescale_period(3);

}  // namespace gba
