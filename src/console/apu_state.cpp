// "AUD0" save-state payload of the sound unit, in the section's full form:
// channel 1 and 2 blocks, mixer controls, the two FIFO blocks and their
// routing, SOUNDBIAS, the sample period, the mixing tick position and the
// output ring with its indices. This unit makes no tone channels, volumes or
// output ring yet, so those fields are written as zero and skipped on load;
// images stay loadable when the channels and the mixer arrive.
#include <algorithm>
#include <vector>

#include "console/apu.h"
#include "tools/state_bytes.h"

namespace gba {
namespace {

constexpr size_t kChannelBlocks = 36 + 28;  // channel 1, channel 2
constexpr size_t kMixerControls = 8;        // master, two volumes, four enables, PSG ratio
constexpr uint32_t kRingValues = 32768;     // 16,384 stereo frames
constexpr size_t kTickSamples = 16;

void put_zeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

void put_fifo(std::vector<uint8_t>& out, const SoundFifo& f) {
  for (const uint32_t w : f.words) put_u32(out, w);
  put_u8(out, f.write_index);
  put_u8(out, f.read_index);
  put_u8(out, f.count);
  put_u8(out, 0);
  put_u32(out, f.current);
  put_u8(out, f.bytes_left);
  put_zeros(out, kTickSamples + 3);  // the tick's sample positions, padding
}

void read_fifo(ByteReader& in, SoundFifo& f) {
  for (uint32_t& w : f.words) w = in.u32();
  // Indices select words of the ring: a damaged image must not point past it.
  f.write_index = in.u8() & 7;
  f.read_index = in.u8() & 7;
  f.count = std::min<uint8_t>(in.u8(), 8);
  in.u8();
  f.current = in.u32();
  f.bytes_left = std::min<uint8_t>(in.u8(), 4);
  for (size_t i = 0; i < kTickSamples + 3; ++i) in.u8();
  f.sample = 0;
}

bool flag(ByteReader& in) { return in.u8() != 0; }

// Consumes n bytes as one block: all of them, or none and the reader fails.
void skip_block(ByteReader& in, uint64_t n) {
  if (in.remaining() < n) {
    in.ok = false;
    return;
  }
  in.cursor += n;
}

}  // namespace

void Apu::save_state(std::vector<uint8_t>& out) const {
  put_zeros(out, kChannelBlocks);
  put_u8(out, master_enable);
  put_zeros(out, kMixerControls - 1);
  put_fifo(out, fifo_a);
  put_fifo(out, fifo_b);
  for (const uint8_t v : {a_left, a_right, a_timer, a_full, b_left, b_right, b_timer, b_full}) put_u8(out, v);
  put_u16(out, soundbias);
  put_u32(out, 512u >> (soundbias >> 14));  // cycles per output sample at this SOUNDBIAS rate
  put_u32(out, tick_cycles);
  put_u32(out, kRingValues);
  put_zeros(out, size_t{kRingValues} * 2);
  put_u64(out, 0);  // ring write index
  put_u64(out, 0);  // ring read index
  put_u64(out, 0);  // frames pushed
  put_zeros(out, kTickSamples * 2);
  put_u32(out, 0);  // samples produced in the current tick
}

void Apu::load_state(ByteReader& in) {
  uint8_t channels[kChannelBlocks];
  in.block(channels, sizeof channels);
  master_enable = flag(in) ? 1 : 0;
  for (size_t i = 1; i < kMixerControls; ++i) in.u8();
  read_fifo(in, fifo_a);
  read_fifo(in, fifo_b);
  for (uint8_t* v : {&a_left, &a_right, &a_timer, &a_full, &b_left, &b_right, &b_timer, &b_full})
    *v = flag(in) ? 1 : 0;
  soundbias = in.u16();
  in.u32();  // the sample period follows from SOUNDBIAS here
  // A tick never holds more than its own cycles.
  tick_cycles = std::min(in.u32(), kApuTickCycles);
  const uint32_t values = in.u32();
  skip_block(in, uint64_t{values} * 2);
  in.u64();
  in.u64();
  in.u64();
  for (size_t i = 0; i < kTickSamples; ++i) in.u16();
  in.u32();
}

}  // namespace gba
