// A small MP2K-shaped sound driver of our own in synthetic guest memory, and
// a run that feeds its PCM buffer to the sound unit the way the console
// does, for the tests of the sound unit's music shadow.
//
// The driver keeps its SoundInfo in IWRAM (pointed to by IWRAM 0x7FF0), its
// music players, tracks and tone-channel records in EWRAM and its wave
// headers with signed 8-bit samples in a synthetic cartridge image. Each
// tick it sets the ident to "Tmsh", mixes its voices into the PCM buffer
// segment its DMA counter names (right half for FIFO A, left half for FIFO
// B), updates the voice records and sets the ident back to "Smsh".
//
// The run steps the sound unit in the chunks the runtime's catch-up makes
// (never past a mixing tick or a FIFO timer overflow), takes a sample on
// every timer 0 overflow and refills both FIFOs by DMA-sized pushes from the
// two buffer halves, one byte of the stream per overflow.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/apu.h"
#include "console/guest_memory_view.h"
#include "tools/m4a_probe.h"

namespace fake_mp2k {

constexpr uint32_t kFrameCycles = 280896;
constexpr uint32_t kSoundInfo = 0x03001000;
constexpr uint32_t kInfoBytes = 0xFB0;  // records and both buffer halves
constexpr uint32_t kTones = 0x02001000;
constexpr uint32_t kPlayers = 0x02002000;
constexpr uint32_t kTracks = 0x02003000;
constexpr uint32_t kWaves = 0x08000100;

struct FakeVoice {
  bool on = false;
  uint8_t status = 0;
  uint8_t type = 0;  // bit 3 fixed pitch
  uint8_t right = 0, left = 0;
  uint8_t envelope = 0;
  uint8_t key = 60;
  uint32_t frequency = 0;
  uint32_t wave = 0;
  uint32_t track = 0;
  uint32_t position = 0;
  uint32_t fraction = 0;
  uint32_t count = 0;
};

struct FakeTone {
  uint8_t status = 0;
  uint8_t key = 0;
  uint32_t track = 0;
};

class FakeDriver {
 public:
  FakeDriver();

  std::vector<uint8_t> rom, ewram, iwram;
  gba::GuestMemoryView view() const;

  // Settings, written into SoundInfo at each tick.
  uint8_t period = 4;
  uint32_t samples_per_tick = 224;
  uint32_t pcm_frequency = 13379;
  uint32_t divisor = 1;  // pitch step = frequency x divisor
  uint8_t master = 15;
  uint8_t reverb = 0;
  bool stereo = true;
  // Writes the segment of the next counter value instead of the one the
  // counter names.
  bool other_segment = false;
  uint8_t counter = 1;  // the first vsync wraps it to the period

  FakeVoice voices[12];
  FakeTone tones[4];

  // A wave header with its samples (and one trailing byte, the loop start's
  // sample or 0) in the cartridge image; returns its address.
  uint32_t add_wave(const std::vector<int8_t>& samples, bool looped, uint32_t loop_start = 0);
  // The address of track i (80 bytes each, flag bit 7 = running).
  static uint32_t track(uint32_t i) { return kTracks + 80 * i; }
  void set_track_running(uint32_t i, bool running);
  // The player chain: an effects player owning tracks [0, effect_tracks) and
  // the music player, last in the chain, owning the next music_tracks;
  // with no music tracks there is no player at all.
  void set_players(uint32_t effect_tracks, uint32_t music_tracks);

  // A note on voice v from sample 0 at the next tick.
  void start(int v, uint32_t wave, uint32_t step, uint8_t right, uint8_t left, uint32_t track_address,
             uint8_t envelope = 255, bool fixed = false);
  void stop(int v);  // off at the next tick

  // One video frame of the driver: the counter steps, then the tick.
  void vsync();
  void begin_tick();
  void end_tick();

  // Byte `offset` of a buffer half (0 right, 1 left).
  uint8_t buffer_byte(int half, uint32_t offset) const;

 private:
  void put8(uint32_t address, uint8_t v);
  void put32(uint32_t address, uint32_t v);
  uint8_t* at(uint32_t address);
  uint32_t next_wave_ = kWaves;
  uint32_t song_clock_ = 0;
};

// Stereo: FIFO A on the right, B on the left; mono: A on both sides, B off.
class FakeRun {
 public:
  // `probe` false configures the sound unit as if no driver were found.
  explicit FakeRun(uint16_t bias = 0x0200, bool probe = true);

  void frames(int n);
  void frame();
  // Cycles of the sound unit, timers and DMA with the driver idle.
  void advance(uint64_t cycles);
  // Reconfigures the routing for the driver's stereo setting.
  void route();

  FakeDriver driver;
  // Called in each frame once the driver has mixed, before it goes idle.
  std::function<void(FakeDriver&)> after_mix;
  std::unique_ptr<gba::Apu> apu;
  uint64_t now = 0;          // cycles since the start
  uint32_t timer_period = 0; // cycles per PCM sample
  uint64_t next_overflow = 0;
  uint64_t stream[2] = {};   // bytes each FIFO's DMA has read
  // Output sample index at which FIFO A took each byte of its stream.
  std::vector<uint64_t> takeout_index;

 private:
  void refill(uint32_t fifo);
};

}  // namespace fake_mp2k
