/*
 * Lays out a whole instrument bank in memory and makes simple waveforms to fill it. write_bank
 * first counts zones and frames to fix the size, then fills header, instrument records, zone
 * records and frames in one pass. Records refer to each other by running index, not byte offset,
 * and all numbers are little-endian.
 */
#include "support/hd_bank_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hd_bank_writer {

// Overwrites four existing bytes and never grows the vector, so offset + 4 must lie within it.
// Tests can also use it to change a finished bank.
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_f32(std::vector<uint8_t>& bytes, size_t offset, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put_u32(bytes, offset, bits);
}

std::vector<uint8_t> write_bank(const std::vector<Instrument>& instruments) {
  size_t zones = 0, frames = 0;
  for (const Instrument& in : instruments)
    for (const Zone& z : in.zones) ++zones, frames += z.frames.size();
  // One instrument with one zone of 100 frames takes 20 + 48 + 40 + 200 = 308 bytes. Filling with
  // zeros also sets the bytes no field covers.
  std::vector<uint8_t> out(20 + 48 * instruments.size() + 40 * zones + 2 * frames, 0);
  std::memcpy(out.data(), "GBHD", 4);
  put_u32(out, 4, 1);
  put_u32(out, 8, static_cast<uint32_t>(instruments.size()));
  put_u32(out, 12, static_cast<uint32_t>(zones));
  put_u32(out, 16, static_cast<uint32_t>(frames));
  // Both indices run through the whole bank and are not reset per instrument, so they must advance
  // in the order the records are written.
  size_t zone = 0, frame = 0;
  // The offset one past the last zone is where the frames begin: 108 in the example above.
  const size_t frames_at = zone_offset(instruments.size(), zones);
  for (size_t i = 0; i < instruments.size(); ++i) {
    const Instrument& in = instruments[i];
    const size_t p = instrument_offset(i);
    out[p] = static_cast<uint8_t>(in.bank), out[p + 1] = static_cast<uint8_t>(in.bank >> 8);
    out[p + 2] = static_cast<uint8_t>(in.program), out[p + 3] = static_cast<uint8_t>(in.program >> 8);
    put_u32(out, p + 4, static_cast<uint32_t>(zone));
    put_u32(out, p + 8, static_cast<uint32_t>(in.zones.size()));
    put_f32(out, p + 12, in.rms);
    // Longer names are cut to 32 bytes and shorter ones are padded with zeros; a name of exactly
    // 32 has no terminator.
    std::memcpy(out.data() + p + 16, in.name.data(), std::min<size_t>(32, in.name.size()));
    for (const Zone& z : in.zones) {
      const size_t q = zone_offset(instruments.size(), zone);
      out[q] = z.key_low, out[q + 1] = z.key_high, out[q + 2] = z.velocity_low, out[q + 3] = z.velocity_high;
      put_f32(out, q + 4, z.root_key);
      put_u32(out, q + 8, z.sample_rate);
      // Stored before the loop below advances frame, so it is the index of this zone's first
      // frame.
      put_u32(out, q + 12, static_cast<uint32_t>(frame));
      put_u32(out, q + 16, static_cast<uint32_t>(z.frames.size()));
      put_u32(out, q + 20, z.loop_start);
      put_u32(out, q + 24, z.loop_end);
      out[q + 28] = z.loop_mode;
      put_f32(out, q + 32, z.pan);
      put_f32(out, q + 36, z.gain);
      for (int16_t f : z.frames) {
        const size_t at = frames_at + 2 * frame++;
        out[at] = static_cast<uint8_t>(f), out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(f) >> 8);
      }
      ++zone;
    }
  }
  return out;
}

std::vector<int16_t> sine_frames(uint32_t n, double frequency, uint32_t rate, double amplitude) {
  std::vector<int16_t> f(n);
  for (uint32_t i = 0; i < n; ++i)
    f[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979323846 * frequency * i / rate)));
  return f;
}

// Rises from -amplitude to just under +amplitude: period 4 and amplitude 1000 give -1000, -500, 0,
// 500 and start again. The period must not be zero.
std::vector<int16_t> saw_frames(uint32_t n, uint32_t period, int16_t amplitude) {
  std::vector<int16_t> f(n);
  for (uint32_t i = 0; i < n; ++i)
    f[i] = static_cast<int16_t>(-amplitude + 2.0 * amplitude * (i % period) / period);
  return f;
}

std::vector<int16_t> constant_frames(uint32_t n, int16_t value) { return std::vector<int16_t>(n, value); }

}  // namespace hd_bank_writer
