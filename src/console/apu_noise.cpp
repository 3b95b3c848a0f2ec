// The noise channel: a 15-bit (or 7-bit) linear feedback shift register
// stepped at divisor << shift << 2 cycles, with the volume envelope and the
// length counter.
#include "console/apu_blep.h"
#include "console/apu_channels.h"

namespace gba {

const uint8_t kNoiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};

int32_t noise_level(const NoiseChannel& c) {
  if (!c.active) return 0;
  return (c.lfsr & 1) ? -static_cast<int32_t>(c.volume) : c.volume;
}

void noise_trigger(NoiseChannel& c) {
  c.active = 1;
  // Only a spent length is reloaded; a remaining count carries on.
  if (c.length == 0) c.length = 64;
  c.phase = 0;
  c.env_timer = 0;
  c.length_timer = 0;
  c.lfsr = 0x7FFF;
  c.volume = c.env_initial;
  if (c.env_initial == 0 && c.env_up == 0) c.active = 0;
}

void noise_run_sample(NoiseChannel& c, const SampleClock& clock, BlepChannel& out) {
  out.enter_at_start(noise_level(c));
  if (c.active) {
    const uint32_t p0 = c.phase;
    // Ratio 1 with shift 2 gives 16 << 2 << 2 = 256 cycles; the longest period, 112 << 15 << 2,
    // still fits 32 bits.
    const uint32_t period = (static_cast<uint32_t>(kNoiseDivisor[c.ratio & 7]) << (c.shift & 15)) << 2;
    c.phase += clock.cycles_per_sample;
    // Starting at minus the carried phase makes step times relative to this sample: phase 100,
    // period 256 and 512 cycles step at 156 and 412, leaving 100.
    int64_t at = -static_cast<int64_t>(p0);
    while (c.phase >= period) {
      c.phase -= period;
      const uint16_t bit = (c.lfsr ^ (c.lfsr >> 1)) & 1;
      c.lfsr = static_cast<uint16_t>((c.lfsr >> 1) | (bit << 14));
      // The feedback also replaces bit 6, so the low seven bits loop on their own.
      if (c.width7) c.lfsr = static_cast<uint16_t>((c.lfsr & ~0x40u) | (bit << 6));
      at += period;
      out.enter_at(noise_level(c), at, clock.cycles_per_sample);
    }
    // Runs after the steps, so a changed volume or expired length first shows in the closing
    // level.
    envelope_step(c.env_period, c.env_up, c.volume, c.env_timer, clock.envelope_unit);
    if (length_step(c.length_enable, c.length_timer, clock.length_period, c.length)) c.active = 0;
  }
  out.enter_at_next(noise_level(c));
}

}  // namespace gba
