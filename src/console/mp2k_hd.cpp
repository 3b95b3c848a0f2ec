// The HD instrument voices of the shadow: driver voices whose game sample the
// sample map lists play a bank instrument instead (keyed from the voice's
// pitch, loudness-matched to the game sample, drum rolls as single hits),
// and the melodic tone channels of mapped songs get instrument voices that
// the mixer reads sample by sample. Everything unmapped stays with the HQ
// render.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/mp2k_shadow.h"

namespace gba {

namespace {

// Keeps bank notes sounding in place of the driver's own voices. For each tick, render_hd_voice
// looks up a map row for a voice, lets start_note choose zones and a gain, and render_note adds
// the result to the ring's music groups. Tone channels are split in two: update_tone_voices
// compares each tick's status with the last and sets up notes, and hd_tone_sample then advances
// them one output sample at a time. The loudness caches hold indexes of the installed bank, so
// install_hd must clear them together with the sounding notes.
constexpr double kTicksPerSecond = 59.7275;
// Zones are looked up at this one velocity for each note; how loud the game plays the voice enters
// through the gains instead.
constexpr int kVelocity = 100;

// A loop needs at least five frames (100 to 105 passes, 100 to 104 does not) and must end inside
// the zone. The wrapping below relies on both: the span is never zero and a wrapped index stays
// within the zone's frames.
bool zone_loops(const HdZone& z) {
  return (z.loop_mode == 1 || z.loop_mode == 3) && z.loop_start + 4 < z.loop_end && z.loop_end <= z.frame_count;
}

// Frame i of a zone as -1..1; 0 outside it, indexes past a loop's end
// wrapping into the loop.
float zone_frame(const HdBank& bank, const HdZone& z, bool looped, int64_t i) {
  if (looped && i >= static_cast<int64_t>(z.loop_end)) {
    const int64_t span = static_cast<int64_t>(z.loop_end) - z.loop_start;
    // With a loop from 100 to 150, index 150 becomes 100 and index 163 becomes 113.
    i = (i - z.loop_start) % span + z.loop_start;
  }
  if (i < 0 || i >= static_cast<int64_t>(z.frame_count)) return 0.0f;
  return bank.frames[z.first_frame + static_cast<size_t>(i)] / 32768.0f;
}

// Catmull-Rom through the four frames around x.
float zone_value(const HdBank& bank, const HdZone& z, bool looped, double x) {
  // At a fraction of 0 the result is exactly frame i. At position 0 the curve asks for frame -1,
  // which zone_frame answers with 0, and near a loop's end the two frames ahead come from the
  // loop's start.
  const double whole = std::floor(x);
  const int64_t i = static_cast<int64_t>(whole);
  const float f = static_cast<float>(x - whole);
  const float p0 = zone_frame(bank, z, looped, i - 1);
  const float p1 = zone_frame(bank, z, looped, i);
  const float p2 = zone_frame(bank, z, looped, i + 1);
  const float p3 = zone_frame(bank, z, looped, i + 2);
  return p1 + f / 2 * ((p2 - p0) + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (3 * (p1 - p2) + p3 - p0)));
}

// Moves a zone's position on; false once a zone without a loop has played
// its last frame.
bool zone_advance(const HdZone& z, bool looped, double& x, double step) {
  x += step;
  if (looped) {
    // fmod lands inside the loop even when one step is longer than the loop. With a loop from 100
    // to 150, a position of 150.75 continues at 100.75, so the fraction survives the wrap.
    if (x >= z.loop_end) x = std::fmod(x - z.loop_start, static_cast<double>(z.loop_end - z.loop_start)) + z.loop_start;
    return true;
  }
  return x < z.frame_count;
}

// Zone frames to move per output sample. A 44100 Hz zone with root key 60 played at key 72 into a
// 44100 Hz output steps by 2.0.
double zone_step(const HdZone& z, float key, double output_rate) {
  return z.sample_rate * std::exp2((key - z.root_key) / 12.0) / output_rate;
}

// At least 1, because the release level is a division by this length.
int32_t fade_samples(double output_rate, double seconds) {
  return std::max<int32_t>(1, static_cast<int32_t>(output_rate * seconds));
}

// A countdown of zero or more is what marks a note as releasing. The level is countdown / length,
// so it starts at 1 and the note's zones finish when the countdown reaches 0.
void begin_release(NoteInstance& note, int32_t length) {
  note.release_countdown = note.release_length = length;
}

}  // namespace

void Mp2kShadow::reset_hd_voices() {
  for (HdVoice& v : hd_voices) {
    v.sounding = false;
    v.wave = 0;
    v.current = NoteInstance{};
    v.instances.clear();
    // A tick adds hits and released notes before the list is trimmed to kMaxInstances, so the room
    // reserved is larger than that limit.
    v.instances.reserve(2 * HdVoice::kMaxInstances);
    v.roll_phase = 0;
    v.roll_hits = 0;
  }
  for (HdToneVoice& t : hd_tone_voices) t = HdToneVoice{};
}

void Mp2kShadow::install_hd(std::shared_ptr<const HdBank> new_bank, const std::vector<HdSampleMapRow>& samples,
                            const std::vector<HdPsgMapRow>& psg) {
  bank = std::move(new_bank);
  sample_map = samples;
  psg_map = psg;
  // The cached values of rolls and zones are keyed by instrument and zone numbers of the old bank,
  // and sounding notes hold its zone numbers too. Keeping either would index the new bank with the
  // wrong numbers.
  sample_loudness_cache.clear();
  roll_loudness_cache.clear();
  zone_loudness_cache.clear();
  reset_hd_voices();
}

// A 32-bit linear congruential step that wraps on overflow. Its upper 24 bits are scaled to a
// value from -1 up to but not including 1; a state of 0x80000000 gives 0.
float Mp2kShadow::roll_random() {
  roll_random_state = roll_random_state * 1664525u + 1013904223u;
  return static_cast<float>((roll_random_state >> 8) * (1.0 / 8388608.0) - 1.0);
}

// RMS level of a zone at its own sample rate, before the zone's gain, cached by zone number. It
// dereferences the bank, so callers must have checked that one is installed.
float Mp2kShadow::zone_loudness(uint32_t zone) {
  if (const auto found = zone_loudness_cache.find(zone); found != zone_loudness_cache.end()) return found->second;
  const HdZone& z = bank->zones[zone];
  const bool looped = zone_loops(z);
  const int64_t r = z.sample_rate;
  const int64_t n = z.frame_count;
  // Measures from 10 ms to 1 s: frames 441 to 44100 at 44100 Hz. A zone without a loop that is no
  // longer than a second is measured from its first tenth to its end instead, such as 2000 to
  // 20000 of 20000 frames, so that silence after it does not lower the level.
  int64_t begin = r / 100, end = r;
  if (!looped && r >= n) begin = n / 10, end = n;
  double sum = 0.0;
  for (int64_t i = begin; i < end; ++i) {
    const double v = zone_frame(*bank, z, looped, i);
    sum += v * v;
  }
  const float loudness = end > begin ? static_cast<float>(std::sqrt(sum / static_cast<double>(end - begin))) : 0.0f;
  zone_loudness_cache.emplace(zone, loudness);
  return loudness;
}

// Fills a note so that its loudest zone plays at an RMS of `gain`. Without a bank or with a
// negative instrument the note keeps no zones, and callers test zone_count for that.
void Mp2kShadow::start_note(NoteInstance& note, int32_t instrument, float key, float gain) {
  note = NoteInstance{};
  note.key = key;
  if (!bank || instrument < 0) return;
  // The rounded and clamped key only selects zones; note.key keeps the exact one for the pitch.
  // Key 60.4 uses the zones of key 60 but sounds at 60.4.
  const int k = std::clamp(static_cast<int>(std::lround(key)), 0, 127);
  note.zone_count = bank->find_zones(instrument, k, kVelocity, note.zones, NoteInstance::kMaxZones);
  float loudest = 0.0f;
  for (int z = 0; z < note.zone_count; ++z)
    loudest = std::max(loudest, bank->zones[note.zones[z]].gain * zone_loudness(note.zones[z]));
  // A zone with gain 0.5 and loudness 0.2 counts as 0.1, so a requested gain of 1 gives a note
  // gain of 10. Near-silent zones get 0 rather than a huge factor.
  note.gain = loudest > 1e-6f ? gain / loudest : 0.0f;
}

// The counterpart of zone_loudness for a game sample, cached by wave, so the first plan seen for a
// wave decides its value. A sample that is empty or cannot be read is cached as 0.
float Mp2kShadow::sample_loudness(const GuestMemoryView& view, const DriverSnapshot& snapshot, const VoicePlan& plan) {
  for (const SampleLoudness& s : sample_loudness_cache)
    if (s.wave == plan.wave) return s.loudness;
  float loudness = 0.0f;
  const int64_t length = plan.length;
  const uint8_t* data = length > 0 ? view.span(plan.data, plan.length) : nullptr;
  if (data != nullptr) {
    const double rate = plan.fixed_pitch ? static_cast<double>(snapshot.pcm_frequency) : plan.wave_pitch / 1024.0;
    // The loop start must lie before the end, or the wrap below would take a remainder by zero.
    const bool looped = plan.looped && plan.loop_start < plan.length;
    int64_t begin, end;
    if (rate > 0.0) {
      begin = static_cast<int64_t>(rate / 100.0), end = static_cast<int64_t>(rate);
      if (!looped && rate >= static_cast<double>(length)) begin = length / 10, end = length;
    } else if (looped || length > 15768) {
      begin = 157, end = 15768;
    } else {
      begin = length / 10, end = length;
    }
    const int64_t loop_start = plan.loop_start;
    double sum = 0.0;
    for (int64_t i = begin; i < end; ++i) {
      int64_t k = i;
      if (k >= length) {
        if (!looped) continue;  // counts as 0
        k = (k - loop_start) % (length - loop_start) + loop_start;
      }
      // Left in signed 8-bit units, while bank frames are scaled to -1..1. The note gain therefore
      // carries the factor that brings a bank note to the level of the samples render_hq mixes.
      const double s = static_cast<int8_t>(data[k]);
      sum += s * s;
    }
    if (end > begin) loudness = static_cast<float>(std::sqrt(sum / static_cast<double>(end - begin)));
  }
  sample_loudness_cache.push_back(SampleLoudness{plan.wave, loudness});
  return loudness;
}

// Lays out 1.2 seconds of a roll without random variation and measures its RMS, so that the caller
// can divide it out. Missing zones, a rate of zero or a silent roll give 1, which keeps that
// division harmless.
float Mp2kShadow::roll_loudness(int32_t instrument, int32_t key, float rate, float accent) {
  uint32_t rate_bits, accent_bits;
  // The floats enter the cache key as bit patterns; memcpy copies them without breaking the
  // aliasing rules.
  std::memcpy(&rate_bits, &rate, 4);
  std::memcpy(&accent_bits, &accent, 4);
  const uint64_t id = (static_cast<uint64_t>(static_cast<uint16_t>(instrument)) << 48) ^
                      (static_cast<uint64_t>(static_cast<uint8_t>(key)) << 40) ^
                      (static_cast<uint64_t>(rate_bits) << 8) ^ accent_bits;
  for (const RollLoudness& r : roll_loudness_cache)
    if (r.key == id) return r.loudness;
  float loudness = 1.0f;
  NoteInstance note;
  start_note(note, instrument, static_cast<float>(key), 1.0f);
  if (note.zone_count > 0 && rate > 0.0f) {
    const HdZone& z = bank->zones[note.zones[0]];
    const double r = z.sample_rate;
    std::vector<float> buffer(static_cast<size_t>(1.2 * r) + z.frame_count, 0.0f);
    // At a rate of 10 the hits run from n = 0 to 11, since 12 / 10 is no longer below 1.2. The
    // buffer has room for a whole zone after that, so the last hit fits.
    for (int n = 0; n / static_cast<double>(rate) < 1.2; ++n) {
      const float scale = note.gain * z.gain * ((n & 1) ? accent : 1.0f);
      const size_t offset = static_cast<size_t>(r * n / rate);
      for (uint32_t f = 0; f < z.frame_count && offset + f < buffer.size(); ++f)
        buffer[offset + f] += bank->frames[z.first_frame + f] / 32768.0f * scale;
    }
    // The first 0.2 seconds are left out, as fewer hits overlap there than later in the roll.
    const size_t begin = static_cast<size_t>(0.2 * r), end = static_cast<size_t>(1.2 * r);
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(buffer[i]) * buffer[i];
    const double rms = end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
    if (rms > 1e-6) loudness = static_cast<float>(rms);
  }
  roll_loudness_cache.push_back(RollLoudness{id, loudness});
  return loudness;
}

// Adds one tick of a note to the ring, with gains moving linearly from the `from` to the `to`
// values. The ring slots must already be cleared for this tick, because everything here is added.
void Mp2kShadow::render_note(NoteInstance& note, float from_mono, float from_left, float from_right, float to_mono,
                             float to_left, float to_right, bool stereo, int64_t start, int64_t len) {
  int64_t first = 0;
  if (note.start_delay > 0) {
    // A waiting hit uses up whole ticks first. A delay of 900 in ticks of 800 samples leaves 100,
    // and the next tick starts the hit at its sample 100.
    if (note.start_delay >= len) {
      note.start_delay -= len;
      return;
    }
    first = note.start_delay;
    note.start_delay = 0;
  }
  // Stored even when no zone sounds, since the next tick ramps from these gains and a released
  // note holds them.
  note.last_mono = to_mono, note.last_left = to_left, note.last_right = to_right;
  if (!bank || note.zone_count == 0 || len <= 0) return;
  double step[NoteInstance::kMaxZones];
  float weight_left[NoteInstance::kMaxZones], weight_right[NoteInstance::kMaxZones];
  bool looped[NoteInstance::kMaxZones];
  for (int z = 0; z < note.zone_count; ++z) {
    const HdZone& zone = bank->zones[note.zones[z]];
    step[z] = zone_step(zone, note.key, output_rate);
    // Constant-power panning: a centred zone has an angle of a quarter pi and a weight of 1 on
    // both sides, and one at -1 has 1.414 on the left and 0 on the right.
    const float angle = (std::clamp(zone.pan, -1.0f, 1.0f) + 1.0f) * 0.7853982f;
    weight_left[z] = std::cos(angle) * 1.4142135f * zone.gain * note.gain;
    weight_right[z] = std::sin(angle) * 1.4142135f * zone.gain * note.gain;
    looped[z] = zone_loops(zone);
  }
  for (int64_t j = first; j < len; ++j) {
    float h = 1.0f;
    if (note.release_countdown >= 0) {
      if (note.release_countdown == 0) {
        // Marking the zones finished is what lets play_out drop the note.
        for (int z = 0; z < note.zone_count; ++z) note.finished[z] = true;
        break;
      }
      h = static_cast<float>(note.release_countdown) / static_cast<float>(note.release_length);
      --note.release_countdown;
    }
    float sum_left = 0.0f, sum_right = 0.0f;
    bool any = false;
    for (int z = 0; z < note.zone_count; ++z) {
      if (note.finished[z]) continue;
      any = true;
      const HdZone& zone = bank->zones[note.zones[z]];
      const float v = zone_value(*bank, zone, looped[z], note.positions[z]);
      sum_left += v * weight_left[z];
      sum_right += v * weight_right[z];
      if (!zone_advance(zone, looped[z], note.positions[z], step[z])) note.finished[z] = true;
    }
    if (!any) break;
    const float t = static_cast<float>(j) / static_cast<float>(len);
    const float left = (from_left + (to_left - from_left) * t) * h * sum_left;
    const float right = (from_right + (to_right - from_right) * t) * h * sum_right;
    float* group = ring[static_cast<uint64_t>(start + j) & (kRenderSlots - 1)].music;
    // The layout matches render_hq: a stereo driver uses 0 for right and 1 for left, otherwise 0
    // is mono and 2 and 3 are left and right.
    if (stereo) {
      group[0] += right;
      group[1] += left;
    } else {
      group[0] += (from_mono + (to_mono - from_mono) * t) * h * (sum_left + sum_right) / 2;
      group[2] += left;
      group[3] += right;
    }
  }
}

// Returns true when a map row takes the voice this tick, also if it is only ending, and false when
// no bank note applies. Either way the tails of earlier notes are rendered, so this must run for a
// voice on each tick in which they should go on.
bool Mp2kShadow::render_hd_voice(const GuestMemoryView& view, const DriverSnapshot& snapshot, uint32_t index,
                                 const VoicePlan& plan, bool stereo, int64_t start, int64_t len) {
  HdVoice& voice = hd_voices[index];
  const int32_t fade_cut = fade_samples(output_rate, 0.04);

  // Released notes play out with the gains they had; finished ones go, and
  // at most the newest 32 stay.
  const auto play_out = [&] {
    for (NoteInstance& n : voice.instances)
      if (n.start_delay == -1)
        render_note(n, n.last_mono, n.last_left, n.last_right, n.last_mono, n.last_left, n.last_right, stereo, start,
                    len);
    voice.instances.erase(std::remove_if(voice.instances.begin(), voice.instances.end(),
                                         [](const NoteInstance& n) { return !n.has_unfinished_zone(); }),
                          voice.instances.end());
    if (voice.instances.size() > HdVoice::kMaxInstances)
      voice.instances.erase(voice.instances.begin(),
                            voice.instances.end() - static_cast<std::ptrdiff_t>(HdVoice::kMaxInstances));
  };
  // Playing hits fade out and hits still waiting never start.
  const auto cut_listed = [&] {
    for (NoteInstance& n : voice.instances) {
      if (n.start_delay == 0) {
        begin_release(n, fade_cut);
        // Moves the hit from the roll's render loop to play_out, so it is rendered once per tick.
        // Notes already at -1 match neither branch and keep their running fade.
        n.start_delay = -1;
      } else if (n.start_delay > 0) {
        for (int z = 0; z < n.zone_count; ++z) n.finished[z] = true;
      }
    }
  };
  const auto release = [&](bool handled) {
    // The current note becomes a list entry before cut_listed runs; its -1 keeps the fade from
    // being set again. Clearing `sounding` afterwards stops the next tick from releasing it a
    // second time.
    if (voice.sounding && voice.current.has_unfinished_zone()) {
      NoteInstance n = voice.current;
      n.start_delay = -1;
      begin_release(n, fade_cut);
      voice.instances.push_back(n);
    }
    // A voice that stops also stops its roll.
    if (voice.sounding) cut_listed();
    voice.sounding = false;
    play_out();
    return handled;
  };

  if (plan.kind == kPlanNone || !bank) return release(false);
  const HdSampleMapRow* row = nullptr;
  // A row for this song wins over a row with song 0, wherever it stands in the map. A song's row
  // with a negative instrument can thus take a sample out of a general mapping.
  for (const HdSampleMapRow& r : sample_map) {
    if (r.sample != plan.wave) continue;
    if (r.song == snapshot.song_header) {
      row = &r;
      break;
    }
    if (r.song == 0 && row == nullptr) row = &r;
  }
  if (row == nullptr || row->instrument < 0 || plan.effect) return release(false);

  float key;
  if (row->fixed_key == -1) {
    if (plan.frequency == 0 || plan.wave_pitch == 0) return release(false);
    // A voice playing at the wave's own rate gets key 60 before transposing, and one at twice the
    // rate gets 72. The check above keeps zeros out of the division and the logarithm.
    key = static_cast<float>(12.0 * std::log2(plan.frequency * 1024.0 / plan.wave_pitch) + 60.0 + row->transpose);
  } else {
    key = static_cast<float>(row->fixed_key);
  }
  if (plan.kind == kPlanRunOut || plan.kind == kPlanCut) return release(true);

  const float to_mono = plan.mono_gain, to_left = plan.left_gain, to_right = plan.right_gain;
  double db = row->gain;
  if (row->intro_seconds > 0.0f) {
    const double elapsed = static_cast<double>(song_ticks) / kTicksPerSecond;
    // With a fade, an intro gain of -12 dB over 10 seconds adds -9 dB after 2.5 seconds and
    // reaches 0 at the end. Without one the whole amount applies until the intro is over.
    if (elapsed < row->intro_seconds)
      db += row->intro_fade ? row->intro_gain * (1.0 - elapsed / row->intro_seconds) : row->intro_gain;
  }
  const float g = static_cast<float>(std::pow(10.0, db / 20.0));
  const float loudness = sample_loudness(view, snapshot, plan);

  float from_mono, from_left, from_right;
  // Any other case starts a new note, including a continuing voice that has no note here or has
  // changed its wave. The new note starts at its target gains, and the old one fades over 30 ms
  // beneath it.
  if (plan.kind == kPlanContinue && voice.sounding && voice.wave == plan.wave) {
    from_mono = voice.current.last_mono, from_left = voice.current.last_left, from_right = voice.current.last_right;
  } else {
    from_mono = to_mono, from_left = to_left, from_right = to_right;
    if (voice.sounding && voice.current.has_unfinished_zone()) {
      NoteInstance n = voice.current;
      n.start_delay = -1;
      begin_release(n, fade_samples(output_rate, 0.03));
      voice.instances.push_back(n);
    }
    cut_listed();
    voice.sounding = true;
    voice.wave = plan.wave;
    voice.roll_phase = 0;
    voice.roll_hits = 0;
    voice.current = NoteInstance{};
    // For a roll the current note stays without zones and only carries the gains from tick to
    // tick.
    if (row->roll_rate <= 0.0f) start_note(voice.current, row->instrument, key, loudness * g);
  }

  if (row->roll_rate > 0.0f) {
    const float roll = roll_loudness(row->instrument, row->fixed_key, row->roll_rate, row->accent);
    double q = voice.roll_phase;
    // q is the next hit's place in this tick. With 800 samples and hits about 480 apart, hits fall
    // at 0 and 480, and the remaining 160 become the next tick's roll_phase.
    while (q < static_cast<double>(len)) {
      const float u1 = roll_random();
      NoteInstance hit;
      start_note(hit, row->instrument, key, 1.0f);
      if (hit.zone_count > 0) {
        hit.gain *= ((voice.roll_hits & 1) ? row->accent : 1.0f) * (1.0f + 0.08f * u1) * (loudness * g / roll);
        // Rounding can give exactly len; render_note then waits out this tick and starts the hit
        // on the first sample of the next.
        hit.start_delay = std::max<int64_t>(0, std::llround(q));
        voice.instances.push_back(hit);
      }
      ++voice.roll_hits;
      const float u2 = roll_random();
      q += (output_rate / row->roll_rate) * (1.0 + 0.06 * u2);
    }
    voice.roll_phase = q - static_cast<double>(len);
    for (NoteInstance& n : voice.instances)
      if (n.start_delay != -1) render_note(n, from_mono, from_left, from_right, to_mono, to_left, to_right, stereo,
                                           start, len);
    voice.current.last_mono = to_mono, voice.current.last_left = to_left, voice.current.last_right = to_right;
  } else {
    // Updated each tick so that pitch bends are followed; the zones chosen at the start stay.
    voice.current.key = key;
    render_note(voice.current, from_mono, from_left, from_right, to_mono, to_left, to_right, stereo, start, len);
  }
  play_out();
  return true;
}

void Mp2kShadow::update_tone_voices(const DriverSnapshot& snapshot) {
  const int32_t fade_new = std::max<int32_t>(1, static_cast<int32_t>(output_rate * 30 / 1000));
  const int32_t fade_stop = std::max<int32_t>(1, static_cast<int32_t>(output_rate * 50 / 1000));
  for (uint32_t c = 0; c < 3; ++c) {
    HdToneVoice& voice = hd_tone_voices[c];
    // There is one release copy per channel, so a new one replaces a fade still running. A channel
    // that is not sounding leaves the copy alone, and its fade can end undisturbed.
    const auto to_release_copy = [&](int32_t fade) {
      if (voice.sounding && voice.current.zone_count > 0) {
        voice.release = voice.current;
        std::copy(voice.steps, voice.steps + NoteInstance::kMaxZones, voice.release_steps);
        begin_release(voice.release, fade);
      }
    };
    const auto release = [&] {
      to_release_copy(fade_stop);
      voice.sounding = false;
      voice.last_status = 0;
    };
    int32_t row_index = -1;
    for (size_t r = 0; r < psg_map.size(); ++r) {
      if (psg_map[r].song == snapshot.song_header && psg_map[r].channel == static_cast<int32_t>(c)) {
        row_index = static_cast<int32_t>(r);
        break;
      }
    }
    if (row_index < 0 || !bank || psg_map[row_index].instrument < 0 || snapshot.tone_effect[c]) {
      voice.mapped = false;
      release();
      continue;
    }
    voice.mapped = true;
    const uint8_t s = snapshot.tone_status[c];
    if ((s & 0xC7) == 0) {
      release();
      continue;
    }
    const HdPsgMapRow& row = psg_map[row_index];
    const uint8_t k = snapshot.tone_key[c];
    const uint8_t phase = s & 7, last_phase = voice.last_status & 7;
    // A new attack shows as entering phase 3 from another phase, entering phase 2 from anything
    // but 2 or 3, or bit 0x40 going from set to clear. Going from 3 to 2 holds the note; going
    // from 2 to 3 starts one.
    const bool no_attack = (phase != 3 || last_phase == 3) && (phase != 2 || last_phase == 2 || last_phase == 3) &&
                           (!(voice.last_status & 0x40) || (s & 0x40));
    if (!(voice.sounding && row_index == voice.last_row && k == voice.last_key && no_attack)) {
      ++hd_tone_notes[c];
      to_release_copy(fade_new);
      const float key = k + row.transpose;
      start_note(voice.current, row.instrument, key, static_cast<float>(std::pow(10.0, row.gain / 20.0)));
      // start_note matches the loudest zone alone, so notes with several zones are lowered by 3 dB
      // to allow for their sum.
      if (voice.current.zone_count >= 2) voice.current.gain *= 0.70710677f;
      for (int z = 0; z < voice.current.zone_count; ++z)
        voice.steps[z] = zone_step(bank->zones[voice.current.zones[z]], key, output_rate);
      voice.sounding = voice.current.zone_count > 0;
    }
    voice.last_key = k;
    voice.last_row = row_index;
    voice.last_status = s;
  }
}

// Must be called once per output sample and channel, as each call advances the positions and the
// fade. A second call would raise the pitch and shorten the release.
float Mp2kShadow::hd_tone_sample(uint32_t channel) {
  if (channel > 2 || !bank) return 0.0f;
  HdToneVoice& voice = hd_tone_voices[channel];
  const auto sum = [&](NoteInstance& note, const double* steps) {
    float total = 0.0f;
    for (int z = 0; z < note.zone_count; ++z) {
      if (note.finished[z]) continue;
      const HdZone& zone = bank->zones[note.zones[z]];
      const bool looped = zone_loops(zone);
      total += zone_value(*bank, zone, looped, note.positions[z]) * zone.gain;
      if (!zone_advance(zone, looped, note.positions[z], steps[z])) note.finished[z] = true;
    }
    return total * note.gain;
  };
  float out = 0.0f;
  if (voice.sounding) out += sum(voice.current, voice.steps);
  if (voice.release.release_countdown > 0) {
    const float h = static_cast<float>(voice.release.release_countdown) / static_cast<float>(voice.release.release_length);
    out += sum(voice.release, voice.release_steps) * h;
    --voice.release.release_countdown;
  }
  return out;
}

}  // namespace gba
