// Writes small "GBHD" instrument banks for the tests, from the file layout:
// a 20-byte header, 48-byte instrument records, 40-byte zone records and
// 16-bit frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hd_bank_writer {

struct Zone {
  uint8_t key_low = 0, key_high = 127;
  uint8_t velocity_low = 0, velocity_high = 127;
  float root_key = 60;
  uint32_t sample_rate = 32768;
  std::vector<int16_t> frames;
  uint32_t loop_start = 0, loop_end = 0;
  uint8_t loop_mode = 0;
  float pan = 0;
  float gain = 1;
};

struct Instrument {
  uint16_t bank = 0, program = 0;
  float rms = 0.5f;
  std::string name;
  std::vector<Zone> zones;
};

std::vector<uint8_t> write_bank(const std::vector<Instrument>& instruments);

// Byte offsets of records in a written bank.
inline size_t instrument_offset(size_t i) { return 20 + 48 * i; }
inline size_t zone_offset(size_t instruments, size_t z) { return 20 + 48 * instruments + 40 * z; }
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v);
void put_f32(std::vector<uint8_t>& bytes, size_t offset, float v);

// `n` frames of a sine of `frequency` Hz at `rate` (amplitude in 16-bit units).
std::vector<int16_t> sine_frames(uint32_t n, double frequency, uint32_t rate, double amplitude);
// A rising saw with the given period in frames.
std::vector<int16_t> saw_frames(uint32_t n, uint32_t period, int16_t amplitude);
// n frames of one value.
std::vector<int16_t> constant_frames(uint32_t n, int16_t value);

}  // namespace hd_bank_writer
