// The overlay effects mixer: between the sound unit's output ring and the
// audio device. It holds up to 64 loaded 16-bit mono clips (65,536 Hz),
// plays them on 8 voices, can pull one mono stream from a registered
// callback, and adds all of it to the console's stereo frames while scaling
// the console's own mix by a master volume. Process-wide state, used on the
// thread that drains the ring; no lock.
#pragma once
#include <cstdint>
#include <vector>

namespace gba {
struct StereoFrame;
}

struct SfxSlot {
  std::vector<int16_t> samples;  // empty: the slot is free
  uint8_t enabled = 0;
};

struct SfxVoice {
  uint32_t slot = 0;  // 1-64, 0 = free
  uint32_t position = 0;
  int32_t volume = 100;  // percent, 0-200
  uint8_t loop = 0;
};

// Fills `samples` with up to `count` mono samples; returns how many it wrote.
using SfxStreamFn = uint32_t (*)(void* user, int16_t* samples, uint32_t count);

constexpr uint32_t kSfxSlots = 64;
constexpr uint32_t kSfxVoices = 8;
constexpr uint32_t kSfxRetiredIds = 64;

extern SfxSlot g_sfx_slots[kSfxSlots];
extern SfxVoice g_sfx_voices[kSfxVoices];
extern uint32_t g_sfx_steal_index;
extern int32_t g_sfx_master_volume;  // percent, scales the console mix
extern uint64_t g_sfx_stream_id;     // 0 = no stream
extern SfxStreamFn g_sfx_stream_fn;
extern void* g_sfx_stream_user;
extern uint32_t g_sfx_stream_generation;
extern int32_t g_sfx_stream_volume;
extern uint8_t g_sfx_stream_enabled;
extern uint8_t g_sfx_stream_running;
extern uint32_t g_sfx_users;
extern uint32_t g_sfx_generation;
extern uint64_t g_sfx_retired_ids[kSfxRetiredIds];
extern uint32_t g_sfx_retired_next;

// Mixes the voices and the stream into the frames, in place.
void sfx_mix_stereo(gba::StereoFrame* frames, uint64_t n);
void sfx_mix_mono(int16_t* samples, uint64_t n);
// After a state restore: every voice freed, the stream stopped, master
// volume 100. Loaded clips and the stream registration stay.
void sfx_mixer_reset();

uint32_t sfx_acquire();
uint32_t sfx_release();
// The slot number (1-64), or 0: the rate must be 65,536.
uint32_t sfx_load_sample(const int16_t* samples, uint32_t count, int32_t rate);
uint32_t sfx_set_sample_enabled(uint32_t slot, uint32_t on);
uint32_t sfx_play(uint32_t slot, int32_t volume, uint32_t loop);
void sfx_stop_sample(uint32_t slot);
void sfx_stop_all();
void sfx_reset_all();

// The stream id, or 0.
uint64_t sfx_open_stream(SfxStreamFn callback, void* user);
uint32_t sfx_stream_enable(uint64_t id, uint32_t on);
uint32_t sfx_stream_start(uint64_t id, int32_t volume);
uint32_t sfx_stream_stop(uint64_t id);
uint32_t sfx_set_master_volume(uint64_t id, int32_t volume);
