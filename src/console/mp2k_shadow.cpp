// Following the MP2K driver: the modes, the once-per-tick poll of the ident
// word, the capture of the driver's state, the per-voice plans, the driver's
// stereo setting, the integer tick model and the statistics line.
#include "console/mp2k_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/le_bytes.h"
#include "runtime/env.h"

// Turns polls of the guest's sound driver into verified ticks, with data flowing from tick through
// process_tick into capture, build_plans, detect_stereo, run_model and place. Two snapshots carry
// the state: the current one is filled in place and swapped into the previous one at the end, so
// modelling needs two successive ticks with the same set-up. Voice positions come from the
// previous snapshot, while volumes and the PCM bytes to match come from the current one. The order
// matters, because the model reads the plans and the stereo flag and may exchange the captured
// segments before place sees them. Any change of mode or cartridge goes through reset, after which
// this history is built up again.
std::atomic<int> g_apu_shadow_mode_request{-1};

namespace gba {

namespace {

// Driver layout: offsets in SoundInfo, a voice record, a wave header, a
// music player and a tone-channel record.
constexpr uint32_t kInfoCounter = 0x04;
constexpr uint32_t kInfoReverb = 0x05;
constexpr uint32_t kInfoMasterVolume = 0x07;
constexpr uint32_t kInfoPeriod = 0x0B;
constexpr uint32_t kInfoSamplesPerTick = 0x10;
constexpr uint32_t kInfoPcmFrequency = 0x14;
constexpr uint32_t kInfoDivisorFrequency = 0x18;
constexpr uint32_t kInfoToneChannels = 0x1C;
constexpr uint32_t kInfoMusicPlayer = 0x24;
constexpr uint32_t kInfoVoices = 0x50;
constexpr uint32_t kVoiceBytes = 64;
constexpr uint32_t kInfoRightBuffer = 0x350;
constexpr uint32_t kBufferHalf = 0x630;  // the left half follows the right
constexpr uint32_t kPlayerTrackCount = 0x08;
constexpr uint32_t kPlayerClock = 0x0C;
constexpr uint32_t kPlayerTracks = 0x2C;
constexpr uint32_t kPlayerIdent = 0x34;
constexpr uint32_t kPlayerNext = 0x3C;
constexpr uint32_t kTrackBytes = 80;
// Bounds the walk along the player links, so a chain that loops back on itself still ends.
constexpr uint32_t kMaxPlayers = 8;
// A mask of which any one bit is enough: a voice with status 0x40, which is stopping, still counts
// as on.
constexpr uint8_t kStatusOn = 0xC7;
constexpr uint8_t kStatusStopping = 0x40;

// Bytes from the address to the end of its region (0 when unreadable).
uint64_t readable_from(const GuestMemoryView& view, uint32_t address) {
  // The address is folded into its region's mirror first, so 0x0A000010 and 0x08000010 both give
  // ROM offset 0x10. The caller compares the returned room with the size it needs before taking a
  // span.
  const uint8_t* base = nullptr;
  uint64_t size = 0, offset = 0;
  switch (address >> 24) {
    case 0x02: base = view.ewram, size = view.ewram_size, offset = address & 0x3FFFF; break;
    case 0x03: base = view.iwram, size = view.iwram_size, offset = address & 0x7FFF; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      base = view.rom, size = view.rom_size, offset = address & 0x1FFFFFF;
      break;
    default: return 0;
  }
  if (base == nullptr || offset >= size) return 0;
  return size - offset;
}

// Half open: the end address belongs to whatever follows, so a track starting exactly at the end
// of the music player's tracks is outside them.
bool in_range(uint32_t address, uint32_t begin, uint32_t end) { return address >= begin && address < end; }

// A voice's track outside the music player's tracks; with no music player
// found every voice is music.
bool outside_music(uint32_t track, const DriverSnapshot& s) {
  // A tracks_end of zero stands for "no player found", which is why capture zeroes both bounds
  // before it walks the chain.
  return s.tracks_end != 0 && !in_range(track, s.tracks_begin, s.tracks_end);
}

const char* mode_name(ShadowMode m) {
  switch (m) {
    case ShadowMode::mono: return "mono";
    case ShadowMode::stereo: return "stereo";
    case ShadowMode::hd: return "hd";
    default: return "off";
  }
}

}  // namespace

// Used when a capture fails, so the next good tick finds no valid predecessor and only becomes the
// new starting point instead of being modelled against old positions.
void DriverSnapshot::clear() {
  valid = false;
  sound_info = 0;
  counter = period = master_volume = reverb = 0;
  samples_per_tick = pcm_frequency = divisor_frequency = 0;
  for (ChannelSnapshot& c : channels) c = ChannelSnapshot{};
  right.clear();
  left.clear();
  alternative_right.clear();
  alternative_left.clear();
  std::memset(info, 0, sizeof info);
  alternative_counter = 0;
  tracks_begin = tracks_end = 0;
  for (int i = 0; i < 4; ++i) {
    tone_active[i] = tone_effect[i] = false;
    tone_status[i] = tone_key[i] = 0;
  }
  song_header = song_clock = 0;
}

Mp2kShadow::Mp2kShadow()
    : ring(kRenderSlots, RenderSlot{{}, {}, -1, 0, 0}), model_right_(1024), model_left_(1024) {
  // The logs get their full size here because log_fifo_sample writes by masked index and never
  // grows them. The model buffers likewise hold 1024 samples, the largest tick capture accepts.
  for (FifoSampleLog& log : fifo_logs) log.entries.assign(kFifoLogEntries, FifoLogEntry{0, 0});
  reset();
}

void Mp2kShadow::arm(const Mp2kCandidate* probe, size_t probe_count) {
  // Only whether there is a candidate matters here; its contents are not read. Without one, tick
  // returns at once.
  present = probe != nullptr && probe_count > 0;
  reset();
}

void Mp2kShadow::set_mode(ShadowMode new_mode) {
  // Asking for the mode already in force must not reset, or a repeated request would throw away
  // the anchor and the renders.
  if (new_mode == mode) return;
  mode = new_mode;
  reset();
}

void Mp2kShadow::reset() {
  armed = false;
  previous.clear();
  previous_plans_valid = false;
  anchored = false;
  last_rendered_end = -1;
  pending_count = 0;
  for (FifoSampleLog& log : fifo_logs) log.count = 0;
  // Marking the keys is enough to empty the ring, since lookup compares the key with the wanted
  // index before it uses the slot's samples.
  for (RenderSlot& slot : ring) slot.key = -1;
  driver_stereo = false;
  sound_info = 0;
  std::memset(tone_is_effect, 0, sizeof tone_is_effect);
  reset_hd_voices();
}

void Mp2kShadow::tick(const GuestMemoryView& view, uint64_t output_index, uint32_t cycles_per_sample) {
  if (!present || mode == ShadowMode::off || cycles_per_sample == 0) return;
  // A video frame is 280896 CPU cycles at 16777216 Hz. With 512 cycles per output sample that
  // gives 548.625 samples per frame at 32768 Hz; the fraction is kept because rounding it would
  // drift over many frames.
  tick_length = 280896.0 / cycles_per_sample;
  output_rate = 16777216.0 / cycles_per_sample;
  // The pointer to the driver's SoundInfo is the word at offset 0x7FF0 of IWRAM, so its four bytes
  // must lie inside the view.
  if (view.iwram == nullptr || view.iwram_size < 0x7FF4) {
    armed = false;
    return;
  }
  const uint8_t* ident = view.span(le32(view.iwram + 0x7FF0), 4);
  if (ident == nullptr) {
    armed = false;
    return;
  }
  const uint32_t value = le32(ident);
  if (value == kDriverRunning) {
    // Seeing the driver busy only arms the shadow. The state is read at a later poll, once the
    // ident is back to idle and the buffers are complete.
    armed = true;
  } else {
    // A tick is noticed when a poll saw it running and a later one sees it idle.
    if (value == kDriverIdle && armed) process_tick(view, output_index);
    // Disarming after the idle poll makes each observed run count once, however many idle polls
    // follow. An ident that is neither value also disarms, without processing a tick.
    armed = false;
  }
  // Runs after process_tick, so a segment queued by this very poll can be looked for at once, and
  // it is tried again on later polls while segments remain.
  if (pending_count > 0) anchor(output_index);
}

void Mp2kShadow::process_tick(const GuestMemoryView& view, uint64_t output_index) {
  ++ticks;
  if (hq_log_interval < 0) {
    const char* v = env_text("QUILLON_AUDIO_HQ_LOG");
    // Read once. Unset gives 0, which turns the log off; text that is not a positive number
    // becomes 1, which logs every tick.
    hq_log_interval = v ? std::max(1, std::atoi(v)) : 0;
  }
  if (hq_log_interval > 0 && ticks % static_cast<uint64_t>(hq_log_interval) == 0)
    std::fprintf(stderr, "[audio] MP2K HQ %s\n", statistics().c_str());

  DriverSnapshot& now = current_;
  if (!capture(view, now)) {
    previous.clear();
    previous_plans_valid = false;
    return;
  }
  if (now.sound_info != sound_info) {
    // The stereo setting was learned from the volumes of another SoundInfo, so it has to be
    // learned again for this one.
    driver_stereo = false;
    sound_info = now.sound_info;
  }
  // Only a tick whose driver set-up matches the last one can be modelled.
  if (!previous.valid || previous.sound_info != now.sound_info || previous.period != now.period ||
      previous.samples_per_tick != now.samples_per_tick || previous.divisor_frequency != now.divisor_frequency) {
    // Swapping keeps this snapshot as the next tick's predecessor without copying its vectors. The
    // reference now then names the older snapshot, so it must not be used as the current tick
    // after this.
    std::swap(previous, now);
    // The stored plans belong to a tick before the change of set-up and no longer describe the one
    // just before the next.
    previous_plans_valid = false;
    return;
  }
  // Must run while previous still holds the last tick, because continuing voices take their start
  // position from it.
  build_plans(view, now, plans_);
  detect_stereo(now);
  for (int i = 0; i < 4; ++i) tone_is_effect[i] = now.tone_effect[i] ? 1 : 0;
  // Counts successive ticks within one song; another header, or a clock that went backwards as on
  // a restart, sets it to zero.
  if (now.song_header == last_song_header && now.song_clock >= last_song_clock)
    ++song_ticks;
  else
    song_ticks = 0;
  last_song_header = now.song_header;
  last_song_clock = now.song_clock;
  // The tone channels' instrument voices follow the tick before it is modelled.
  if (mode == ShadowMode::hd) update_tone_voices(now);

  std::string reason;
  const bool ok = run_model(view, now, plans_, reason);
  // Called for failed ticks too, with the reason. It comes after the model because run_model may
  // have exchanged the segments and the counter in now.
  place(view, now, plans_, ok, reason, output_index);

  std::memcpy(previous_plans, plans_, sizeof previous_plans);
  previous_plans_valid = true;
  std::swap(previous, now);
}

bool Mp2kShadow::capture(const GuestMemoryView& view, DriverSnapshot& s) const {
  // Cleared first, so every early return leaves the snapshot marked invalid even when some fields
  // are already overwritten.
  s.valid = false;
  if (view.iwram == nullptr || view.iwram_size <= 32755) return false;
  const uint32_t address = le32(view.iwram + 0x7FF0);
  const uint64_t room = readable_from(view, address);
  if (room <= 847) return false;
  const uint8_t* info = view.span(address, kSoundInfoBytes);
  if (info == nullptr) return false;
  std::memcpy(s.info, info, kSoundInfoBytes);
  s.sound_info = address;
  s.counter = info[kInfoCounter];
  s.reverb = info[kInfoReverb] & 0x7F;
  s.master_volume = info[kInfoMasterVolume] & 0x0F;
  s.period = info[kInfoPeriod];
  s.samples_per_tick = le32(info + kInfoSamplesPerTick);
  s.pcm_frequency = le32(info + kInfoPcmFrequency);
  s.divisor_frequency = le32(info + kInfoDivisorFrequency);
  // These limits protect later steps: 1024 samples is the size of the model buffers, a period of
  // zero would divide by zero in the segment index, and a counter within 1 to period keeps that
  // index from wrapping.
  if (s.samples_per_tick < 1 || s.samples_per_tick > 1024 || s.period < 1 || s.period > 16 ||
      s.pcm_frequency == 0 || s.counter < 1 || s.counter > s.period)
    return false;

  for (uint32_t i = 0; i < kShadowVoices; ++i) {
    const uint8_t* v = info + kInfoVoices + kVoiceBytes * i;
    ChannelSnapshot& c = s.channels[i];
    c.status = v[0x00];
    c.type = v[0x01];
    // Low type bits other than zero mean the voice is not a plain sampled one, and the mixer model
    // leaves it out.
    c.active = (c.type & 7) == 0 && (c.status & kStatusOn) != 0;
    c.right_volume = v[0x02];
    c.left_volume = v[0x03];
    c.key = v[0x08];
    c.envelope_volume = v[0x09];
    c.driver_right = v[0x0A];
    c.driver_left = v[0x0B];
    c.count = le32(v + 0x18);
    c.fraction = le32(v + 0x1C);
    c.frequency = le32(v + 0x20);
    c.wave = le32(v + 0x24);
    c.track = le32(v + 0x2C);
  }

  // The music player is the last valid player of the chain.
  s.tracks_begin = s.tracks_end = 0;
  s.song_header = s.song_clock = 0;
  uint32_t player = le32(info + kInfoMusicPlayer);
  for (uint32_t n = 0; n < kMaxPlayers; ++n) {
    const uint8_t* p = view.span(player, 64);
    // The first unreadable or unrecognised player ends the walk, leaving the values of the last
    // good one. If the first already fails, the track range stays empty and every voice counts as
    // music.
    if (p == nullptr || le32(p + kPlayerIdent) != kDriverIdle) break;
    s.song_header = le32(p);
    s.song_clock = le32(p + kPlayerClock);
    s.tracks_begin = le32(p + kPlayerTracks);
    s.tracks_end = s.tracks_begin + kTrackBytes * p[kPlayerTrackCount];
    player = le32(p + kPlayerNext);
  }

  const uint32_t tones = le32(info + kInfoToneChannels);
  const uint8_t* tone = readable_from(view, tones) > 255 ? view.span(tones, 256) : nullptr;
  for (int i = 0; i < 4; ++i) {
    if (tone == nullptr) {
      // The snapshot is reused from tick to tick, so the fields must be cleared here or older tone
      // states would remain.
      s.tone_active[i] = s.tone_effect[i] = false;
      s.tone_status[i] = s.tone_key[i] = 0;
      continue;
    }
    const uint8_t* t = tone + 64 * i;
    s.tone_status[i] = t[0x00];
    s.tone_key[i] = t[0x08];
    s.tone_active[i] = (t[0x00] & kStatusOn) != 0;
    const uint32_t track = le32(t + 0x2C);
    // A zero track address would lie outside any range of tracks, so an unowned tone channel has
    // to be excluded explicitly before the range test.
    s.tone_effect[i] = s.tone_active[i] && track != 0 && outside_music(track, s);
  }

  // The segment this tick wrote, and the one the next counter value names,
  // for a driver that counts one step apart from what it left in memory.
  const uint32_t n = s.samples_per_tick;
  const auto copy_segment = [&](uint8_t counter, std::vector<uint8_t>& right, std::vector<uint8_t>& left) {
    // The counter runs down while the segments run up. With a period of 7, counter 7 gives segment
    // 1, counter 3 gives segment 5 and counter 1 gives segment 0; at 224 samples per tick, segment
    // 5 starts 1120 bytes into the half.
    const uint32_t index = (s.period - counter + 1u) % s.period;
    const uint32_t start = address + kInfoRightBuffer + n * index;
    const uint8_t* r = view.span(start, n);
    const uint8_t* l = view.span(start + kBufferHalf, n);
    if (r == nullptr || l == nullptr) return false;
    right.assign(r, r + n);
    left.assign(l, l + n);
    return true;
  };
  // Wraps within 1 to period: with a period of 7, counter 3 gives 4, and counter 7 gives 1.
  s.alternative_counter = static_cast<uint8_t>(s.counter % s.period + 1);
  if (!copy_segment(s.counter, s.right, s.left)) return false;
  if (!copy_segment(s.alternative_counter, s.alternative_right, s.alternative_left)) return false;
  s.valid = true;
  return true;
}

void Mp2kShadow::build_plans(const GuestMemoryView& view, const DriverSnapshot& now, VoicePlan* plans) {
  const DriverSnapshot& before = previous;
  for (uint32_t i = 0; i < kShadowVoices; ++i) {
    VoicePlan& plan = plans[i];
    plan = VoicePlan{};
    const ChannelSnapshot& n = now.channels[i];
    const ChannelSnapshot& p = before.channels[i];
    const ChannelSnapshot* c = nullptr;
    const DriverSnapshot* from = nullptr;
    if (n.active) {
      // A voice that is on is described by its present record. One that has just gone off is
      // described by the previous tick's record, together with that tick's master volume and
      // divisor.
      c = &n, from = &now;
    } else if (p.active) {
      c = &p, from = &before;
    } else {
      continue;
    }
    const uint8_t* header = view.span(c->wave, 16);
    // An unreadable wave header leaves the plan at kPlanNone, so the voice adds nothing and the
    // byte comparison decides whether that was right.
    if (header == nullptr) continue;
    plan.looped = (header[2] | (header[3] << 8)) >= 0x4000;
    plan.wave_pitch = le32(header + 4);
    plan.loop_start = le32(header + 8);
    plan.length = le32(header + 12);
    plan.data = c->wave + 16;
    plan.fixed_pitch = (c->type & 0x08) != 0;
    // 0x800000 is 1.0 in 23-bit fixed point, so a fixed-pitch voice moves exactly one source
    // sample per PCM sample.
    plan.step = plan.fixed_pitch ? 0x800000u : c->frequency * from->divisor_frequency;
    // The master volume acts as 1/16 to 16/16. With master 15, envelope 255 and channel volume
    // 255, x is 255 and the gain is 255 * 255 / 65536, about 0.992. These float gains stay apart
    // from the driver's truncated volumes, which the integer model uses.
    const float x = (from->master_volume + 1) * c->envelope_volume / 16.0f;
    plan.left_gain = c->left_volume * x / 65536.0f;
    plan.right_gain = c->right_volume * x / 65536.0f;
    // The divisor is twice that of the side gains, so mono is the average of left and right and
    // not their sum.
    plan.mono_gain = (c->left_volume + c->right_volume) * x / 131072.0f;
    plan.driver_right = c->driver_right;
    plan.driver_left = c->driver_left;
    plan.wave = c->wave;
    plan.frequency = c->frequency;
    plan.type = c->type;
    plan.effect = outside_music(c->track, *from);
    // The kind is still kPlanNone here, so a length that is zero or implausibly large, or a loop
    // starting past the end, keeps the voice out of the model.
    if (plan.length < 1 || plan.length > 0x1000000 || plan.length < plan.loop_start) continue;

    // Whole source samples consumed in one tick. A step of 0x800000 with 224 samples gives 224;
    // the start fraction is ignored, hence the tolerance of two samples in the tests below.
    const uint64_t advance = (static_cast<uint64_t>(plan.step) * now.samples_per_tick) >> 23;
    const auto continue_from_before = [&] {
      // The driver keeps the samples left, so the position is counted back from the end: length
      // 1000 with 300 left means position 700. The minimum stops a count above the length from
      // wrapping below zero.
      plan.start_position = plan.length - std::min(p.count, plan.length);
      plan.start_fraction = plan.fixed_pitch ? 0 : p.fraction;
    };
    if (n.active) {
      const bool same_wave = n.wave == p.wave;
      if (!p.active) {
        plan.kind = kPlanStart;
      } else if (n.count < p.count) {
        // A falling count on another wave cannot be a continuation, so it is taken as a new note
        // from sample 0.
        plan.kind = same_wave ? kPlanContinue : kPlanStart;
      } else {
        // The count went up: a restart unless it is far from a fresh start.
        const int64_t off = static_cast<int64_t>(plan.length) - n.count - static_cast<int64_t>(advance);
        // For length 1000 and an advance of 224, a fresh start leaves a count of 776 and off is 0.
        // A voice that looped might go from 10 to 700 instead: off is then 76, and with the same
        // wave it is a continuation.
        plan.kind = (off > 2 || off < -2) && same_wave ? kPlanContinue : kPlanStart;
      }
      if (plan.kind == kPlanContinue) {
        continue_from_before();
      } else if (p.active && !(p.status & kStatusStopping) && p.envelope_volume > 15 && p.track != n.track) {
        // A note still sounding was taken by another track.
        ++steals[2 * (plan.effect ? 1 : 0) + (outside_music(p.track, before) ? 1 : 0)];
      }
    } else {
      continue_from_before();
      uint8_t track_flags = 0;
      // The sample ended by itself if its track still has bit 0x80, it does not loop and too
      // little was left for a whole tick, as with 100 samples against an advance of 224. Such a
      // voice was still mixed up to its end, while a cut one adds nothing to the model.
      if (view.read_byte(p.track, track_flags) && (track_flags & 0x80) && !plan.looped &&
          p.count < advance + 2) {
        plan.kind = kPlanRunOut;
      } else {
        plan.kind = kPlanCut;
        // Counts only voices cut while clearly audible; one already in its stopping phase or with
        // an envelope of 15 or less is left out.
        if (!(p.status & kStatusStopping) && p.envelope_volume > 15) ++(plan.effect ? cuts_effect : cuts_music);
      }
    }
  }
}

void Mp2kShadow::detect_stereo(const DriverSnapshot& now) {
  for (const ChannelSnapshot& c : now.channels) {
    // With a left volume of zero, the driver's left value is zero in both settings, so the voice
    // tells nothing.
    if (!c.active || c.left_volume == 0) continue;
    const uint32_t e = c.envelope_volume;
    if (c.driver_left == 0) {
      // Mono puts the average in the right value and leaves the left at zero. For right 100, left
      // 80 and envelope 200 that is 180 * 200 >> 9 = 70. The second test demands that stereo would
      // have given a left value other than zero, here 62.
      if (c.driver_right == (((c.right_volume + c.left_volume) * e) >> 9) && ((c.left_volume * e) >> 8) != 0)
        driver_stereo = false;
    } else if (c.driver_left == ((c.left_volume * e) >> 8) && c.driver_right == ((c.right_volume * e) >> 8)) {
      // The same voice in stereo shows 78 right and 62 left. A tick whose voices match neither
      // pattern leaves the setting as it was.
      driver_stereo = true;
    }
  }
}

bool Mp2kShadow::run_model(const GuestMemoryView& view, DriverSnapshot& now, const VoicePlan* plans,
                           std::string& reason) {
  if (now.reverb != 0) {
    reason = "driver reverb is not modelled";
    return false;
  }
  const uint32_t n = now.samples_per_tick;
  const bool stereo = driver_stereo;
  std::fill(model_right_.begin(), model_right_.begin() + n, 0);
  std::fill(model_left_.begin(), model_left_.begin() + n, 0);
  for (uint32_t v = 0; v < kShadowVoices; ++v) {
    const VoicePlan& plan = plans[v];
    // Cut voices are left out here, although their plans hold a position.
    if (plan.kind != kPlanStart && plan.kind != kPlanContinue && plan.kind != kPlanRunOut) continue;
    if (plan.type & 0x30) {
      reason = "reverse or DPCM voice";
      return false;
    }
    // One byte more than the length is needed, because interpolating at the last sample reads the
    // one after it.
    const uint8_t* data = view.span(plan.data, static_cast<uint64_t>(plan.length) + 1);
    if (data == nullptr) {
      reason = "sample data outside ROM/RAM";
      return false;
    }
    uint64_t pos = plan.start_position;
    uint64_t f = plan.start_fraction;
    for (uint32_t i = 0; i < n; ++i) {
      if (pos >= plan.length) {
        if (!plan.looped || plan.loop_start >= plan.length) break;
        // The overshoot is kept: with length 1000 and a loop from 900, position 1003 becomes 903.
        // One step back is all that is modelled, so a voice still past the end, such as 1120
        // becoming 1020, falls silent for the rest of the tick.
        pos -= plan.length - plan.loop_start;
        if (pos >= plan.length) break;
      }
      int32_t s = static_cast<int8_t>(data[pos]);
      if (!plan.fixed_pitch) {
        const int64_t next = static_cast<int8_t>(data[pos + 1]);
        // Linear interpolation with the 23-bit fraction: between 10 and 20 at 0x400000, half way,
        // the result is 15. The 64-bit product keeps the multiplication from overflowing.
        s += static_cast<int32_t>(((next - s) * static_cast<int64_t>(f)) >> 23);
      }
      // Each voice is scaled and rounded down before it is added. Two voices of -3 at volume 128
      // give -2 each, so -4; shifting their sum instead would give -3 and the bytes would differ.
      model_right_[i] += (plan.driver_right * s) >> 8;
      if (stereo) model_left_[i] += (plan.driver_left * s) >> 8;
      f += plan.step;
      // Whole samples carry from the fraction into the position and the mask below keeps the rest,
      // so a step above 1.0 can skip source samples.
      pos += f >> 23;
      f &= 0x7FFFFF;
    }
  }
  const auto differences = [&](const std::vector<uint8_t>& right, const std::vector<uint8_t>& left) {
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // Narrowing to a byte wraps the sum instead of clipping it. In mono the left half is not
      // compared, as the model leaves it at zero.
      if (static_cast<uint8_t>(model_right_[i]) != right[i]) ++d;
      if (stereo && static_cast<uint8_t>(model_left_[i]) != left[i]) ++d;
    }
    return d;
  };
  const uint32_t against_current = differences(now.right, now.left);
  if (against_current == 0) return true;
  if (differences(now.alternative_right, now.alternative_left) == 0) {
    // The driver wrote the other counter's segment: take that as the tick's.
    std::swap(now.right, now.alternative_right);
    std::swap(now.left, now.alternative_left);
    // The counter changes places together with its segments, so the snapshot handed on stays
    // consistent.
    std::swap(now.counter, now.alternative_counter);
    return true;
  }
  char text[96];
  // The count is against the segment the counter named, not the alternative, and the total doubles
  // in stereo since both halves were compared.
  std::snprintf(text, sizeof text, "tick model differs from the driver in %u of %u bytes", against_current,
                stereo ? 2 * n : n);
  reason = text;
  return false;
}

std::string Mp2kShadow::statistics() const {
  char text[448];
  // Guards the division before the first lookup, when coverage is reported as zero.
  const double covered = lookups ? 100.0 * static_cast<double>(hits) / static_cast<double>(lookups) : 0.0;
  int used = std::snprintf(
      text, sizeof text,
      "mode=%s ticks=%llu verified=%llu rendered=%llu degraded=%llu late=%llu covered=%.2f%% anchored=%d "
      "tick_len=%.3f driver=%s steals mus<-mus %llu mus<-fx %llu fx<-mus %llu fx<-fx %llu cuts mus %llu fx %llu",
      mode_name(mode), static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(verified),
      static_cast<unsigned long long>(rendered), static_cast<unsigned long long>(degraded),
      static_cast<unsigned long long>(late), covered, anchored ? 1 : 0, tick_length,
      driver_stereo ? "stereo" : "mono", static_cast<unsigned long long>(steals[0]),
      static_cast<unsigned long long>(steals[1]), static_cast<unsigned long long>(steals[2]),
      static_cast<unsigned long long>(steals[3]), static_cast<unsigned long long>(cuts_music),
      static_cast<unsigned long long>(cuts_effect));
  // snprintf returns the length it wanted, which can exceed the buffer; the HD part is added only
  // if the first part fitted, so the write position stays inside text.
  if (mode == ShadowMode::hd && used > 0 && static_cast<size_t>(used) < sizeof text) {
    std::snprintf(text + used, sizeof text - used, " hd psg notes %llu/%llu/%llu",
                  static_cast<unsigned long long>(hd_tone_notes[0]), static_cast<unsigned long long>(hd_tone_notes[1]),
                  static_cast<unsigned long long>(hd_tone_notes[2]));
  }
  return text;
}

}  // namespace gba
