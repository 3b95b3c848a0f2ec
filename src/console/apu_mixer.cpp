// The mixer: once per 1024-cycle tick it renders the tick's output samples
// from the tone channels' band-limited accumulators and the FIFO samples,
// logs them and pushes them into the output ring. The output controls
// (music and effects volume, placement, the soft filter, mute) are read at
// the start of each tick and glide in over about 30 ms.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/apu.h"
#include "console/hd_bank.h"
#include "runtime/env.h"

int g_apu_music_volume = 100;
int g_apu_effects_volume = 100;
int g_apu_placement_on = 0;
int g_apu_placement_pan = 0;
int g_apu_placement_gain = 1000;
int g_apu_soft = 0;
int g_apu_mute = 0;

namespace gba {

void store_mix_volumes(int music, int effects) {
  g_apu_music_volume = std::clamp(music, 0, 100);
  g_apu_effects_volume = std::clamp(effects, 0, 100);
}

void store_placement(uint32_t on, float pan, float gain) {
  g_apu_placement_on = static_cast<int>(on & 0xFF);
  if (!std::isnan(pan)) g_apu_placement_pan = static_cast<int>(std::clamp(pan, -1.0f, 1.0f) * 1000.0f);
  if (!std::isnan(gain)) g_apu_placement_gain = static_cast<int>(std::clamp(gain, 0.0f, 1.0f) * 1000.0f);
}

void store_soft(uint32_t on) { g_apu_soft = static_cast<int>(on & 0xFF); }
void store_mute(uint32_t on) { g_apu_mute = static_cast<int>(on & 0xFF); }

namespace {

// The raw dump: QUILLON_AUDIO_RAW names a file that receives every frame
// pushed in the process, left then right as little-endian i16, no header.
std::FILE* raw_dump_file() {
  static std::FILE* const file = [] {
    const char* path = env_text("QUILLON_AUDIO_RAW");
    return path && *path ? std::fopen(path, "wb") : nullptr;
  }();
  return file;
}

// Clamp to the bias window, scale to 16 bits, round half away from zero.
// Beyond 16 bits (a bias far from 0x200) the value saturates.
int16_t to_output(float v, float low, float high) {
  v = std::clamp(v, low, high) * 48.0f;  // at most 48 x 1023 from zero
  // Half away from zero without a library call: the conversion truncates,
  // and the remainder it leaves is exact in float.
  int32_t r = static_cast<int32_t>(v);
  const float rest = v - static_cast<float>(r);
  if (rest >= 0.5f) ++r;
  if (rest <= -0.5f) --r;
  return static_cast<int16_t>(std::clamp(r, -32768, 32767));
}

float biquad(BiquadFilter& f, float x) {
  const float y = f.b0 * x + f.z1;
  f.z1 = f.b1 * x - f.a1 * y + f.z2;
  f.z2 = f.b2 * x - f.a2 * y;
  return y;
}

}  // namespace

void Apu::update_mix_params() {
  music_target = g_apu_music_volume / 100.0f;
  effects_target = g_apu_effects_volume / 100.0f;
  if (g_apu_placement_on != 0) {
    const float p = std::clamp(g_apu_placement_pan / 1000.0f, -1.0f, 1.0f);
    const float angle = (p + 1.0f) * 0.7853982f;
    const float g = g_apu_placement_gain / 1000.0f;
    pan_left_target = std::cos(angle) * 1.4142135f * g;
    pan_right_target = std::sin(angle) * 1.4142135f * g;
  } else {
    pan_left_target = pan_right_target = 1.0f;
  }
  const uint8_t placement = static_cast<uint8_t>(g_apu_placement_on);
  if (placement != placement_on) {
    placement_on = placement;
    pan_left_gain = pan_right_gain = 1.0f;
  }
  const uint8_t soft = static_cast<uint8_t>(g_apu_soft);
  if (soft != soft_on) {
    soft_on = soft;
    soft_left.z1 = soft_left.z2 = soft_right.z1 = soft_right.z2 = 0.0f;
  }
  const int32_t fs = static_cast<int32_t>(kConsoleClockHz / cycles_per_sample);
  if (fs != rate_seen) {
    rate_seen = fs;
    glide = static_cast<float>(1.0 - std::exp(-1.0 / (0.03 * fs)));
    // Low-pass at 5,500 Hz, Q = 1/sqrt(2).
    const double w = 34557.52 / fs;
    const double alpha = std::sin(w) / 1.4142;
    const double c = std::cos(w);
    for (BiquadFilter* f : {&soft_left, &soft_right}) {
      f->b0 = f->b2 = static_cast<float>((1 - c) / 2 / (1 + alpha));
      f->b1 = static_cast<float>((1 - c) / (1 + alpha));
      f->a1 = static_cast<float>(-2 * c / (1 + alpha));
      f->a2 = static_cast<float>((1 - alpha) / (1 + alpha));
    }
  }
}

void Apu::mix_tick() {
  const uint32_t n = samples_per_tick();
  update_mix_params();
  if (wave_repair_pending) restore_wave_ram();
  // The music driver's shadow takes its mode request and follows the
  // driver's tick here, before the rest of the tick is mixed.
  if (shadow_armed) {
    const int request = g_apu_shadow_mode_request.exchange(-1, std::memory_order_acq_rel);
    if (request >= 0) shadow.set_mode(static_cast<ShadowMode>(request > 3 ? 3 : request));
    // A bank installed since the last tick is taken even outside the HD
    // mode, so that switching to it later finds it in place.
    if (shadow.mode == ShadowMode::hd || hd_generation() != hd_generation_seen) refresh_hd();
    shadow.tick(memory, frames_total, cycles_per_sample);
  }
  if (!master_enable && !shadow_armed) {
    // What mix_position and mix_sample make of each position while the
    // master switch is off and no shadow follows the driver: the output
    // gains glide on, nothing crossfades, the samples are silence.
    for (; produced < n; ++produced) {
      glide_gains();
      crossfade = 0.0f;
      left[produced] = right[produced] = 0;
      staging[produced] = ApuMixRecord{};
    }
  } else {
    for (; produced < n; ++produced) mix_position(produced);
  }
  std::FILE* const raw = raw_dump_file();
  for (uint32_t p = 0; p < n; ++p) {
    if (!mix_log.empty()) mix_log[frames_total & (kApuMixLogRecords - 1)] = staging[p];
    push_frame(g_apu_mute ? StereoFrame{0, 0} : StereoFrame{left[p], right[p]}, raw);
  }
  produced = 0;
  // The last sample of each FIFO holds into the next tick.
  for (SoundFifo* f : {&fifo_a, &fifo_b}) std::fill(f->tick_samples, f->tick_samples + 16, f->tick_samples[n - 1]);
  if (output_hook && ring_pending() >= kApuOutputHookFrames) output_hook(output_hook_user);
}

void Apu::refresh_hd() {
  const int generation = hd_generation();
  if (generation != hd_generation_seen) {
    hd_generation_seen = generation;
    std::lock_guard<std::mutex> lock(hd_sound_mutex());
    HdInstalled installed = hd_installed_locked();
    shadow.install_hd(std::move(installed.bank), installed.sample_map, installed.psg_map);
  }
  // The hardware channels' standard deviation, in their own levels.
  static constexpr double kDuty[4] = {0.125, 0.25, 0.5, 0.75};
  const SquareChannel* squares[2] = {&ch1, &ch2};
  for (int i = 0; i < 2; ++i) {
    const SquareChannel& c = *squares[i];
    const double d = kDuty[c.duty & 3];
    tone_loudness[i].loudness_target = c.active ? static_cast<float>(c.volume * 2 * std::sqrt(d * (1 - d))) : 0.0f;
  }
  float wave_target = 0.0f;
  if (ch3.active && ch3.dac_on) {
    static constexpr double kVolume[4] = {0.0, 1.0, 0.5, 0.25};
    const double f = ch3.force_75 ? 0.75 : kVolume[ch3.volume_code & 3];
    const uint32_t n = ch3.two_banks ? 64 : 32;
    double sum = 0.0, squares_sum = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t index = (ch3.bank * 32u + k) & 63u;
      const uint8_t byte = ch3.wave_ram[index >> 1];
      const uint32_t nibble = (index & 1) ? (byte & 0x0F) : (byte >> 4);
      const double v = (2.0 * nibble - 15.0) * f;
      sum += v;
      squares_sum += v * v;
    }
    const double mean = sum / n;
    wave_target = static_cast<float>(std::sqrt(std::max(0.0, squares_sum / n - mean * mean)));
  }
  tone_loudness[2].loudness_target = wave_target;
}

bool Apu::hd_tone(uint32_t i, float o, float& hd_left, float& hd_right) {
  const HdToneVoice& voice = shadow.hd_tone_voices[i];
  ToneLoudness& t = tone_loudness[i];
  float u;
  if (voice.sounding) {
    t.loudness_held = t.loudness;
    u = t.loudness;
  } else if (voice.release.release_countdown > 0 || voice.mapped) {
    u = t.loudness_held;
  } else {
    return false;
  }
  float hd = shadow.hd_tone_sample(i) * u;
  t.hd_power += (hd * hd - t.hd_power) * 5.086263e-6f;
  const float d = o - t.mean;
  t.hw_variance += (d * d - t.hw_variance) * 5.086263e-6f;
  if (t.hd_power > 0.0001f) {
    const float q = t.hw_variance / t.hd_power;
    t.loudness_ratio = q < 0.0f ? 0.5f : std::clamp(std::sqrt(q), 0.5f, 4.0f);
  }
  hd *= t.loudness_ratio;
  const bool to_left = enables[2 * i] != 0, to_right = enables[2 * i + 1] != 0;
  if (to_left && to_right) {
    hd_left += hd;
    hd_right += hd;
  } else if (to_left) {
    hd_left += 0.951f * hd;
    hd_right += 0.309f * hd;
  } else if (to_right) {
    hd_left += 0.309f * hd;
    hd_right += 0.951f * hd;
  }
  return true;
}

void Apu::glide_gains() {
  music_gain += (music_target - music_gain) * glide;
  effects_gain += (effects_target - effects_gain) * glide;
  pan_left_gain += (pan_left_target - pan_left_gain) * glide;
  pan_right_gain += (pan_right_target - pan_right_gain) * glide;
}

void Apu::mix_position(uint32_t p) {
  glide_gains();
  float shadow_left = 0.0f, shadow_right = 0.0f;
  uint32_t keep = 3;
  if (!shadow_armed || !shadow_frame(frames_total + p, shadow_left, shadow_right, keep)) {
    // No render here: nothing of it, and both FIFOs play in full.
    shadow_left = shadow_right = 0.0f;
    keep = 3;
    crossfade = 0.0f;
  } else if (shadow.mode != ShadowMode::off && shadow.has_render(frames_total + p + 128)) {
    // Fade in only once the renders are well ahead of the output.
    crossfade = std::min(1.0f, crossfade + 0.0078125f);
  } else {
    crossfade = std::max(0.0f, crossfade - 0.0078125f);
  }
  mix_sample(p, keep, shadow_left, shadow_right, crossfade);
}

bool Apu::shadow_frame(uint64_t frame, float& out_left, float& out_right, uint32_t& keep) {
  RenderSlot slot;
  if (!shadow.lookup(frame, slot)) return false;
  const float ca = a_full ? 4.0f : 2.0f;
  const float cb = b_full ? 4.0f : 2.0f;
  // One group (music or effects) as the FIFOs would carry it: A has the
  // right half (or the mono mix), B the left half of a stereo driver.
  const auto sides = [&](const float* g, float& l, float& r) {
    l = r = 0.0f;
    if (slot.upmix && a_left && a_right) {
      l = g[2] * ca;
      r = g[3] * ca;
    } else {
      if (a_left) l = g[0] * ca;
      if (a_right) r = g[0] * ca;
    }
    if (slot.driver_stereo) {
      if (b_left) l += g[1] * cb;
      if (b_right) r += g[1] * cb;
    }
  };
  float music_l, music_r, effects_l, effects_r;
  sides(slot.music, music_l, music_r);
  sides(slot.effects, effects_l, effects_r);
  float el, er;
  effects_sides(effects_l, effects_r, el, er);
  out_left = music_l * music_gain + el;
  out_right = music_r * music_gain + er;
  // A mono driver leaves FIFO B to the game.
  keep = slot.driver_stereo ? 0 : 2;
  return true;
}

void Apu::mix_sample(uint32_t p, uint32_t keep, float shadow_left, float shadow_right, float m) {
  ApuMixRecord& record = staging[p];
  if (!master_enable) {
    left[p] = right[p] = 0;
    record = ApuMixRecord{};
    return;
  }
  if (clock_.cycles_per_sample != cycles_per_sample) clock_ = sample_clock(cycles_per_sample);
  // A silent channel whose last step has settled outputs 0 and changes
  // nothing: it only moves its accumulator on.
  const bool quiet[4] = {!ch1.active, !ch2.active, !(ch3.active && ch3.dac_on), !ch4.active};
  if (!quiet[0] || !blep[0].idle()) square_run_sample(ch1, &sweep, clock_, blep[0]);
  if (!quiet[1] || !blep[1].idle()) square_run_sample(ch2, nullptr, clock_, blep[1]);
  if (!quiet[2] || !blep[2].idle()) wave_run_sample(ch3, clock_, blep[2]);
  if (!quiet[3] || !blep[3].idle()) noise_run_sample(ch4, clock_, blep[3]);
  float o[4];
  for (int i = 0; i < 4; ++i) o[i] = quiet[i] && blep[i].idle() ? blep[i].skip() : blep[i].output();

  for (int i = 0; i < 3; ++i) {
    ToneLoudness& t = tone_loudness[i];
    t.loudness += (t.loudness_target - t.loudness) * 0.008f;
    t.mean += (o[i] - t.mean) * 0.0005f;
  }

  float psg_left = 0.0f, psg_right = 0.0f;
  float hd_left = 0.0f, hd_right = 0.0f;
  const bool hd_mode = shadow_armed && shadow.mode == ShadowMode::hd;
  if (!shadow_armed || shadow.mode == ShadowMode::off) {
    // The hardware tone mix: the enabled channels, no output gains.
    for (int i = 0; i < 4; ++i) {
      if (enables[2 * i]) psg_left += o[i];
      if (enables[2 * i + 1]) psg_right += o[i];
    }
  } else {
    // Following the driver: the channels it plays for a sound effect go at
    // the effects volume (and placement), the rest at the music volume.
    float music_l = 0.0f, music_r = 0.0f, effects_l = 0.0f, effects_r = 0.0f;
    for (int i = 0; i < 4; ++i) {
      // In the HD mode a melodic channel with an instrument voice is
      // replaced by it (the noise channel never is).
      if (hd_mode && i < 3 && hd_tone(static_cast<uint32_t>(i), o[i], hd_left, hd_right)) continue;
      const bool effect = shadow.tone_is_effect[i] != 0;
      if (enables[2 * i]) (effect ? effects_l : music_l) += o[i];
      if (enables[2 * i + 1]) (effect ? effects_r : music_r) += o[i];
    }
    float el, er;
    effects_sides(effects_l, effects_r, el, er);
    psg_left = music_l * music_gain + el;
    psg_right = music_r * music_gain + er;
  }
  if (soft_on) {
    psg_left = biquad(soft_left, psg_left);
    psg_right = biquad(soft_right, psg_right);
  }

  const int8_t sample_a = fifo_a.tick_samples[p];
  const int8_t sample_b = fifo_b.tick_samples[p];
  float a = static_cast<float>(a_full ? sample_a * 4 : (sample_a * 4) >> 1);
  float b = static_cast<float>(b_full ? sample_b * 4 : (sample_b * 4) >> 1);
  if (!(keep & 1)) a *= 1.0f - m;
  if (!(keep & 2)) b *= 1.0f - m;
  const float fifo_left = (a_left ? a : 0.0f) + (b_left ? b : 0.0f);
  const float fifo_right = (a_right ? a : 0.0f) + (b_right ? b : 0.0f);

  // (volume + 1) x 4 / D with D = 2^(4 - psg_ratio): powers of two, exact.
  static constexpr float kRatioScale[4] = {0.25f, 0.5f, 1.0f, 2.0f};
  const float ratio = kRatioScale[psg_ratio & 3];
  float out_left = (left_volume + 1) * (hd_left * music_gain + psg_left) * ratio + fifo_left + m * shadow_left;
  float out_right = (right_volume + 1) * (hd_right * music_gain + psg_right) * ratio + fifo_right + m * shadow_right;

  const int32_t bias = soundbias & 0x3FF;
  if (hd_mode) {
    // Recorded instruments can peak above what the game's mix ever reached:
    // keep them inside the bias window, dropping at once, recovering slowly.
    const float headroom = static_cast<float>(std::min(bias, 1023 - bias) - 2);
    const float peak = std::max(std::fabs(out_left), std::fabs(out_right));
    const float g = peak > headroom && headroom > 0.0f ? headroom / peak : 1.0f;
    if (g < limiter_gain)
      limiter_gain = g;
    else
      limiter_gain += (1.0f - limiter_gain) * 0.0001f;
    out_left *= limiter_gain;
    out_right *= limiter_gain;
  } else {
    limiter_gain = 1.0f;
  }
  const float low = static_cast<float>(-bias);
  const float high = static_cast<float>(1023 - bias);
  left[p] = to_output(out_left, low, high);
  right[p] = to_output(out_right, low, high);

  record.mono = static_cast<int16_t>((left[p] + right[p]) / 2);
  record.left = left[p];
  record.right = right[p];
  record.ch1 = static_cast<int16_t>(blep[0].level);
  record.ch2 = static_cast<int16_t>(blep[1].level);
  record.ch3 = static_cast<int16_t>(blep[2].level);
  record.ch4 = static_cast<int16_t>(blep[3].level);
  record.fifo_a = sample_a;
  record.fifo_b = sample_b;
}

void Apu::effects_sides(float effects_left, float effects_right, float& out_left, float& out_right) const {
  if (placement_on) {
    // Placed effects: their mono mix, panned.
    const float k = (effects_left + effects_right) * 0.5f * effects_gain;
    out_left = pan_left_gain * k;
    out_right = pan_right_gain * k;
  } else {
    out_left = effects_gain * effects_left;
    out_right = effects_gain * effects_right;
  }
}

void Apu::push_frame(StereoFrame frame, std::FILE* raw) {
  if (std::FILE* f = raw) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(frame.left), static_cast<uint8_t>(frame.left >> 8),
                              static_cast<uint8_t>(frame.right), static_cast<uint8_t>(frame.right >> 8)};
    std::fwrite(bytes, 1, 4, f);
  }
  ring_frames[ring_write] = frame;
  ring_write = (ring_write + 1) & (kApuRingFrames - 1);
  // A consumer that falls behind loses the oldest frames, never the newest.
  if (ring_write == ring_read) ring_read = (ring_read + 1) & (kApuRingFrames - 1);
  ++frames_total;
}

uint64_t Apu::drain_stereo(StereoFrame* destination, uint64_t n) {
  uint64_t copied = 0;
  while (copied < n && ring_read != ring_write) {
    destination[copied++] = ring_frames[ring_read];
    ring_read = (ring_read + 1) & (kApuRingFrames - 1);
  }
  return copied;
}

uint64_t Apu::drain_mono(int16_t* destination, uint64_t n) {
  uint64_t copied = 0;
  while (copied < n && ring_read != ring_write) {
    const StereoFrame& f = ring_frames[ring_read];
    destination[copied++] = static_cast<int16_t>((f.left + f.right) / 2);
    ring_read = (ring_read + 1) & (kApuRingFrames - 1);
  }
  return copied;
}

}  // namespace gba
