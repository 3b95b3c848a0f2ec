// The sound unit: the sound registers (I/O offsets 0x60-0xAF), the four tone
// channels, the two direct-sound FIFOs paced by timers 0 and 1, and the mixer
// that turns them into band-limited 16-bit stereo frames in an output ring.
//
// Time is cut into mixing ticks of 1024 CPU cycles; each tick renders 2 to
// 16 output samples (by the SOUNDBIAS resolution), so the output rate is
// 16,777,216 / `cycles_per_sample`: 32,768 Hz at power-on. A register write
// first mixes the samples of the current tick whose period has ended, so it
// takes effect at the output sample it falls in.
//
// Files: apu.cpp (object, registers, clock), apu_square.cpp, apu_wave.cpp,
// apu_noise.cpp (the channels), apu_fifo.cpp, apu_mixer.cpp (mix, output
// controls, ring), apu_state.cpp ("AUD0", mix log, raw dump, wave-RAM repair);
// the music driver's shadow in mp2k_shadow.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/apu_blep.h"
#include "console/apu_channels.h"
#include "console/guest_memory_view.h"
#include "console/mp2k_shadow.h"

struct ByteReader;
// One sound-driver set-up found in the cartridge image (tools/m4a_probe.h).
struct Mp2kCandidate;

namespace gba {

struct StereoFrame {
  int16_t left;
  int16_t right;
};

// One record of the mix log: the output and what went into it.
struct ApuMixRecord {
  int16_t mono;  // (left + right) / 2, truncated toward zero
  int16_t left;
  int16_t right;
  int16_t ch1, ch2, ch3, ch4;  // the channels' levels at the end of the sample
  int16_t fifo_a, fifo_b;      // the FIFO samples of the position
};
static_assert(sizeof(ApuMixRecord) == 18, "mix log records are 18 bytes");

// One direct-sound FIFO: a ring of eight queued words and the word playing.
struct SoundFifo {
  uint32_t words[8] = {};
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t count = 0;
  uint32_t current = 0;    // shifted right by 8 after each byte taken
  uint8_t bytes_left = 0;  // bytes of `current` not yet taken
  // The sample at each output position of the current tick.
  int8_t tick_samples[16] = {};

  void push(uint32_t value);
  void reset();
};

struct FifoHistoryEntry {
  uint64_t frame;  // output frames pushed when the sample was taken
  uint8_t fifo;    // 0 = A, 1 = B
  int32_t cycles_to_tick;
  int32_t position;  // first output position of the tick the sample fills
  int32_t samples_per_tick;
  uint8_t count;       // words queued after the take-out
  uint8_t bytes_left;  // before the take-out's shift
  int8_t sample;
};

struct FifoSnapshot {
  uint8_t write_index;
  uint8_t read_index;
  uint8_t count;
  uint32_t current;
  uint8_t bytes_left;
  int8_t tick_samples[16];
};

// A low-pass biquad, transposed direct form II.
struct BiquadFilter {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float z1 = 0, z2 = 0;
};

// Loudness tracking of tone channels 1-3 for the instrument voices.
struct ToneLoudness {
  float loudness = 0;
  float loudness_target = 0;
  float loudness_held = 0;
  float mean = 0;
  float hd_power = 0;
  float hw_variance = 0;
  float loudness_ratio = 1.0f;
};

constexpr uint32_t kConsoleClockHz = 16777216;
constexpr uint32_t kApuTickCycles = 1024;
constexpr uint32_t kApuIdleEvent = 0x100000;
constexpr uint64_t kApuRingFrames = 16384;
// The output hook runs once this many frames wait in the ring.
constexpr uint64_t kApuOutputHookFrames = 1024;
constexpr uint64_t kApuMixLogRecords = 0x40000;
constexpr uint32_t kApuFifoHistory = 1024;
// Size of the "AUD0" save-state payload.
constexpr size_t kApuStateBytes = 65810;

class Apu {
 public:
  Apu();
  ~Apu();
  Apu(const Apu&) = delete;
  Apu& operator=(const Apu&) = delete;

  // Power-on state. Leaves the output controls, the mix log contents and the
  // FIFO history entries alone.
  void reset();

  // Once per run, after the console is built: the guest-memory view, the
  // sound-driver probe's findings (pointer and count; none when the image
  // holds no driver) and the default shadow choice. Arms the shadow and
  // reads its mode from QUILLON_AUDIO_SHADOW, and QUILLON_AUDIO_MIX,
  // QUILLON_AUDIO_PLACE and QUILLON_AUDIO_SOFT into the output controls.
  void configure(const Mp2kCandidate* probe, size_t probe_count, const uint8_t* rom, uint64_t rom_size,
                 const uint8_t* ewram, uint64_t ewram_size, const uint8_t* iwram, uint64_t iwram_size,
                 bool shadow_default);

  // Guest writes at I/O offsets 0x60-0xAF, before the I/O block stores them.
  // FIFO words arrive only as 32-bit writes at 0xA0 and 0xA4.
  void write8(uint32_t offset, uint8_t value);
  void write16(uint32_t offset, uint16_t value);
  void write32(uint32_t offset, uint32_t value);

  void step(uint32_t cycles);
  // A mixing tick is an event (the hardware's steps stop at it) only where
  // its time matters: the music driver's shadow reads the guest's memory at
  // each tick, and so does the wave-RAM repair. With the master switch off
  // and neither of them, a tick mixes silence from the unit's own state, so
  // the ticks need not bound the steps: each step mixes the ticks it
  // passes, in bulk.
  uint32_t cycles_to_event() const {
    if (frozen || (!master_enable && !shadow_armed && !wave_repair_pending)) return kApuIdleEvent;
    return cycles_to_tick();
  }
  uint32_t cycles_to_tick() const { return tick_cycles < kApuTickCycles ? kApuTickCycles - tick_cycles : 1; }
  uint32_t samples_per_tick() const {
    if (cycles_per_sample > kApuTickCycles) return 1;
    const uint32_t n = kApuTickCycles / cycles_per_sample;
    return n < 16 ? n : 16;
  }
  // Output frames per second.
  uint32_t output_rate() const { return kConsoleClockHz / cycles_per_sample; }

  // FIFOs (apu_fifo.cpp).
  void on_timer_overflow(uint32_t timer);
  bool fifo_wants_dma(uint32_t fifo) const;
  FifoSnapshot fifo_snapshot(uint32_t fifo) const;
  FifoHistoryEntry fifo_history_entry(uint32_t n) const;

  // The output ring: up to n frames, oldest first; returns the count.
  uint64_t drain_stereo(StereoFrame* destination, uint64_t n);
  // The same, each frame as (left + right) / 2.
  uint64_t drain_mono(int16_t* destination, uint64_t n);
  // Frames waiting in the ring.
  uint64_t ring_pending() const { return (ring_write - ring_read) & (kApuRingFrames - 1); }

  // "AUD0" save-state payload (apu_state.cpp).
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check phase: false with the error text when a field before
  // the output ring is out of range.
  bool check_state(const uint8_t* data, size_t size, std::string* error) const;

  // Up to max records of the mix log from output frame max(from, oldest kept);
  // *first = the frame of the first record copied (from when none can be).
  uint64_t read_mix_log(uint64_t from, uint64_t max, ApuMixRecord* destination, uint64_t* first) const;

  // Refills wave RAM from the music driver's last table after a state load;
  // run at the start of a tick while `wave_repair_pending`.
  void restore_wave_ram();

  // ---- state, in the order of the unit ----
  SquareChannel ch1;
  SweepUnit sweep;
  SquareChannel ch2;
  WaveChannel ch3;
  NoiseChannel ch4;
  uint8_t master_enable = 0;
  uint8_t left_volume = 7, right_volume = 7;
  uint8_t enables[8] = {};  // channels 1-4: left, right
  uint8_t psg_ratio = 1;
  SoundFifo fifo_a;
  SoundFifo fifo_b;
  // Routing from SOUNDCNT_H: left, right, timer, full volume for A then B.
  uint8_t a_left = 0, a_right = 0, a_timer = 0, a_full = 0;
  uint8_t b_left = 0, b_right = 0, b_timer = 0, b_full = 0;
  uint16_t soundbias = 0x0200;
  uint32_t cycles_per_sample = 512;
  uint32_t tick_cycles = kApuTickCycles;  // cycles elapsed in the current mixing tick

  std::vector<StereoFrame> ring_frames;  // kApuRingFrames
  uint64_t ring_write = 0;
  uint64_t ring_read = 0;
  uint64_t frames_total = 0;           // output frames ever pushed
  std::vector<ApuMixRecord> mix_log;  // the record of frame f at f & 0x3FFFF

  // While set no time passes here and the I/O block feeds no FIFO.
  uint8_t frozen = 0;

  // The runner's output hook: called at the end of a mixing tick while at
  // least kApuOutputHookFrames frames wait, so that the audio output is fed
  // between presents too. Not part of the unit's state.
  void (*output_hook)(void* user) = nullptr;
  void* output_hook_user = nullptr;

  // The current tick's samples and how many are mixed.
  int16_t left[16] = {};
  int16_t right[16] = {};
  uint32_t produced = 0;

  FifoHistoryEntry history[kApuFifoHistory] = {};
  uint32_t history_index = 0;
  uint32_t history_count = 0;

  // Output controls as applied (apu_mixer.cpp).
  float music_gain = 1.0f, effects_gain = 1.0f, pan_left_gain = 1.0f, pan_right_gain = 1.0f;
  float glide = 0.0f;
  float music_target = 1.0f, effects_target = 1.0f, pan_left_target = 1.0f, pan_right_target = 1.0f;
  uint8_t placement_on = 0;
  uint8_t soft_on = 0;
  int32_t rate_seen = 0;
  BiquadFilter soft_left, soft_right;

  BlepChannel blep[4];
  ApuMixRecord staging[16] = {};
  float crossfade = 0.0f;  // the music driver's share
  ToneLoudness tone_loudness[3];
  float limiter_gain = 1.0f;
  int32_t hd_generation_seen = 0;

  uint8_t wave_repair_pending = 0;
  uint32_t wave_repair_attempts = 0;

  GuestMemoryView memory;
  // The music driver's shadow and whether it was armed (the probe found the
  // driver): only then do the mixer's shadow branches run.
  Mp2kShadow shadow;
  uint8_t shadow_armed = 0;

 private:
  void catch_up();
  void mix_tick();
  void mix_position(uint32_t p);
  void mix_sample(uint32_t p, uint32_t keep, float shadow_left, float shadow_right, float m);
  void update_mix_params();
  // Takes a newly installed HD bank and maps into the shadow, and sets the
  // loudness the tone channels' HD voices are matched to.
  void refresh_hd();
  // Channel i's (0..2) HD voice sample into the HD sums; false when the
  // channel has no HD voice and plays as itself.
  bool hd_tone(uint32_t i, float o, float& hd_left, float& hd_right);
  // The shadow's render of output frame `frame` in the mixer's units, and
  // which FIFOs keep playing in full (bit 0 A, bit 1 B); false without one.
  bool shadow_frame(uint64_t frame, float& out_left, float& out_right, uint32_t& keep);
  // The effects' share of each side: by the effects volume, or their mono
  // mix panned when placement is on.
  void effects_sides(float effects_left, float effects_right, float& out_left, float& out_right) const;
  // `raw` is the raw dump's file (raw_dump_file in apu_mixer.cpp), null when off.
  void push_frame(StereoFrame frame, std::FILE* raw);
  void glide_gains();
  void take_sample(SoundFifo& fifo, uint32_t which);
  void trigger(uint32_t channel);

  SampleClock clock_{0, 0, 0, 0};  // the rates for cycles_per_sample, made when it changes
};

// What the output-control setters below store (apu_mixer.cpp).
void store_mix_volumes(int music, int effects);
void store_placement(uint32_t on, float pan, float gain);
void store_soft(uint32_t on);
void store_mute(uint32_t on);

}  // namespace gba

// Process-wide output controls: written by settings and menus, read by the
// sound unit at the start of every tick (apu_mixer.cpp).
extern int g_apu_music_volume;    // percent, 100
extern int g_apu_effects_volume;  // percent, 100
extern int g_apu_placement_on;    // 0
extern int g_apu_placement_pan;   // pan x 1000, 0
extern int g_apu_placement_gain;  // gain x 1000, 1000
extern int g_apu_soft;            // 0
extern int g_apu_mute;            // 0

// Each clamped to 0..100.
void apu_set_mix_volumes(int music, int effects);
// Pan clamped to -1..1, gain to 0..1, both stored as thousandths; a value
// that is not a number leaves its stored value.
void apu_set_placement(uint32_t on, float pan, float gain);
void apu_set_soft(uint32_t on);
void apu_set_mute(uint32_t on);
// The music renderer: 0 the hardware mix, 1 mono, 2 stereo, 3 stereo with
// the HD instruments (clamped to 0..3), taken at the sound unit's next tick
// (g_apu_shadow_mode_request).
void apu_request_shadow_mode(int mode);
