// "AUD0" save-state payload, the mix log reader and the wave-RAM repair.
//
// The payload holds channels 1 and 2, the master controls, both FIFOs, the
// bias and the clock, the output ring and the current tick (65,810 bytes).
// Channels 3 and 4 and the wave RAM are not part of it: a load silences them
// until the game writes them again, and the wave RAM is refilled from the
// music driver's data when its shadow follows the driver.
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "console/apu.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace gba {

namespace {

constexpr uint32_t kStereoRingValues = 32768;  // the current form: stereo frames
constexpr uint32_t kMonoRingValues = 16384;    // an earlier form: one value per frame

struct SquareNames {
  const char* duty;
  const char* env_initial;
  const char* env_period;
  const char* volume;
  const char* frequency;
  const char* duty_step;
};
constexpr SquareNames kSquare1 = {"channel 1 duty",           "channel 1 envelope start", "channel 1 envelope period",
                                  "channel 1 volume",         "channel 1 frequency",      "channel 1 duty step"};
constexpr SquareNames kSquare2 = {"channel 2 duty",           "channel 2 envelope start", "channel 2 envelope period",
                                  "channel 2 volume",         "channel 2 frequency",      "channel 2 duty step"};

// Fields that index tables or shift have the width of their register bits:
// the check refuses a value past them, and a load keeps only those bits, so
// a corrupt section cannot reach outside the unit's arrays.
template <class Channel, class Visitor>
void visit_square(Channel& c, Visitor& v, const SquareNames& names) {
  v.flag(c.active);
  v.masked(c.duty, 3, names.duty);
  v.field(c.length);
  v.flag(c.length_enable);
  v.masked(c.env_initial, 15, names.env_initial);
  v.flag(c.env_up);
  v.masked(c.env_period, 7, names.env_period);
  v.masked(c.volume, 15, names.volume);
  v.masked(c.frequency, 0x7FF, names.frequency);
  v.pad(2);
  v.field(c.phase);
  v.masked(c.duty_step, 7, names.duty_step);
  v.pad(3);
  v.field(c.env_timer);
  v.field(c.length_timer);
}

template <class Sweep, class Visitor>
void visit_sweep(Sweep& s, Visitor& v) {
  v.masked(s.sweep_shift, 7, "sweep shift");
  v.flag(s.sweep_down);
  v.masked(s.sweep_period, 7, "sweep period");
  v.pad(1);
  v.field(s.sweep_timer);
}

struct FifoNames {
  const char* write_index;
  const char* read_index;
  const char* count;
  const char* bytes_left;
};
constexpr FifoNames kFifoA = {"FIFO A write index", "FIFO A read index", "FIFO A count", "FIFO A bytes left"};
constexpr FifoNames kFifoB = {"FIFO B write index", "FIFO B read index", "FIFO B count", "FIFO B bytes left"};

template <class Fifo, class Visitor>
void visit_fifo(Fifo& f, Visitor& v, const FifoNames& names) {
  constexpr uint64_t kWords = std::size(SoundFifo{}.words);
  for (auto& w : f.words) v.field(w);
  v.field(f.write_index, kWords, names.write_index);
  v.field(f.read_index, kWords, names.read_index);
  v.field(f.count, kWords + 1, names.count);  // a full FIFO holds every word
  v.pad(1);
  v.field(f.current);
  v.field(f.bytes_left, 5, names.bytes_left);
  v.block(f.tick_samples, sizeof f.tick_samples);
  v.pad(3);
}

// Everything before the output ring, in payload order.
template <class Self, class Visitor>
void visit_head(Self& apu, Visitor& v) {
  visit_square(apu.ch1, v, kSquare1);
  visit_sweep(apu.sweep, v);
  visit_square(apu.ch2, v, kSquare2);
  v.flag(apu.master_enable);
  v.masked(apu.left_volume, 7, "left volume");
  v.masked(apu.right_volume, 7, "right volume");
  for (int i = 0; i < 4; ++i) v.flag(apu.enables[i]);
  v.masked(apu.psg_ratio, 3, "tone channel ratio");
  visit_fifo(apu.fifo_a, v, kFifoA);
  visit_fifo(apu.fifo_b, v, kFifoB);
  for (auto* flag : {&apu.a_left, &apu.a_right, &apu.a_timer, &apu.a_full, &apu.b_left, &apu.b_right,
                     &apu.b_timer, &apu.b_full})
    v.flag(*flag);
  v.field(apu.soundbias);
  // The divisor the bias gives, as a load takes it: a load reads it and
  // keeps the one its own bias gives.
  uint32_t divisor = 512u >> (apu.soundbias >> 14);
  v.field(divisor);
  v.field(apu.tick_cycles, kApuTickCycles + 1, "tick cycles");
}

// The output ring as stored: its count of 16-bit values and those values.
// The current form is stereo frames, the earlier one a value per frame; a
// load takes either and counts any other as silent.
struct StoredRing {
  uint32_t values = 0;
  const uint8_t* data = nullptr;
};

// The ring and everything after it, in payload order. The last sixteen
// samples are stored once: a load gives both sides the same. No stored form
// is longer than the stereo one; the positions index the ring and the tick.
template <class Self, class Visitor>
void visit_ring(Self& apu, StoredRing& ring, Visitor& v) {
  constexpr uint64_t kTickPositions = std::extent_v<decltype(Apu::left)>;
  v.field(ring.values, uint64_t{kStereoRingValues} + 1, "ring value count");
  v.view(ring.data, size_t{ring.values} * 2);
  v.field(apu.ring_write, kApuRingFrames, "ring write position");
  v.field(apu.ring_read, kApuRingFrames, "ring read position");
  v.field(apu.frames_total);
  for (auto& x : apu.left) v.field(x);
  v.field(apu.produced, kTickPositions + 1, "samples produced in the tick");  // all of them once the tick is mixed
}

// A stereo frame's bytes are the two little-endian values in order, so the
// ring saves as it lies in memory.
static_assert(kStereoRingValues == 2 * kApuRingFrames);
static_assert(std::endian::native == std::endian::little && sizeof(StereoFrame) == 4 &&
              offsetof(StereoFrame, right) == 2);

}  // namespace

void Apu::save_state(std::vector<uint8_t>& out) const {
  StateSaver v{out};
  visit_head(*this, v);
  StoredRing ring{kStereoRingValues, reinterpret_cast<const uint8_t*>(ring_frames.data())};
  visit_ring(*this, ring, v);
}

void Apu::load_state(ByteReader& in) {
  StateLoader v{in};
  visit_head(*this, v);
  ch3 = WaveChannel{};
  ch4 = NoiseChannel{};
  wave_repair_pending = 1;
  wave_repair_attempts = 0;
  cycles_per_sample = 512u >> (soundbias >> 14);
  // The container's check refuses these out of range; a load without it
  // still keeps them inside the unit's arrays.
  if (tick_cycles > kApuTickCycles) tick_cycles = kApuTickCycles;
  for (SoundFifo* f : {&fifo_a, &fifo_b}) {
    f->write_index &= 7;
    f->read_index &= 7;
    if (f->count > 8) f->count = 8;
    if (f->bytes_left > 4) f->bytes_left = 4;
  }

  StoredRing ring;
  visit_ring(*this, ring, v);
  for (int i = 0; i < 16; ++i) right[i] = left[i];
  ring_frames.assign(kApuRingFrames, StereoFrame{0, 0});
  const uint8_t* data = ring.data;
  const auto value_at = [&](size_t i) { return static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
  if (data == nullptr) {
    // nothing to copy
  } else if (ring.values == kStereoRingValues) {
    for (size_t i = 0; i < kApuRingFrames; ++i) ring_frames[i] = {value_at(2 * i), value_at(2 * i + 1)};
  } else if (ring.values == kMonoRingValues) {
    for (size_t i = 0; i < kApuRingFrames; ++i) ring_frames[i] = {value_at(i), value_at(i)};
  }
  if (ring.values == kStereoRingValues || ring.values == kMonoRingValues) {
    ring_write &= kApuRingFrames - 1;
    ring_read &= kApuRingFrames - 1;
  } else {
    ring_write = ring_read = 0;
  }

  for (BlepChannel& b : blep) b.clear();
  // The music driver's shadow restarts from the driver's memory.
  shadow.reset();
}

bool Apu::check_state(const uint8_t* data, size_t size, std::string* error) const {
  // The ring that follows has two stored forms; its load takes either.
  StateChecker v(data, size, "AUD0");
  visit_head(*this, v);
  StoredRing ring;
  visit_ring(*this, ring, v);
  return v.finish(error);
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
