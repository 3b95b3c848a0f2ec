/*
 * Plays a small music driver out of byte arrays laid out as guest memory and feeds its output to
 * the emulated sound unit. FakeDriver holds voices and settings as plain fields; begin_tick()
 * mixes them and writes both the sound and the matching records into guest memory. FakeRun owns a
 * driver and a sound unit and keeps their clocks together: frame() steps the counter, mixes, runs
 * the hook and then advances time, during which timer overflows pull bytes from the buffer through
 * the FIFOs. Waves must be added and voices started before the frame meant to play them.
 */
#include "support/fake_mp2k.h"

#include <algorithm>
#include <cstring>

#include "console/io_registers.h"

namespace fake_mp2k {

namespace {

// Stored low byte first, so memory reads 'S', 'm', 's', 'h'. The running value is this plus one.
constexpr uint32_t kIdle = 0x68736D53;     // "Smsh"
constexpr uint32_t kRunning = 0x68736D54;  // "Tmsh"
// Follows the twelve 64-byte voice records that start at 0x50: 0x50 + 12 * 64 = 0x350.
constexpr uint32_t kRightBuffer = 0x350;
// Distance from the right half to the left. A half must hold period * samples_per_tick bytes, so
// that product may not exceed 0x630; the defaults need 4 * 224 = 896.
constexpr uint32_t kHalf = 0x630;

struct WaveHeader {
  bool looped;
  uint32_t loop_start;
  uint32_t length;
  const int8_t* samples;
};

}  // namespace

// Leaves memory as an idle driver with no players, so that it can be inspected before the first
// tick.
FakeDriver::FakeDriver() : rom(0x10000), ewram(0x40000), iwram(0x8000) {
  put32(0x03007FF0, kSoundInfo);
  put32(kSoundInfo, kIdle);
  put32(kSoundInfo + 0x1C, kTones);
  set_players(0, 0);
}

// Hands out raw pointers into the vectors, so these must not be resized while a view is in use.
gba::GuestMemoryView FakeDriver::view() const {
  return gba::GuestMemoryView{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
}

// The top byte picks the region and the mask wraps the rest, so the masks must match the sizes
// given in the constructor. Any other region lands in the cartridge image.
uint8_t* FakeDriver::at(uint32_t address) {
  switch (address >> 24) {
    case 0x02: return &ewram[address & 0x3FFFF];
    case 0x03: return &iwram[address & 0x7FFF];
    default: return &rom[address & 0xFFFF];
  }
}

void FakeDriver::put8(uint32_t address, uint8_t v) { *at(address) = v; }

// Writes low byte first, as the console's processor stores words: 0x08000100 becomes 00 01 00 08.
void FakeDriver::put32(uint32_t address, uint32_t v) {
  for (int i = 0; i < 4; ++i) put8(address + i, static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t FakeDriver::buffer_byte(int half, uint32_t offset) const {
  return iwram[(kSoundInfo & 0x7FFF) + kRightBuffer + kHalf * half + offset];
}

// Lays out a 16-byte header, the samples and one extra byte, then rounds up to a word for the next
// wave. Ten samples at 0x08000100 end at 0x0800011B, so the next wave starts at 0x0800011C.
uint32_t FakeDriver::add_wave(const std::vector<int8_t>& samples, bool looped, uint32_t loop_start) {
  const uint32_t address = next_wave_;
  // Puts 0x40 in byte 3 of the header, which begin_tick() tests to recognise a loop.
  put32(address, looped ? 0x40000000u : 0u);  // status in the upper halfword
  put32(address + 4, 0x10000);                 // pitch of the recording
  put32(address + 8, loop_start);
  put32(address + 12, static_cast<uint32_t>(samples.size()));
  for (size_t i = 0; i < samples.size(); ++i) put8(address + 16 + static_cast<uint32_t>(i), static_cast<uint8_t>(samples[i]));
  // Interpolation at the last sample reads one byte further. Repeating the loop start there makes
  // the seam smooth, and 0 lets a one-shot fade out.
  const int8_t tail = looped && loop_start < samples.size() ? samples[loop_start] : 0;
  put8(address + 16 + static_cast<uint32_t>(samples.size()), static_cast<uint8_t>(tail));
  next_wave_ = (address + 17 + static_cast<uint32_t>(samples.size()) + 3) & ~3u;
  return address;
}

void FakeDriver::set_track_running(uint32_t i, bool running) { put8(track(i), running ? 0x80 : 0x00); }

// Music tracks follow directly after the effect tracks. With 2 effect tracks the music player's
// first track is track(2), at 0x020030A0.
void FakeDriver::set_players(uint32_t effect_tracks, uint32_t music_tracks) {
  const uint32_t effects = kPlayers, music = kPlayers + 0x40;
  std::memset(at(kPlayers), 0, 0x80);
  // A zero chain head means no players, and effect_tracks is then ignored.
  if (music_tracks == 0) {
    put32(kSoundInfo + 0x24, 0);
    return;
  }
  put32(kSoundInfo + 0x24, effect_tracks ? effects : music);
  if (effect_tracks) {
    put32(effects + 0x00, 0x08008000);  // song header
    put8(effects + 0x08, static_cast<uint8_t>(effect_tracks));
    put32(effects + 0x2C, track(0));
    put32(effects + 0x34, kIdle);
    put32(effects + 0x3C, music);
  }
  put32(music + 0x00, 0x08009000);
  put8(music + 0x08, static_cast<uint8_t>(music_tracks));
  put32(music + 0x2C, track(effect_tracks));
  put32(music + 0x34, kIdle);
  put32(music + 0x3C, 0);
}

// The mixer multiplies frequency by divisor again, so step should be a multiple of divisor: 10
// with divisor 3 would play as 9. Set divisor, which may not be 0, before starting notes. A step
// of 0x800000 advances one sample per output sample.
void FakeDriver::start(int v, uint32_t wave, uint32_t step, uint8_t right, uint8_t left, uint32_t track_address,
                       uint8_t envelope, bool fixed) {
  FakeVoice& voice = voices[v];
  voice.on = true;
  voice.status = 0x83;
  voice.type = fixed ? 0x08 : 0x00;
  voice.right = right;
  voice.left = left;
  voice.envelope = envelope;
  voice.frequency = fixed ? 0 : step / divisor;
  voice.wave = wave;
  voice.track = track_address;
  voice.position = 0;
  voice.fraction = 0;
}

void FakeDriver::stop(int v) {
  voices[v].on = false;
  voices[v].status = 0;
}

// Counts down and wraps from 1 to period, so a period of 4 gives 4, 3, 2, 1, 4.
void FakeDriver::vsync() {
  counter = static_cast<uint8_t>(counter - 1);
  if (counter == 0) counter = period;
}

// Marks the driver as running, publishes the settings, mixes the active voices, then writes
// records and buffer. The ident stays at running until end_tick(), so the hook and the first
// cycles of the frame see a tick in progress.
void FakeDriver::begin_tick() {
  const uint32_t info = kSoundInfo;
  put32(info, kRunning);
  put8(info + 0x04, counter);
  put8(info + 0x05, reverb);
  put8(info + 0x07, master);
  put8(info + 0x0B, period);
  put32(info + 0x10, samples_per_tick);
  put32(info + 0x14, pcm_frequency);
  put32(info + 0x18, divisor);
  put32(info + 0x1C, kTones);
  const uint32_t music = kPlayers + 0x40;
  put32(music + 0x0C, ++song_clock_);

  const uint32_t n = samples_per_tick;
  std::vector<int32_t> right(n, 0), left(n, 0);
  for (int v = 0; v < 12; ++v) {
    FakeVoice& voice = voices[v];
    if (!voice.on) continue;
    const uint8_t* h = at(voice.wave);
    const WaveHeader wave{h[3] >= 0x40, static_cast<uint32_t>(h[8] | h[9] << 8 | h[10] << 16 | h[11] << 24),
                          static_cast<uint32_t>(h[12] | h[13] << 8 | h[14] << 16 | h[15] << 24),
                          reinterpret_cast<const int8_t*>(h + 16)};
    // Effective volumes: each side, or both sides folded into the right.
    const uint8_t driver_right =
        stereo ? static_cast<uint8_t>((voice.right * voice.envelope) >> 8)
               : static_cast<uint8_t>(((voice.right + voice.left) * voice.envelope) >> 9);
    // Mono folds both sides into the right, and its shift of 9 rather than 8 averages them: 200
    // and 100 at envelope 255 give 149.
    const uint8_t driver_left = stereo ? static_cast<uint8_t>((voice.left * voice.envelope) >> 8) : 0;
    const bool fixed = voice.type & 0x08;
    // Positions have 23 fractional bits. The product is taken in 64 bits so that a large frequency
    // and divisor do not overflow.
    const uint64_t step = fixed ? 0x800000u : static_cast<uint64_t>(voice.frequency) * divisor;
    uint64_t pos = voice.position, f = voice.fraction;
    for (uint32_t i = 0; i < n; ++i) {
      if (pos >= wave.length) {
        if (!wave.looped || wave.loop_start >= wave.length) break;
        // Keeps the overshoot so that the pitch holds across the loop: with length 100 and loop
        // start 40, position 101 becomes 41. One subtraction suffices as long as a step is no
        // longer than the loop.
        pos -= wave.length - wave.loop_start;
      }
      int32_t s = wave.samples[pos];
      // Linear interpolation: between 10 and 20 with a fraction of 0x400000, half a sample, the
      // result is 15.
      if (!fixed) s += static_cast<int32_t>(((wave.samples[pos + 1] - s) * static_cast<int64_t>(f)) >> 23);
      right[i] += (driver_right * s) >> 8;
      left[i] += (driver_left * s) >> 8;
      f += step;
      pos += f >> 23;
      f &= 0x7FFFFF;
    }
    // The last step may have passed the end after the check inside the loop. Settling it here
    // keeps position within the wave, so that the count below cannot wrap below zero.
    if (pos >= wave.length && (!wave.looped || wave.loop_start >= wave.length)) {
      voice.on = false;  // ran out
      voice.status = 0;
      pos = wave.length;
    } else if (pos >= wave.length) {
      pos -= wave.length - wave.loop_start;
    }
    voice.position = static_cast<uint32_t>(pos);
    voice.fraction = static_cast<uint32_t>(f);
    voice.count = wave.length - voice.position;
    // Effective volumes are written only for voices mixed in this tick; a silent voice's record
    // keeps its last ones.
    uint8_t* record = at(info + 0x50 + 64 * v);
    record[0x0A] = driver_right;
    record[0x0B] = driver_left;
  }
  // Covers silent voices too, so that a stopped or finished voice shows status 0 in memory.
  for (int v = 0; v < 12; ++v) {
    const FakeVoice& voice = voices[v];
    const uint32_t r = info + 0x50 + 64 * v;
    put8(r + 0x00, voice.on ? voice.status : 0);
    put8(r + 0x01, voice.type);
    put8(r + 0x02, voice.right);
    put8(r + 0x03, voice.left);
    put8(r + 0x08, voice.key);
    put8(r + 0x09, voice.envelope);
    put32(r + 0x18, voice.count);
    put32(r + 0x1C, voice.fraction);
    put32(r + 0x20, voice.frequency);
    put32(r + 0x24, voice.wave);
    put32(r + 0x2C, voice.track);
  }
  for (int t = 0; t < 4; ++t) {
    put8(kTones + 64 * t + 0x00, tones[t].status);
    put8(kTones + 64 * t + 0x08, tones[t].key);
    put32(kTones + 64 * t + 0x2C, tones[t].track);
  }

  // Picks the counter value one higher, wrapping to 1, which names the segment before the right
  // one. At counter 4 of period 4 the mix goes to segment 0 instead of 1.
  const uint8_t c = other_segment ? static_cast<uint8_t>(counter % period + 1) : counter;
  // With period 4, counters 4, 3, 2, 1 select segments 1, 2, 3, 0. The first frame thus fills
  // segment 1 while playback starts in segment 0, so a mix is heard a frame later.
  const uint32_t segment = info + kRightBuffer + n * ((period - c + 1u) % period);
  for (uint32_t i = 0; i < n; ++i) {
    // The sum is cut to its low 8 bits without clamping, so a mix of 150 wraps to -106.
    put8(segment + i, static_cast<uint8_t>(right[i]));
    put8(segment + kHalf + i, static_cast<uint8_t>(stereo ? left[i] : right[i]));
  }
}

void FakeDriver::end_tick() { put32(kSoundInfo, kIdle); }

FakeRun::FakeRun(uint16_t bias, bool probe) : apu(std::make_unique<gba::Apu>()) {
  const Mp2kCandidate found{0x1234, 0x03000081};
  apu->configure(probe ? &found : nullptr, probe ? 1 : 0, driver.rom.data(), driver.rom.size(), driver.ewram.data(),
                 driver.ewram.size(), driver.iwram.data(), driver.iwram.size(), true);
  apu->write8(gba::kSoundcntX, 0x80);
  apu->write16(gba::kSoundbias, bias);
  route();
  apu->step(0);  // the power-on tick: ticks fall on multiples of 1024 from here
  // With 224 samples this is 1254 cycles exactly, so one frame consumes one segment. It is
  // computed once; later changes to samples_per_tick do not alter it.
  timer_period = kFrameCycles / driver.samples_per_tick;
  next_overflow = timer_period;
  // The FIFOs start with a DMA burst, so that every overflow takes one byte
  // of the stream.
  refill(0);
  refill(1);
}

void FakeRun::route() {
  apu->write8(gba::kSoundcntH, 0x0C);  // both FIFOs at full volume
  // 0x21 sends A right and B left; 0x03 sends A to both sides. The timer bits are clear, so both
  // FIFOs run on timer 0. Call again after changing driver.stereo.
  apu->write8(gba::kSoundcntH + 1, driver.stereo ? 0x21 : 0x03);
}

// Pushes 16 bytes as four words, low byte first, so that bytes leave the FIFO in buffer order. The
// stream counter keeps rising and only the modulo wraps it into the ring.
void FakeRun::refill(uint32_t fifo) {
  const uint32_t size = driver.period * driver.samples_per_tick;
  for (int w = 0; w < 4; ++w) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word |= static_cast<uint32_t>(driver.buffer_byte(static_cast<int>(fifo), stream[fifo] % size)) << (8 * b);
      ++stream[fifo];
    }
    apu->write32(fifo ? gba::kFifoB : gba::kFifoA, word);
  }
}

void FakeRun::advance(uint64_t cycles) {
  const uint64_t end = now + cycles;
  while (now < end) {
    // Stopping at the nearest of the three limits makes now land exactly on each overflow, which
    // the equality test below relies on.
    const uint64_t chunk = std::min<uint64_t>({apu->cycles_to_event(), next_overflow - now, end - now});
    apu->step(static_cast<uint32_t>(chunk));
    now += chunk;
    if (now == next_overflow) {
      // Adds the samples already due within the current 1024-cycle tick. The third overflow, at
      // cycle 3762, is 690 cycles into its tick, so at 512 cycles per sample it adds 1.
      takeout_index.push_back(apu->frames_total + (now % 1024) / apu->cycles_per_sample);
      apu->on_timer_overflow(0);
      // Checked after the overflow has taken its byte, since that is what can make a FIFO ask for
      // more.
      for (uint32_t f = 0; f < 2; ++f)
        if (apu->fifo_wants_dma(f)) refill(f);
      next_overflow += timer_period;
    }
  }
}

// Mixing itself takes no emulated time. The sound unit then runs 4096 cycles with the ident at
// running and the rest of the frame with it idle, so it meets both states; the two parts add up to
// kFrameCycles.
void FakeRun::frame() {
  driver.vsync();
  driver.begin_tick();
  if (after_mix) after_mix(driver);
  advance(4096);
  driver.end_tick();
  advance(kFrameCycles - 4096);
}

void FakeRun::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

}  // namespace fake_mp2k
