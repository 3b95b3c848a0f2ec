#include "host/resampler.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Beyond these the configuration is nonsense for audio; refusing them keeps
// the size arithmetic far from overflow.
constexpr uint64_t kMaxBankValues = uint64_t{1} << 28;
constexpr double kMaxRingValues = static_cast<double>(uint64_t{1} << 30);

int64_t frames_of(double ms, double rate) { return std::llround(ms * rate / 1000.0); }

uint64_t ring_index(const Resampler& r, int64_t frame) { return static_cast<uint64_t>(frame) & r.ring_mask; }

// Frames [first, first + n) of the first channel, or of left + right
// (`both`), into the search scratch: the searches then run on contiguous
// values instead of ring indices.
const float* gather(Resampler& r, int64_t first, int64_t n, bool both) {
  float* out = r.search.get();
  const uint64_t channels = static_cast<uint64_t>(r.config.channels);
  const bool sum = both && channels == 2;
  uint64_t at = ring_index(r, first);
  for (int64_t i = 0; i < n; ++i) {
    const float* f = &r.ring[at * channels];
    out[i] = sum ? f[0] + f[1] : f[0];
    at = (at + 1) & r.ring_mask;
  }
  return out;
}

// Sum of a[j] x b[j] for j = 0, stride, ... below n, in four chains so that
// the adds do not wait on each other.
double dot(const float* a, const float* b, int64_t n, int64_t stride) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int64_t j = 0;
  for (; j + 3 * stride < n; j += 4 * stride) {
    s0 += static_cast<double>(a[j]) * b[j];
    s1 += static_cast<double>(a[j + stride]) * b[j + stride];
    s2 += static_cast<double>(a[j + 2 * stride]) * b[j + 2 * stride];
    s3 += static_cast<double>(a[j + 3 * stride]) * b[j + 3 * stride];
  }
  for (; j < n; j += stride) s0 += static_cast<double>(a[j]) * b[j];
  return (s0 + s1) + (s2 + s3);
}

// Normalised cross-correlation from its three sums.
double normalised(double ab, double aa, double bb) { return ab / (std::sqrt(aa * bb) + 1e-9); }

void build_bank(float* bank, int32_t taps, int32_t phases, int32_t half, double cutoff) {
  for (int32_t p = 0; p < phases; ++p) {
    float* row = bank + static_cast<size_t>(p) * taps;
    double sum = 0;
    for (int32_t k = 0; k < taps; ++k) {
      const double x = (k + 1 - half) - static_cast<double>(p) / phases;
      const double u = x / half;
      const double w =
          std::fabs(u) < 1 ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0.0;
      const double c = std::fabs(x * cutoff) < 1e-9 ? cutoff : std::sin(kPi * x * cutoff) / (kPi * x);
      row[k] = static_cast<float>(w * c);
      sum += row[k];
    }
    if (sum > 1e-12)
      for (int32_t k = 0; k < taps; ++k) row[k] = static_cast<float>(row[k] / sum);
  }
}

// The period of a new bridge loop ending at frame v: the one from loop_min
// to loop_max whose preceding period best matches the newest audio, refined
// between whole frames by the parabola through the scores around the best,
// so that a steady tone loops without a phase step.
double bridge_period(Resampler& r, int64_t v, int64_t loop_min, int64_t loop_max, double fade) {
  const int64_t write = static_cast<int64_t>(r.write_position);
  const int64_t oldest = write - static_cast<int64_t>(r.capacity);
  const int64_t k = static_cast<int64_t>(std::ceil(fade));
  int64_t top = loop_max;
  // Every frame the loop, its fade and the comparison read must still be in
  // the ring and at or after `half`.
  while (top >= loop_min) {
    const int64_t lowest = std::min(v - 2 * top - k, v - top - loop_min + 1);
    if (lowest >= r.half && lowest - r.half + 1 >= oldest) break;
    --top;
  }
  if (top < loop_min) return static_cast<double>(loop_min);
  // x[0 .. span) are the frames up to v; the newest loop_min of them are
  // compared with the loop_min that end p frames earlier.
  const int64_t span = top + loop_min;
  const float* x = gather(r, v - span + 1, span, false);
  const float* newest = x + top;
  const double aa = dot(newest, newest, loop_min, 1);
  double bb = dot(newest - loop_min, newest - loop_min, loop_min, 1);
  int64_t best = loop_min;
  double best_score = -2, before = 0, after = 0, previous = 0;
  bool after_pending = false;
  for (int64_t p = loop_min; p <= top; ++p) {
    const float* earlier = newest - p;
    if (p > loop_min) {  // the window moved one frame back
      bb += static_cast<double>(earlier[0]) * earlier[0] -
            static_cast<double>(earlier[loop_min]) * earlier[loop_min];
    }
    const double score = normalised(dot(newest, earlier, loop_min, 1), aa, bb);
    if (after_pending) {
      after = score;
      after_pending = false;
    }
    if (score > best_score) {
      best_score = score;
      best = p;
      before = previous;
      after_pending = true;
    }
    previous = score;
  }
  if (best == loop_min || best == top || after_pending) return static_cast<double>(best);
  const double curve = before - 2 * best_score + after;
  if (!(curve < -1e-12)) return static_cast<double>(best);
  const double offset = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
  return static_cast<double>(best) + offset;
}

// The splice distance, loop_min to loop_max in steps of 2, whose frames
// best match those from e (every second frame of left + right).
int64_t splice_distance(Resampler& r, int64_t e, int64_t loop_min, int64_t loop_max) {
  const float* z = gather(r, e, loop_max + loop_min, true);
  const double aa = dot(z, z, loop_min, 2);
  int64_t best = loop_min;
  double best_score = -2;
  for (int64_t d = loop_min; d <= loop_max; d += 2) {
    const double score = normalised(dot(z, z + d, loop_min, 2), aa, dot(z + d, z + d, loop_min, 2));
    if (score > best_score) {
      best_score = score;
      best = d;
    }
  }
  return best;
}

void blend(float* v, const float* toward, double weight, int channels) {
  for (int c = 0; c < channels; ++c) v[c] = static_cast<float>(v[c] + (toward[c] - v[c]) * weight);
}

}  // namespace

int resampler_init(Resampler* state, const ResamplerConfig& config) {
  if (!state) return 1;
  if (config.channels != 1 && config.channels != 2) return 2;
  if (config.taps < 4 || config.taps % 2 != 0) return 3;
  if (config.phases < 16) return 4;
  if (!(config.in_rate > 0) || !(config.out_rate > 0)) return 5;

  Resampler r;
  r.config = config;
  r.half = config.taps / 2;
  const uint64_t bank_values = static_cast<uint64_t>(config.phases) * static_cast<uint64_t>(config.taps);
  if (bank_values > kMaxBankValues) return 6;
  r.bank.reset(new (std::nothrow) float[bank_values]);
  if (!r.bank) return 6;
  const double cutoff = config.in_rate > config.out_rate ? 0.92 * config.out_rate / config.in_rate : 0.92;
  build_bank(r.bank.get(), config.taps, config.phases, r.half, cutoff);

  const double span_ms = std::max({40 + config.start_ms, config.target_ms + 40, config.max_ms});
  const double frames = std::floor(span_ms * config.in_rate / 1000) + config.taps + 2;
  if (!(frames * 2 * config.channels < kMaxRingValues) || frames < config.taps + 2) return 7;
  r.capacity = static_cast<uint64_t>(frames);
  uint64_t storage = 1;
  while (storage < r.capacity) storage <<= 1;
  r.ring_mask = storage - 1;
  r.ring.reset(new (std::nothrow) float[storage * static_cast<uint64_t>(config.channels)]());
  if (!r.ring) return 7;
  // Room for the searches' frames, with a margin for the input rate the
  // pacer may set later.
  const double search = std::ceil((config.loop_max_ms + config.loop_min_ms) * config.in_rate * 1.25 / 1000) + 8;
  if (!(search < kMaxRingValues)) return 7;
  r.search_frames = static_cast<int64_t>(std::max(search, 16.0));
  r.search.reset(new (std::nothrow) float[static_cast<size_t>(r.search_frames)]());
  if (!r.search) return 7;

  r.read_position = r.half - 1;
  r.step = config.in_rate / config.out_rate;
  r.start_threshold_ms = std::max(config.start_ms, config.target_ms);
  r.minimum_fill_ms = 1e30;
  *state = std::move(r);
  return 0;
}

void resampler_free(Resampler* state) {
  if (state) *state = Resampler{};
}

void resampler_push(Resampler* state, const int16_t* frames, uint64_t count) {
  if (!state || !state->ring || !frames || count == 0) return;
  Resampler& r = *state;
  const uint64_t cap = r.capacity;
  const uint64_t storage = r.ring_mask + 1;
  const uint64_t channels = static_cast<uint64_t>(r.config.channels);
  // From the frame at index `room` on, each frame pushes the oldest one out.
  const double room = static_cast<double>(cap - 1) - (static_cast<double>(r.write_position) - r.read_position);
  if (room < static_cast<double>(count)) {
    const uint64_t first_drop = room <= 0 ? 0 : static_cast<uint64_t>(std::ceil(room));
    const uint64_t drops = count - first_drop;
    r.read_position += static_cast<double>(drops);
    r.stats.overflow_drops += drops;
    // The loop's frames may be among those overwritten: the stream goes on
    // from the new read position.
    r.bridge_active = 0;
  }
  constexpr float kScale = 1.0f / 32768.0f;
  uint64_t done = 0;
  uint64_t write = r.write_position;
  while (done < count) {
    const uint64_t at = write & r.ring_mask;
    const uint64_t n = std::min(count - done, storage - at);
    float* to = &r.ring[at * channels];
    const int16_t* from = frames + done * channels;
    for (uint64_t i = 0; i < n * channels; ++i) to[i] = from[i] * kScale;
    done += n;
    write += n;
  }
  r.write_position = write;
  r.stats.frames_pushed += count;
}

void resampler_interpolate(const Resampler* state, double x, float* out) {
  const Resampler& r = *state;
  const double whole = std::floor(x);
  int32_t phase = static_cast<int32_t>((x - whole) * r.config.phases);
  phase = std::clamp(phase, 0, r.config.phases - 1);
  const int32_t taps = r.config.taps;
  const float* h = &r.bank[static_cast<size_t>(phase) * taps];
  const uint64_t storage = r.ring_mask + 1;
  const uint64_t first = ring_index(r, static_cast<int64_t>(whole) - r.half + 1);
  const float* ring = r.ring.get();
  if (r.config.channels == 2) {
    // Taps are even: two chains a channel, so the adds overlap.
    float left0 = 0, left1 = 0, right0 = 0, right1 = 0;
    if (first + taps <= storage) {
      const float* f = ring + first * 2;
      for (int32_t k = 0; k < taps; k += 2) {
        left0 += h[k] * f[2 * k];
        right0 += h[k] * f[2 * k + 1];
        left1 += h[k + 1] * f[2 * k + 2];
        right1 += h[k + 1] * f[2 * k + 3];
      }
    } else {
      for (int32_t k = 0; k < taps; k += 2) {
        const uint64_t i = (first + k) & r.ring_mask, j = (first + k + 1) & r.ring_mask;
        left0 += h[k] * ring[2 * i];
        right0 += h[k] * ring[2 * i + 1];
        left1 += h[k + 1] * ring[2 * j];
        right1 += h[k + 1] * ring[2 * j + 1];
      }
    }
    out[0] = left0 + left1;
    out[1] = right0 + right1;
    return;
  }
  float sum = 0;
  for (int32_t k = 0; k < taps; ++k) sum += h[k] * ring[(first + k) & r.ring_mask];
  out[0] = sum;
}

void resampler_pull(Resampler* state, int16_t* out, uint64_t count) {
  if (!out) return;
  if (!state || !state->ring) {
    const uint64_t channels = state && state->config.channels == 1 ? 1 : 2;
    std::fill(out, out + count * channels, int16_t{0});
    return;
  }
  Resampler& r = *state;
  const ResamplerConfig& c = r.config;
  const int channels = c.channels;
  const double in_rate = c.in_rate, out_rate = c.out_rate;
  const int64_t write = static_cast<int64_t>(r.write_position);

  const double fill_ms = std::max(0.0, static_cast<double>(r.write_position) - r.read_position) * 1000 / in_rate;
  r.last_fill_ms = fill_ms;
  if (!r.started && fill_ms >= r.start_threshold_ms) r.started = 1;

  // Steer the ratio toward the target fill, gently.
  const double error = fill_ms > c.target_ms - c.deadband_ms && fill_ms < c.target_ms + c.deadband_ms
                           ? 0.0
                           : (fill_ms - c.target_ms) / c.target_ms;
  r.filtered_error += 12 / (c.smoothing + 12) * (error - r.filtered_error);
  const double desired = std::clamp(c.gain * r.filtered_error, -c.max_correction, c.max_correction);
  const double limit = c.slew_percent / 100 * 0.012;
  r.correction += std::clamp(desired - r.correction, -limit, limit);
  r.step = in_rate / out_rate * (1 + r.correction);
  r.last_correction = r.correction;

  // What stays buffered above target + margin over a whole window is trimmed.
  if (r.started && c.trim_margin_ms > 0) {
    r.minimum_fill_ms = std::min(r.minimum_fill_ms, fill_ms);
    r.window_frames += count;
    if (static_cast<int64_t>(r.window_frames) >= frames_of(c.trim_window_ms, out_rate)) {
      const double surplus = (r.minimum_fill_ms - c.trim_margin_ms - c.target_ms) * in_rate / 1000;
      r.pending_trim = surplus > 0 ? surplus : 0;
      r.window_frames = 0;
      r.minimum_fill_ms = 1e30;
    }
  }

  const double ramp = 1 / (0.003 * out_rate);
  const uint64_t conceal_max = static_cast<uint64_t>(std::max<int64_t>(0, frames_of(c.conceal_max_ms, out_rate)));
  const int64_t loop_min = std::clamp<int64_t>(frames_of(c.loop_min_ms, in_rate), 1, r.search_frames / 2);
  const int64_t loop_max = std::clamp(frames_of(c.loop_max_ms, in_rate), loop_min, r.search_frames - loop_min);
  const double fade = std::max(1.0, in_rate * c.crossfade_ms / 1000);
  const uint64_t hold = static_cast<uint64_t>(std::max<int64_t>(0, frames_of(c.trim_hold_ms, out_rate)));
  const int64_t half = r.half;

  for (uint64_t i = 0; i < count; ++i) {
    double l = r.read_position;
    const int64_t e = static_cast<int64_t>(std::floor(l));
    float v[2] = {r.last_sample[0], r.last_sample[1]};
    if (!r.started) {
      r.gain_goal = 0;
      r.splice_active = 0;
    } else if (e + half >= write || e - half < -1 || r.bridge_active) {
      const bool short_of_input = e + half >= write || e - half < -1;
      if (!r.bridge_active && c.conceal && r.bridge_run < conceal_max && write > 2 * half + 4) {
        // The loop is the newest period that can be read; it starts where the
        // read position stands one period back, so the tone goes on in phase.
        const int64_t newest = std::max(half + 2, write - half - 1);
        r.loop_period = bridge_period(r, newest, loop_min, loop_max, fade);
        const double end = static_cast<double>(newest + 1);
        r.loop_start = std::max(static_cast<double>(half), end - r.loop_period);
        r.loop_period = end - r.loop_start;
        r.loop_position = std::clamp(l - r.loop_period, r.loop_start, end - 1);
        r.loop_lap_decided = 0;
        r.loop_leaving = 0;
        r.bridge_active = 1;
        ++r.stats.bridge_events;
        // Input ran short: there is no surplus left to trim.
        r.splice_active = 0;
        r.pending_trim = 0;
      }
      if (r.bridge_active && (r.bridge_run < conceal_max || !short_of_input)) {
        const double end = r.loop_start + r.loop_period;
        // At the start of a lap's last fade the lap either fades into its own
        // start, or, when the input after the loop has arrived, leaves: the
        // loop's frames run straight on into that input.
        if (!r.loop_lap_decided && r.loop_position >= end - fade) {
          r.loop_lap_decided = 1;
          r.loop_leaving = end + static_cast<double>(half) + 2 <= static_cast<double>(write);
        }
        resampler_interpolate(&r, r.loop_position, v);
        if (r.loop_lap_decided && !r.loop_leaving && r.loop_period > fade) {
          float earlier[2];
          resampler_interpolate(&r, r.loop_position - r.loop_period, earlier);
          blend(v, earlier, std::min(1.0, (r.loop_position - (end - fade)) / fade), channels);
        }
        r.loop_position += r.step;
        if (r.loop_position >= end) {
          if (r.loop_leaving) {
            r.read_position = r.loop_position;
            r.bridge_active = 0;
          } else {
            r.loop_position -= r.loop_period;
            r.loop_lap_decided = 0;
          }
        }
        ++r.stats.bridged_frames;
        ++r.bridge_run;
        r.gain_goal = 1;
      } else {
        // Out of time to bridge: the held sample fades out, and the stream
        // comes back from its read position under the gain ramp.
        r.bridge_active = 0;
        r.gain_goal = 0;
        if (e + half >= write) ++r.stats.underruns;
      }
    } else {
      r.bridge_active = 0;
      r.bridge_run = 0;
      if (!r.splice_active && r.pending_trim > 0 && r.since_splice >= hold &&
          static_cast<double>(write) > 2.0 * loop_max + e + fade + half + 4) {
        const int64_t best = splice_distance(r, e, loop_min, loop_max);
        if (r.pending_trim < static_cast<double>(best)) {
          r.pending_trim = 0;
        } else {
          r.splice_active = 1;
          r.splice_distance = best;
          r.splice_fade = 0;
          r.pending_trim -= static_cast<double>(best);
          ++r.stats.splices;
        }
      }
      resampler_interpolate(&r, l, v);
      if (r.splice_active) {
        float ahead[2];
        resampler_interpolate(&r, l + static_cast<double>(r.splice_distance), ahead);
        blend(v, ahead, std::min(1.0, r.splice_fade / fade), channels);
        r.splice_fade += r.step;
        if (r.splice_fade >= fade) {
          l += static_cast<double>(r.splice_distance);
          r.stats.trimmed_frames += static_cast<uint64_t>(r.splice_distance);
          r.splice_active = 0;
          r.since_splice = 0;
        }
      } else {
        ++r.since_splice;
      }
      r.gain_goal = 1;
      r.read_position = l + r.step;
    }
    r.last_sample[0] = v[0];
    r.last_sample[1] = v[1];

    if (r.output_gain < r.gain_goal)
      r.output_gain = std::min(r.gain_goal, r.output_gain + ramp);
    else if (r.output_gain > r.gain_goal)
      r.output_gain = std::max(r.gain_goal, r.output_gain - ramp);
    for (int ch = 0; ch < channels; ++ch) {
      const long s = std::lround(static_cast<double>(v[ch]) * r.output_gain * 32768.0);
      out[i * channels + ch] = static_cast<int16_t>(std::clamp<long>(s, -32768, 32767));
    }
  }
  r.stats.frames_pulled += count;
}
