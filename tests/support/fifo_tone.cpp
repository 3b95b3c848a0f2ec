/*
 * Computes the expected tone frame by frame from a one-period table, and turns a recorded sound
 * file into 16-bit values to compare with it. Recordings go through read_samples first and then
 * sounding_frames, which drops silent frames. No table entry is zero, so a tone frame is never
 * mistaken for silence.
 */
#include "support/fifo_tone.h"

#include <fstream>
#include <iterator>

namespace test_support {

const int8_t kFifoTonePeriod[64] = {60,  64,  68, 72, 75, 79, 82, 85, 88, 91, 93, 95, 97, 98, 99, 100,
                                    100, 100, 99, 98, 97, 95, 93, 91, 88, 85, 82, 79, 75, 72, 68, 64,
                                    60,  56,  52, 48, 45, 41, 38, 35, 32, 29, 27, 25, 23, 22, 21, 20,
                                    20,  20,  21, 22, 23, 25, 27, 29, 32, 35, 38, 41, 45, 48, 52, 56};

int16_t fifo_tone_left(size_t k) { return static_cast<int16_t>(48 * 4 * kFifoTonePeriod[k % 64]); }
// The index wraps after the shift: k = 48 reads entry 0 and gives 96 * 60 = 5760.
int16_t fifo_tone_right(size_t k) { return static_cast<int16_t>(48 * 2 * kFifoTonePeriod[(k + 16) % 64]); }

std::vector<int16_t> read_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // An odd last byte is dropped, and an unreadable file gives an empty result.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

std::vector<int16_t> sounding_frames(const std::vector<int16_t>& samples) {
  std::vector<int16_t> out;
  // Left and right are tested together, so a frame with one silent channel is kept whole.
  for (size_t i = 0; i + 1 < samples.size(); i += 2)
    if (samples[i] != 0 || samples[i + 1] != 0) {
      out.push_back(samples[i]);
      out.push_back(samples[i + 1]);
    }
  return out;
}

}  // namespace test_support
