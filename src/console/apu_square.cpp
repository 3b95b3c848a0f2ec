// Square channels 1 and 2: a duty pattern stepped at (2048 - frequency) x 16
// cycles, the volume envelope, the length counter and, on channel 1, the
// frequency sweep.
#include "console/apu_blep.h"
#include "console/apu_channels.h"

namespace gba {

const uint8_t kDutyTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

SampleClock sample_clock(uint32_t cycles_per_sample) {
  const uint32_t fs = 16777216u / cycles_per_sample;
  return {cycles_per_sample, fs >> 6, fs >> 8, fs >> 7};
}

int32_t square_level(const SquareChannel& c) {
  if (!c.active) return 0;
  return kDutyTable[c.duty & 3][c.duty_step & 7] ? c.volume : -static_cast<int32_t>(c.volume);
}

void square_trigger(SquareChannel& c, SweepUnit* sweep) {
  c.active = 1;
  if (c.length == 0) c.length = 64;
  c.volume = c.env_initial;
  c.phase = 0;
  c.duty_step = 0;
  c.env_timer = 0;
  c.length_timer = 0;
  if (sweep) sweep->sweep_timer = 0;
  // A zero start volume with a falling envelope is the DAC switched off.
  if (c.env_initial == 0 && c.env_up == 0) c.active = 0;
}

void square_run_sample(SquareChannel& c, SweepUnit* sweep, const SampleClock& clock, BlepChannel& out) {
  out.enter_at_start(square_level(c));
  if (c.active) {
    const uint32_t p0 = c.phase;
    const uint32_t period = (2048u - (c.frequency & 0x7FF)) * 16u;
    c.phase += clock.cycles_per_sample;
    int64_t at = -static_cast<int64_t>(p0);
    while (c.phase >= period) {
      c.phase -= period;
      c.duty_step = (c.duty_step + 1) & 7;
      at += period;
      out.enter_at(square_level(c), at, clock.cycles_per_sample);
    }
    envelope_step(c.env_period, c.env_up, c.volume, c.env_timer, clock.envelope_unit);
    if (length_step(c.length_enable, c.length_timer, clock.length_period, c.length)) c.active = 0;
    // The sweep runs in every sample the channel began active, also when the
    // length ran out in it.
    if (sweep && sweep->sweep_period != 0) {
      if (sweep->sweep_timer + 1 < clock.sweep_unit * sweep->sweep_period) {
        ++sweep->sweep_timer;
      } else {
        sweep->sweep_timer = 0;
        const uint32_t delta = c.frequency >> (sweep->sweep_shift & 7);
        if (sweep->sweep_down) {
          c.frequency = static_cast<uint16_t>(c.frequency - delta);
        } else if (c.frequency + delta > 2047) {
          c.active = 0;
        } else {
          c.frequency = static_cast<uint16_t>(c.frequency + delta);
        }
      }
    }
  }
  out.enter_at_next(square_level(c));
}

}  // namespace gba
