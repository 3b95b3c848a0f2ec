/*
 * Adds overlay sound to the console's own output in place, one block of up to 1024 frames at a
 * time. A clip is loaded, enabled and then played, and each play takes a voice that reads the
 * slot's samples directly. A stream needs a user counted by sfx_acquire, then open, enable and
 * start in that order, with the id from open passed to the later calls. Both mix functions run the
 * shared globals through mix_block, which also frees finished voices and stops a stream that runs
 * short.
 */
#include "console/sfx_mixer.h"

#include <algorithm>
#include <exception>
#include <random>

#include "console/apu.h"

SfxSlot g_sfx_slots[kSfxSlots];
SfxVoice g_sfx_voices[kSfxVoices];
uint32_t g_sfx_steal_index = 0;
int32_t g_sfx_master_volume = 100;
uint64_t g_sfx_stream_id = 0;
SfxStreamFn g_sfx_stream_fn = nullptr;
void* g_sfx_stream_user = nullptr;
uint32_t g_sfx_stream_generation = 0;
int32_t g_sfx_stream_volume = 100;
uint8_t g_sfx_stream_enabled = 0;
uint8_t g_sfx_stream_running = 0;
uint32_t g_sfx_users = 0;
uint32_t g_sfx_generation = 0;
uint64_t g_sfx_retired_ids[kSfxRetiredIds] = {};
uint32_t g_sfx_retired_next = 0;

namespace {

constexpr uint32_t kBlock = 1024;

// Wraps from 0xFFFFFFFF to 1, so 0 stays the value of a cleared stream and is never a live
// generation.
void bump_generation() { g_sfx_generation = g_sfx_generation == 0xFFFFFFFFu ? 1 : g_sfx_generation + 1; }

void free_voice(SfxVoice& v) { v = SfxVoice{}; }

void clear_stream() {
  g_sfx_stream_id = 0;
  g_sfx_stream_fn = nullptr;
  g_sfx_stream_user = nullptr;
  g_sfx_stream_generation = 0;
  g_sfx_stream_volume = 100;
  g_sfx_stream_enabled = 0;
  g_sfx_stream_running = 0;
}

bool retired(uint64_t id) {
  for (uint64_t r : g_sfx_retired_ids)
    if (r == id) return true;
  return false;
}

// A fresh id from the random device: above 0xFFFF, not the current one and
// not given up lately; 0 when none qualifies or the device fails.
uint64_t draw_stream_id() {
  try {
    std::random_device device("default");
    for (int i = 0; i < 32; ++i) {
      const uint64_t high = device();
      const uint64_t low = device();
      const uint64_t id = ((high & 0xFFFFFFFFu) << 32) | (low & 0xFFFFFFFFu);
      if (id > 0xFFFF && id != g_sfx_stream_id && !retired(id)) return id;
    }
  } catch (const std::exception&) {
  }
  return 0;
}

// The gate for every call that takes a stream id. The zero test matters because 0 is also the
// stored id when no stream is open.
bool stream_ok(uint64_t id) { return id != 0 && id == g_sfx_stream_id && g_sfx_stream_fn != nullptr; }

// Voices and stream for m frames into acc (m <= kBlock).
void mix_block(int32_t* acc, uint32_t m) {
  int16_t stream[kBlock] = {};
  uint32_t k = 0;
  if (g_sfx_stream_running && g_sfx_stream_enabled && g_sfx_stream_fn) {
    // A short answer is still heard: with m = 1024 and k = 300, those 300 samples are mixed below
    // and the stream then stops. A count above m is treated as invalid, so nothing of it is mixed.
    k = g_sfx_stream_fn(g_sfx_stream_user, stream, m);
    if (k > m) {
      k = 0;
      g_sfx_stream_running = 0;
    } else if (k < m) {
      g_sfx_stream_running = 0;  // the stream ran dry; started again by its owner
    }
  }
  std::fill(acc, acc + m, 0);
  for (SfxVoice& v : g_sfx_voices) {
    if (v.slot == 0) continue;
    if (v.slot > kSfxSlots) {
      free_voice(v);
      continue;
    }
    const SfxSlot& s = g_sfx_slots[v.slot - 1];
    // Checked again for each block, because the slot may have been disabled since the voice
    // started.
    if (s.samples.empty() || !s.enabled || v.position >= s.samples.size()) {
      free_voice(v);
      continue;
    }
    for (uint32_t i = 0; i < m; ++i) {
      // Multiplying before dividing keeps the precision: volume 50 and sample 1001 give 500. Eight
      // voices and the stream at 200 percent sum to about 590,000 at most, so 32 bits are enough.
      acc[i] += v.volume * s.samples[v.position] / 100;
      if (++v.position >= s.samples.size()) {
        if (v.loop) {
          v.position = 0;
        } else {
          free_voice(v);
          // Freeing resets the position to 0, so without leaving the loop the clip would start
          // over at the default volume.
          break;
        }
      }
    }
  }
  for (uint32_t i = 0; i < k; ++i) acc[i] += g_sfx_stream_volume * stream[i] / 100;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void sfx_mix_stereo(gba::StereoFrame* frames, uint64_t n) {
  if (frames == nullptr || n == 0) return;
  int32_t acc[kBlock];
  for (uint64_t done = 0; done < n;) {
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(kBlock, n - done));
    mix_block(acc, m);
    for (uint32_t i = 0; i < m; ++i) {
      gba::StereoFrame& f = frames[done + i];
      // The master volume scales the console's part alone, and clamping waits for the full sum:
      // acc 30000 plus a left sample of 20000 at 50 percent is 40000, stored as 32767.
      f.left = clamp16(acc[i] + g_sfx_master_volume * f.left / 100);
      f.right = clamp16(acc[i] + g_sfx_master_volume * f.right / 100);
    }
    done += m;
  }
}

void sfx_mix_mono(int16_t* samples, uint64_t n) {
  if (samples == nullptr || n == 0) return;
  int32_t acc[kBlock];
  for (uint64_t done = 0; done < n;) {
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(kBlock, n - done));
    mix_block(acc, m);
    for (uint32_t i = 0; i < m; ++i) samples[done + i] = clamp16(acc[i] + g_sfx_master_volume * samples[done + i] / 100);
    done += m;
  }
}

// The stream's enabled flag is left alone, so its owner resumes with sfx_stream_start and no new
// enable.
void sfx_mixer_reset() {
  for (SfxVoice& v : g_sfx_voices) free_voice(v);
  g_sfx_stream_running = 0;
  g_sfx_steal_index = 0;
  g_sfx_master_volume = 100;
}

// The first user opens a new generation and gets its number; a later one gets the user count from
// before its call.
uint32_t sfx_acquire() {
  const uint32_t before = g_sfx_users++;
  if (before == 0) {
    bump_generation();
    return g_sfx_generation;
  }
  return before;
}

// The count stops at 0. An open stream keeps its id here, and since the next first user raises the
// generation, that id then blocks sfx_open_stream until sfx_reset_all.
uint32_t sfx_release() {
  if (g_sfx_users > 0) --g_sfx_users;
  return g_sfx_users;
}

// Copies the clip into the lowest free slot, disabled, so sfx_play refuses it until it is enabled.
// Returns 0 when all slots are taken.
uint32_t sfx_load_sample(const int16_t* samples, uint32_t count, int32_t rate) {
  if (rate != 65536 || count == 0 || samples == nullptr) return 0;
  for (uint32_t i = 0; i < kSfxSlots; ++i) {
    SfxSlot& s = g_sfx_slots[i];
    if (!s.samples.empty()) continue;
    s.samples.assign(samples, samples + count);
    s.enabled = 0;
    return i + 1;
  }
  return 0;
}

uint32_t sfx_set_sample_enabled(uint32_t slot, uint32_t on) {
  if (slot == 0 || slot > kSfxSlots || g_sfx_slots[slot - 1].samples.empty()) return 0;
  g_sfx_slots[slot - 1].enabled = on ? 1 : 0;
  if (!on) sfx_stop_sample(slot);
  return 1;
}

// Each call takes its own voice, so one clip can overlap itself.
uint32_t sfx_play(uint32_t slot, int32_t volume, uint32_t loop) {
  if (slot == 0 || slot > kSfxSlots) return 0;
  const SfxSlot& s = g_sfx_slots[slot - 1];
  if (s.samples.empty() || !s.enabled) return 0;
  SfxVoice* voice = nullptr;
  for (SfxVoice& v : g_sfx_voices) {
    if (v.slot == 0) {
      voice = &v;
      break;
    }
  }
  if (voice == nullptr) {
    // All busy: take them in turn.
    voice = &g_sfx_voices[g_sfx_steal_index];
    // Moves on only when a voice is taken over: 0, 1, up to 7, then 0 again.
    g_sfx_steal_index = (g_sfx_steal_index + 1) % kSfxVoices;
  }
  voice->slot = slot;
  voice->position = 0;
  voice->volume = std::clamp(volume, 0, 200);
  voice->loop = loop ? 1 : 0;
  return 1;
}

void sfx_stop_sample(uint32_t slot) {
  for (SfxVoice& v : g_sfx_voices)
    if (v.slot == slot && slot != 0) free_voice(v);
}

void sfx_stop_all() {
  for (SfxVoice& v : g_sfx_voices) free_voice(v);
  g_sfx_stream_running = 0;
  g_sfx_steal_index = 0;
}

void sfx_reset_all() {
  sfx_stop_all();
  for (SfxSlot& s : g_sfx_slots) s.enabled = 0;
  if (g_sfx_stream_id != 0) {
    // Must come before clear_stream, which zeroes the id. The ring overwrites its oldest entry
    // once full.
    g_sfx_retired_ids[g_sfx_retired_next] = g_sfx_stream_id;
    g_sfx_retired_next = (g_sfx_retired_next + 1) % kSfxRetiredIds;
  }
  clear_stream();
  g_sfx_master_volume = 100;
  g_sfx_users = 0;
  bump_generation();
}

// Opening again within the same generation keeps the id and master volume but replaces the
// callback, and the stream must be enabled and started anew.
uint64_t sfx_open_stream(SfxStreamFn callback, void* user) {
  if (callback == nullptr || g_sfx_users == 0) return 0;
  if (g_sfx_stream_id != 0) {
    // An id from an earlier generation of users is not handed on.
    if (g_sfx_stream_generation != g_sfx_generation) return 0;
  } else {
    clear_stream();
    g_sfx_master_volume = 100;
    const uint64_t id = draw_stream_id();
    if (id == 0) return 0;
    g_sfx_stream_id = id;
    g_sfx_stream_generation = g_sfx_generation;
  }
  g_sfx_stream_fn = callback;
  g_sfx_stream_user = user;
  g_sfx_stream_enabled = 0;
  g_sfx_stream_running = 0;
  g_sfx_stream_volume = 100;
  return g_sfx_stream_id;
}

uint32_t sfx_stream_enable(uint64_t id, uint32_t on) {
  if (!stream_ok(id)) return 0;
  g_sfx_stream_enabled = on ? 1 : 0;
  // Enabling does not start the stream, but disabling stops it, so enabling it again later stays
  // silent until the next start.
  if (!on) g_sfx_stream_running = 0;
  return 1;
}

uint32_t sfx_stream_start(uint64_t id, int32_t volume) {
  if (!stream_ok(id) || !g_sfx_stream_enabled) return 0;
  g_sfx_stream_volume = std::clamp(volume, 0, 200);
  g_sfx_stream_running = 1;
  return 1;
}

uint32_t sfx_stream_stop(uint64_t id) {
  if (!stream_ok(id)) return 0;
  g_sfx_stream_running = 0;
  return 1;
}

uint32_t sfx_set_master_volume(uint64_t id, int32_t volume) {
  // The console's own mix is only ever turned down here.
  if (!stream_ok(id) || volume < 0 || volume > 100) return 0;
  g_sfx_master_volume = volume;
  return 1;
}
