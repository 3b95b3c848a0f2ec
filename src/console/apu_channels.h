// The four tone channels: two square channels (the first with a frequency
// sweep), the wave channel and the noise channel. Each runs once per output
// sample and hands every change of its output level, with its position in
// the sample, to its band-limited accumulator. Levels are integers: -15..15
// for the square and noise channels, the wave channel's -15..15 scaled by
// its volume.
#pragma once
#include <cstdint>

namespace gba {

struct BlepChannel;

struct SquareChannel {
  uint8_t active = 0;
  uint8_t duty = 2;  // 0-3
  uint8_t length = 64;
  uint8_t length_enable = 0;
  uint8_t env_initial = 0;
  uint8_t env_up = 0;
  uint8_t env_period = 0;  // 0-7
  uint8_t volume = 0;      // 0-15, the envelope's current value
  uint16_t frequency = 0;  // 11 bits
  uint32_t phase = 0;      // CPU cycles toward the next duty step
  uint8_t duty_step = 0;   // 0-7
  uint32_t env_timer = 0;     // output samples toward the next envelope step
  uint32_t length_timer = 0;  // output samples toward the next length step
};

struct SweepUnit {
  uint8_t sweep_shift = 0;  // 0-7
  uint8_t sweep_down = 0;
  uint8_t sweep_period = 0;  // 0-7
  uint32_t sweep_timer = 0;
};

struct WaveChannel {
  uint8_t active = 0;
  uint8_t dac_on = 0;
  uint8_t two_banks = 0;  // 64-sample mode
  uint8_t bank = 0;       // the bank played first
  uint16_t length = 256;
  uint8_t length_enable = 0;
  uint8_t volume_code = 0;  // 0-3
  uint8_t force_75 = 0;
  uint16_t frequency = 0;
  uint32_t phase = 0;
  uint8_t position = 0;  // sample index 0-31, or 0-63 with two banks
  uint32_t length_timer = 0;
  // Bank 0 in the first 16 bytes, bank 1 in the last; high nibble first.
  uint8_t wave_ram[32] = {};
};

struct NoiseChannel {
  uint8_t active = 0;
  uint8_t length = 64;
  uint8_t length_enable = 0;
  uint8_t env_initial = 0;
  uint8_t env_up = 0;
  uint8_t env_period = 0;
  uint8_t volume = 0;
  uint8_t ratio = 0;   // 0-7
  uint8_t width7 = 0;  // 7-bit mode
  uint8_t shift = 0;   // 0-15
  uint16_t lfsr = 0x7FFF;
  uint32_t phase = 0;
  uint32_t env_timer = 0;
  uint32_t length_timer = 0;
};

// Built-in tables.
extern const uint8_t kDutyTable[4][8];
extern const uint8_t kNoiseDivisor[8];

// The per-sample rates: output rate fs = 16,777,216 / cycles_per_sample.
struct SampleClock {
  uint32_t cycles_per_sample;
  uint32_t envelope_unit;  // fs >> 6 samples per envelope period
  uint32_t length_period;  // fs >> 8 samples per length step
  uint32_t sweep_unit;     // fs >> 7 samples per sweep period
};
SampleClock sample_clock(uint32_t cycles_per_sample);

// Square channels (apu_square.cpp). `sweep` is null for channel 2.
int32_t square_level(const SquareChannel& c);
void square_trigger(SquareChannel& c, SweepUnit* sweep);
void square_run_sample(SquareChannel& c, SweepUnit* sweep, const SampleClock& clock, BlepChannel& out);

// Wave channel (apu_wave.cpp).
int32_t wave_sample_level(const WaveChannel& c, uint32_t position);
int32_t wave_level(const WaveChannel& c);
void wave_trigger(WaveChannel& c);
void wave_run_sample(WaveChannel& c, const SampleClock& clock, BlepChannel& out);

// Noise channel (apu_noise.cpp).
int32_t noise_level(const NoiseChannel& c);
void noise_trigger(NoiseChannel& c);
void noise_run_sample(NoiseChannel& c, const SampleClock& clock, BlepChannel& out);

// The envelope and length steps the channels share, at the end of a sample.
inline void envelope_step(uint8_t env_period, uint8_t env_up, uint8_t& volume, uint32_t& env_timer, uint32_t unit) {
  if (env_period == 0) return;
  if (env_timer + 1 < unit * env_period) {
    ++env_timer;
    return;
  }
  env_timer = 0;
  if (env_up) {
    if (volume <= 14) ++volume;
  } else if (volume > 0) {
    --volume;
  }
}

// True when the length ran out in this step.
template <typename Length>
inline bool length_step(uint8_t length_enable, uint32_t& length_timer, uint32_t period, Length& length) {
  if (!length_enable) return false;
  if (length_timer + 1 < period) {
    ++length_timer;
    return false;
  }
  length_timer = 0;
  if (length == 0) return false;
  --length;
  return length == 0;
}

}  // namespace gba
