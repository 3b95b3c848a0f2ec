// The wave channel: 32 (or, with two banks, 64) 4-bit samples from wave RAM
// stepped at (2048 - frequency) x 8 cycles, scaled by the volume code.
#include "console/apu_blep.h"
#include "console/apu_channels.h"

namespace gba {

namespace {
// Numerator and denominator by volume code; force_75 overrides with 3/4.
constexpr int32_t kWaveVolume[4][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 4}};
}  // namespace

int32_t wave_sample_level(const WaveChannel& c, uint32_t position) {
  const uint8_t byte = c.wave_ram[((c.bank * 32u + position) >> 1) & 31];
  const int32_t nibble = (position & 1) ? (byte & 0x0F) : (byte >> 4);
  const int32_t value = 2 * nibble - 15;
  if (c.force_75) return value * 3 / 4;
  // value x kWaveVolume, truncated toward zero; one case per code keeps the
  // divisors constant.
  switch (c.volume_code & 3) {
    case 0: return value * kWaveVolume[0][0] / kWaveVolume[0][1];
    case 1: return value * kWaveVolume[1][0] / kWaveVolume[1][1];
    case 2: return value * kWaveVolume[2][0] / kWaveVolume[2][1];
    default: return value * kWaveVolume[3][0] / kWaveVolume[3][1];
  }
}

int32_t wave_level(const WaveChannel& c) {
  if (!c.active || !c.dac_on) return 0;
  return wave_sample_level(c, c.position);
}

void wave_trigger(WaveChannel& c) {
  if (!c.dac_on) {
    c.active = 0;
    return;
  }
  c.active = 1;
  if (c.length == 0) c.length = 256;
  c.position = 0;
  c.phase = 0;
  c.length_timer = 0;
}

void wave_run_sample(WaveChannel& c, const SampleClock& clock, BlepChannel& out) {
  out.enter_at_start(wave_level(c));
  if (c.active && c.dac_on) {
    const uint32_t p0 = c.phase;
    const uint32_t period = (2048u - (c.frequency & 0x7FF)) * 8u;
    const uint32_t samples = c.two_banks ? 64u : 32u;
    c.phase += clock.cycles_per_sample;
    int64_t at = -static_cast<int64_t>(p0);
    while (c.phase >= period) {
      c.phase -= period;
      c.position = static_cast<uint8_t>((c.position + 1u) % samples);
      at += period;
      out.enter_at(wave_level(c), at, clock.cycles_per_sample);
    }
    if (length_step(c.length_enable, c.length_timer, clock.length_period, c.length)) c.active = 0;
  }
  out.enter_at_next(wave_level(c));
}

}  // namespace gba
