// What tests/roms/fifo_tone.s and fifo_tone_32k.s play, and the sound files
// a run writes (16-bit stereo, little-endian, no header).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The program's 64-sample period: 60 + 40 sin(2 pi k / 64), rounded.
extern const int8_t kFifoTonePeriod[64];
// Output frame k of the tone, counted from its first sample: FIFO A at full
// volume on the left (48 x 4 x sample), FIFO B at half volume on the right
// (48 x 2 x sample), B a quarter period ahead.
int16_t fifo_tone_left(size_t k);
int16_t fifo_tone_right(size_t k);

std::vector<int16_t> read_samples(const std::string& path);
// The frames that are not (0, 0), interleaved.
std::vector<int16_t> sounding_frames(const std::vector<int16_t>& samples);

}  // namespace test_support
