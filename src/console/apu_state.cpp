// "AUD0" save-state payload, the mix log reader and the wave-RAM repair.
//
// The payload holds channels 1 and 2, the master controls, both FIFOs, the
// bias and the clock, the output ring and the current tick (65,810 bytes).
// Channels 3 and 4 and the wave RAM are not part of it: a load silences them
// until the game writes them again, and the wave RAM is refilled from the
// music driver's data when its shadow follows the driver.
#include <cstdio>
#include <cstring>

#include "console/apu.h"
#include "tools/state_bytes.h"

namespace gba {

namespace {

constexpr uint32_t kStereoRingValues = 32768;  // the current form: stereo frames
constexpr uint32_t kMonoRingValues = 16384;    // an earlier form: one value per frame

void put_square(std::vector<uint8_t>& out, const SquareChannel& c, const SweepUnit* sweep) {
  put_u8(out, c.active);
  put_u8(out, c.duty);
  put_u8(out, c.length);
  put_u8(out, c.length_enable);
  put_u8(out, c.env_initial);
  put_u8(out, c.env_up);
  put_u8(out, c.env_period);
  put_u8(out, c.volume);
  put_u16(out, c.frequency);
  put_u16(out, 0);
  put_u32(out, c.phase);
  put_u8(out, c.duty_step);
  put_le(out, 0, 3);
  put_u32(out, c.env_timer);
  put_u32(out, c.length_timer);
  if (sweep) {
    put_u8(out, sweep->sweep_shift);
    put_u8(out, sweep->sweep_down);
    put_u8(out, sweep->sweep_period);
    put_u8(out, 0);
    put_u32(out, sweep->sweep_timer);
  }
}

// Fields that index tables or shift are kept in their ranges, so a corrupt
// section cannot reach outside the unit's arrays.
void get_square(ByteReader& in, SquareChannel& c, SweepUnit* sweep) {
  c.active = in.u8() ? 1 : 0;
  c.duty = in.u8() & 3;
  c.length = in.u8();
  c.length_enable = in.u8() ? 1 : 0;
  c.env_initial = in.u8() & 15;
  c.env_up = in.u8() ? 1 : 0;
  c.env_period = in.u8() & 7;
  c.volume = in.u8() & 15;
  c.frequency = in.u16() & 0x7FF;
  (void)in.u16();
  c.phase = in.u32();
  c.duty_step = in.u8() & 7;
  (void)in.read_le(3);
  c.env_timer = in.u32();
  c.length_timer = in.u32();
  if (sweep) {
    sweep->sweep_shift = in.u8() & 7;
    sweep->sweep_down = in.u8() ? 1 : 0;
    sweep->sweep_period = in.u8() & 7;
    (void)in.u8();
    sweep->sweep_timer = in.u32();
  }
}

void put_fifo(std::vector<uint8_t>& out, const SoundFifo& f) {
  for (uint32_t w : f.words) put_u32(out, w);
  put_u8(out, f.write_index);
  put_u8(out, f.read_index);
  put_u8(out, f.count);
  put_u8(out, 0);
  put_u32(out, f.current);
  put_u8(out, f.bytes_left);
  put_block(out, f.tick_samples, sizeof f.tick_samples);
  put_le(out, 0, 3);
}

void get_fifo(ByteReader& in, SoundFifo& f) {
  for (uint32_t& w : f.words) w = in.u32();
  f.write_index = in.u8() & 7;
  f.read_index = in.u8() & 7;
  const uint8_t count = in.u8();
  f.count = count > 8 ? 8 : count;
  (void)in.u8();
  f.current = in.u32();
  const uint8_t bytes_left = in.u8();
  f.bytes_left = bytes_left > 4 ? 4 : bytes_left;
  in.block(f.tick_samples, sizeof f.tick_samples);
  (void)in.read_le(3);
}

}  // namespace

void Apu::save_state(std::vector<uint8_t>& out) const {
  put_square(out, ch1, &sweep);
  put_square(out, ch2, nullptr);
  put_u8(out, master_enable);
  put_u8(out, left_volume);
  put_u8(out, right_volume);
  for (int i = 0; i < 4; ++i) put_u8(out, enables[i]);
  put_u8(out, psg_ratio);
  put_fifo(out, fifo_a);
  put_fifo(out, fifo_b);
  for (uint8_t flag : {a_left, a_right, a_timer, a_full, b_left, b_right, b_timer, b_full}) put_u8(out, flag);
  put_u16(out, soundbias);
  put_u32(out, 512u >> (soundbias >> 14));  // the divisor the bias gives, as a load takes it
  put_u32(out, tick_cycles);
  put_u32(out, kStereoRingValues);
  // The ring is most of the section: written in one piece.
  const size_t at = out.size();
  out.resize(at + size_t{kStereoRingValues} * 2);
  uint8_t* p = out.data() + at;
  for (const StereoFrame& f : ring_frames) {
    p[0] = static_cast<uint8_t>(f.left);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(f.left) >> 8);
    p[2] = static_cast<uint8_t>(f.right);
    p[3] = static_cast<uint8_t>(static_cast<uint16_t>(f.right) >> 8);
    p += 4;
  }
  put_u64(out, ring_write);
  put_u64(out, ring_read);
  put_u64(out, frames_total);
  for (int16_t v : left) put_u16(out, static_cast<uint16_t>(v));
  put_u32(out, produced);
}

void Apu::load_state(ByteReader& in) {
  get_square(in, ch1, &sweep);
  get_square(in, ch2, nullptr);
  ch3 = WaveChannel{};
  ch4 = NoiseChannel{};
  wave_repair_pending = 1;
  wave_repair_attempts = 0;

  master_enable = in.u8() ? 1 : 0;
  left_volume = in.u8() & 7;
  right_volume = in.u8() & 7;
  for (int i = 0; i < 4; ++i) enables[i] = in.u8() ? 1 : 0;
  psg_ratio = in.u8() & 3;
  get_fifo(in, fifo_a);
  get_fifo(in, fifo_b);
  for (uint8_t* flag : {&a_left, &a_right, &a_timer, &a_full, &b_left, &b_right, &b_timer, &b_full})
    *flag = in.u8() ? 1 : 0;

  soundbias = in.u16();
  (void)in.u32();  // the stored divisor: always the one the bias gives
  cycles_per_sample = 512u >> (soundbias >> 14);
  const uint32_t cycles = in.u32();
  tick_cycles = cycles > kApuTickCycles ? kApuTickCycles : cycles;

  const uint32_t values = in.u32();
  // 2N bytes are taken when they are all there; otherwise the read fails
  // and the ring counts as silent.
  const uint8_t* data = nullptr;
  if (in.remaining() >= static_cast<uint64_t>(values) * 2) {
    data = in.cursor;
    in.cursor += static_cast<size_t>(values) * 2;
  } else {
    in.ok = false;
  }
  ring_frames.assign(kApuRingFrames, StereoFrame{0, 0});
  ring_write = in.u64();
  ring_read = in.u64();
  const auto value_at = [&](size_t i) { return static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
  if (data == nullptr) {
    // nothing to copy
  } else if (values == kStereoRingValues) {
    for (size_t i = 0; i < kApuRingFrames; ++i) ring_frames[i] = {value_at(2 * i), value_at(2 * i + 1)};
  } else if (values == kMonoRingValues) {
    for (size_t i = 0; i < kApuRingFrames; ++i) ring_frames[i] = {value_at(i), value_at(i)};
  }
  if (values == kStereoRingValues || values == kMonoRingValues) {
    ring_write &= kApuRingFrames - 1;
    ring_read &= kApuRingFrames - 1;
  } else {
    ring_write = ring_read = 0;
  }

  frames_total = in.u64();
  for (int i = 0; i < 16; ++i) left[i] = right[i] = static_cast<int16_t>(in.u16());
  produced = in.u32();

  for (BlepChannel& b : blep) b.clear();
  // The music driver's shadow restarts from the driver's memory.
  shadow.reset();
}

uint64_t Apu::read_mix_log(uint64_t from, uint64_t max, ApuMixRecord* destination, uint64_t* first) const {
  if (max == 0 || mix_log.empty()) {
    if (first) *first = from;
    return 0;
  }
  const uint64_t oldest = frames_total > kApuMixLogRecords ? frames_total - kApuMixLogRecords : 0;
  const uint64_t start = from > oldest ? from : oldest;
  if (first) *first = start;
  if (start >= frames_total) return 0;
  const uint64_t available = frames_total - start;
  const uint64_t n = max < available ? max : available;
  for (uint64_t i = 0; i < n; ++i) destination[i] = mix_log[(start + i) & (kApuMixLogRecords - 1)];
  return n;
}

void Apu::restore_wave_ram() {
  if (!shadow_armed) {
    wave_repair_pending = 0;
    return;
  }
  if (++wave_repair_attempts > 600) {
    wave_repair_pending = 0;
    return;
  }
  // The driver's sound info, its tone-channel array, and the third tone
  // channel's current wave table.
  uint32_t info = 0, channels = 0, table = 0;
  if (!memory.read_word(0x03007FF0u, info) || !memory.read_word(info + 28, channels) ||
      !memory.read_word(channels + 168, table) || table == 0)
    return;
  const uint8_t* bytes = memory.span(table, 16);
  if (bytes == nullptr) return;
  std::memcpy(ch3.wave_ram, bytes, 16);
  std::memcpy(ch3.wave_ram + 16, bytes, 16);
  wave_repair_pending = 0;
  std::fprintf(stderr, "[audio] wave RAM restored from the MP2K driver's last table (0x%08X) after a state load\n",
               table);
}

}  // namespace gba
