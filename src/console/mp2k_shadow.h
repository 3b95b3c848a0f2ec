// The sound unit's shadow of the game's MP2K sound driver. Once per video
// frame the driver mixes up to twelve sampled voices into an 8-bit PCM
// buffer that DMA feeds to FIFO A (right) and FIFO B (left). The shadow
// watches the driver's ident word flip from "Tmsh" (tick running) to "Smsh"
// (idle), copies the driver's state out of guest memory, works out what each
// voice did during the tick, recomputes the tick's PCM bytes with its own
// integer model of the driver's mixer and compares them byte for byte with
// what the driver wrote. Only a tick that matches is trusted: it is then
// re-rendered in floating point at the output rate into a ring indexed by
// output sample, which the mixer crossfades in over the FIFO sound. Anything
// that does not verify leaves the hardware mix audible.
//
// Files: mp2k_shadow.cpp (modes, polling, capture, voice plans, the tick
// model, statistics), mp2k_render.cpp (the render ring, the resampling
// kernel, the FIFO logs, anchoring to the FIFO stream, degrade).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/guest_memory_view.h"

struct Mp2kCandidate;

namespace gba {

// 0 off (the hardware mix plays), 1 mono re-render, 2 stereo re-render,
// 3 stereo re-render with HD instruments.
enum class ShadowMode : uint8_t { off = 0, mono = 1, stereo = 2, hd = 3 };

constexpr uint32_t kSoundInfoBytes = 848;  // the part of SoundInfo up to the PCM buffers
constexpr uint32_t kShadowVoices = 12;
constexpr uint32_t kRenderSlots = 8192;
constexpr uint32_t kFifoLogEntries = 4096;
constexpr uint32_t kMaxPendingSegments = 16;
constexpr uint32_t kSegmentKeyBytes = 32;  // bytes of a tick that anchoring looks for
constexpr uint32_t kDriverIdle = 0x68736D53;     // "Smsh"
constexpr uint32_t kDriverRunning = 0x68736D54;  // "Tmsh"

// One voice record of the driver as captured.
struct ChannelSnapshot {
  bool active = false;  // a sampled voice (type & 7 == 0) with an "on" status bit
  uint8_t status = 0;
  uint8_t type = 0;
  uint8_t right_volume = 0;
  uint8_t left_volume = 0;
  uint8_t envelope_volume = 0;
  uint8_t driver_right = 0;  // the driver's effective volumes
  uint8_t driver_left = 0;
  uint32_t count = 0;     // samples left to play
  uint32_t fraction = 0;  // position fraction, 23 bits
  uint32_t frequency = 0;
  uint32_t wave = 0;   // wave header address
  uint32_t track = 0;  // owning track address
  uint8_t key = 0;
};

// The driver's state after one tick.
struct DriverSnapshot {
  bool valid = false;
  uint32_t sound_info = 0;
  uint8_t counter = 0;  // PCM DMA counter, period .. 1
  uint8_t period = 0;
  uint8_t master_volume = 0;  // 0..15
  uint8_t reverb = 0;         // 0..127
  uint32_t samples_per_tick = 0;
  uint32_t pcm_frequency = 0;
  uint32_t divisor_frequency = 0;
  ChannelSnapshot channels[kShadowVoices];
  std::vector<uint8_t> right, left;                    // the tick's segment, as the counter says
  std::vector<uint8_t> alternative_right, alternative_left;  // the segment of the next counter value
  uint8_t info[kSoundInfoBytes] = {};
  uint8_t alternative_counter = 0;
  uint32_t tracks_begin = 0, tracks_end = 0;  // the music player's tracks; empty when none
  bool tone_active[4] = {};
  bool tone_effect[4] = {};  // owned by a player other than the music player
  uint8_t tone_status[4] = {};
  uint8_t tone_key[4] = {};
  uint32_t song_header = 0;
  uint32_t song_clock = 0;

  // Not valid, every field zero, the segments emptied (their storage kept).
  void clear();
};

// What one voice did during a tick.
enum : uint8_t {
  kPlanNone = 0,
  kPlanStart = 1,     // started during the tick: from sample 0
  kPlanContinue = 2,  // same wave as last tick: from where it left off
  kPlanRunOut = 3,    // reached the end of a non-looped sample
  kPlanCut = 4,       // stopped or taken during the tick
};

struct VoicePlan {
  uint8_t kind = kPlanNone;
  uint32_t data = 0;  // wave header + 16
  uint32_t length = 0;
  uint32_t loop_start = 0;
  bool looped = false;
  bool fixed_pitch = false;
  uint32_t start_position = 0;  // sample index
  uint32_t start_fraction = 0;  // 23 bits
  uint32_t step = 0;            // 23-bit fixed point per PCM sample
  uint8_t driver_right = 0;
  uint8_t driver_left = 0;
  float left_gain = 0, right_gain = 0, mono_gain = 0;
  bool effect = false;  // the voice's track lies outside the music player's
  uint32_t wave = 0;
  uint32_t frequency = 0;
  uint32_t wave_pitch = 0;
  uint8_t type = 0;  // of the channel the plan came from
};

// One output sample of the re-render. In each group of four: a stereo driver
// has [0] right and [1] left; a mono driver [0] mono, [2] left, [3] right.
// Units are the driver's 8-bit PCM output, so the mixer can use them in
// place of FIFO bytes.
struct RenderSlot {
  float music[4];
  float effects[4];
  int64_t key;  // the output sample index held, -1 = empty
  uint8_t upmix;          // the driver is mono but the render is stereo
  uint8_t driver_stereo;
};

struct FifoLogEntry {
  int8_t sample;
  uint64_t index;  // output sample
};

// The samples one FIFO took, by output sample; entry n at n & 0xFFF.
struct FifoSampleLog {
  std::vector<FifoLogEntry> entries;
  uint64_t count = 0;
};

// A driver tick waiting for the FIFO to play it.
struct PendingSegment {
  uint64_t frame = 0;       // driver frame counter of the tick
  double predicted = 0.0;   // output sample where it should start; 0 when not anchored
  bool rendered = false;    // placed with the anchor
  uint8_t byte_count = 0;
  uint8_t bytes[kSegmentKeyBytes] = {};  // the start of its right-half segment
};

// The resampling kernel's eight weights for a position p / 256 past a
// sample (p = 0..256); built once per process.
const float* resample_kernel_phase(uint32_t phase);

class Mp2kShadow {
 public:
  Mp2kShadow();

  // Present when the probe found the driver in the cartridge; then reset.
  void arm(const Mp2kCandidate* probe, size_t probe_count);
  // A new mode resets the shadow.
  void set_mode(ShadowMode new_mode);
  // Forgets the driver's state, the anchor and every render; keeps the
  // counters, the degrade reason, the frame counter and the anchor position.
  void reset();
  // Once per mixing tick, before any sample of it is mixed: `output_index`
  // is the index of the tick's first output sample.
  void tick(const GuestMemoryView& view, uint64_t output_index, uint32_t cycles_per_sample);
  std::string statistics() const;

  // A FIFO (0 = A, 1 = B) took a sample that plays from `output_index`.
  void log_fifo_sample(uint32_t fifo, int8_t sample, uint64_t output_index) {
    if (!present || mode == ShadowMode::off || fifo > 1) return;
    FifoSampleLog& log = fifo_logs[fifo];
    log.entries[log.count & (kFifoLogEntries - 1)] = FifoLogEntry{sample, output_index};
    ++log.count;
  }
  // The render of one output sample, when there is one.
  bool lookup(uint64_t output_index, RenderSlot& out) {
    if (mode == ShadowMode::off) return false;
    ++lookups;
    const RenderSlot& slot = ring[output_index & (kRenderSlots - 1)];
    if (slot.key != static_cast<int64_t>(output_index)) return false;
    ++hits;
    out = slot;
    return true;
  }
  // Whether the ring holds a render of that output sample (not counted).
  bool has_render(uint64_t output_index) const {
    return ring[output_index & (kRenderSlots - 1)].key == static_cast<int64_t>(output_index);
  }

  void render_hq(const GuestMemoryView& view, const DriverSnapshot& snapshot, const VoicePlan* plans,
                 bool stereo, int64_t start, int64_t end);
  void anchor(uint64_t output_index);
  void degrade(const std::string& reason);

  // ---- state, in order ----
  bool present = false;
  ShadowMode mode = ShadowMode::off;
  bool armed = false;  // the ident was last seen as "Tmsh"
  DriverSnapshot previous;
  uint64_t ticks = 0, verified = 0, rendered = 0, degraded = 0, late = 0;
  // By 2 x (the new owner is an effect) + (the old owner was an effect).
  uint64_t steals[4] = {};
  uint64_t cuts_music = 0, cuts_effect = 0;
  uint64_t lookups = 0, hits = 0;
  int hq_log_interval = -1;  // -1 until read
  bool live_reported = false;
  std::string degrade_reason;
  int dump_budget = -1;  // -1 until read
  std::string dump_folder;
  uint64_t suppression_end = 0;
  uint64_t suppressed = 0;
  uint64_t verified_since_degrade = 0;
  VoicePlan previous_plans[kShadowVoices];
  bool previous_plans_valid = false;
  FifoSampleLog fifo_logs[2];
  bool anchored = false;
  double anchor_position = 0.0;
  uint64_t anchor_frame = 0;
  double tick_length = 0.0;  // output samples per video frame
  PendingSegment pending[kMaxPendingSegments];
  uint32_t pending_count = 0;
  std::vector<RenderSlot> ring;  // kRenderSlots
  bool driver_stereo = false;
  uint32_t sound_info = 0;  // the SoundInfo address last seen
  uint64_t driver_frames = 0;
  uint8_t tone_is_effect[4] = {};  // per tone channel: mixed at the effects volume
  int64_t last_rendered_end = -1;
  uint64_t next_expected_frame = 0;
  uint32_t last_song_header = 0, last_song_clock = 0;
  uint64_t song_ticks = 0;
  double output_rate = 0.0;
  uint64_t hd_tone_notes[3] = {};  // notes started by the HD tone voices

 private:
  void process_tick(const GuestMemoryView& view, uint64_t output_index);
  bool capture(const GuestMemoryView& view, DriverSnapshot& out) const;
  void build_plans(const GuestMemoryView& view, const DriverSnapshot& now, VoicePlan* plans);
  void detect_stereo(const DriverSnapshot& now);
  // True when the model's bytes equal the driver's; else the reason.
  bool run_model(const GuestMemoryView& view, DriverSnapshot& now, const VoicePlan* plans, std::string& reason);
  void place(const GuestMemoryView& view, const DriverSnapshot& now, const VoicePlan* plans, bool verified_tick,
             const std::string& reason, uint64_t output_index);
  void write_dump(const DriverSnapshot& now);
  void queue_segment(const PendingSegment& segment);
  void drop_pending(uint32_t n);
  void forget_future_renders(uint64_t output_index);

  DriverSnapshot current_;  // reused each tick
  VoicePlan plans_[kShadowVoices];
  std::vector<int32_t> model_right_, model_left_;
};

}  // namespace gba

// A renderer mode asked for by the settings, -1 when none; the sound unit
// takes it at its next tick.
extern std::atomic<int> g_apu_shadow_mode_request;
