// The adaptive resampler offline: a 65,536 Hz stream pushed in blocks of one
// 59.7275 Hz video frame and pulled in 1024-frame device periods at 48 kHz
// with jitter, as SDL's audio thread would. The start threshold, the fill
// the rate control and the splices settle at, the pitch, overflow, the
// underrun bridge and its fade, the anti-alias filter and the refused
// configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "host/resampler.h"
#include "support/tone_period.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kVideoRate = 59.72750056960583;

ResamplerConfig device_config(double out_rate = 48000, int channels = 2) {
  ResamplerConfig c;
  c.channels = channels;
  c.in_rate = 65536;
  c.out_rate = out_rate;
  return c;
}

// A sine of `frequency` Hz at `rate` frames a second, the same on both
// channels, produced as time passes.
struct Tone {
  double rate = 65536;
  double frequency = 1000;
  double amplitude = 0.9;
  uint64_t produced = 0;

  void take(uint64_t n, std::vector<int16_t>& out) {
    out.resize(n * 2);
    for (uint64_t i = 0; i < n; ++i, ++produced) {
      const double v = amplitude * std::sin(2 * kPi * frequency * static_cast<double>(produced) / rate);
      out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767));
    }
  }
};

struct PullRecord {
  double time;
  double fill_ms;
  double correction;
  bool audible;  // any non-zero sample
};

// Pushes every video frame until `stop_pushing`, pulls a device period every
// 1024 / out_rate seconds (each one late by up to `jitter_ms`) until `end`.
struct Simulation {
  Resampler r;
  Tone tone;
  double jitter_ms = 3;
  std::vector<int16_t> output;  // interleaved stereo
  std::vector<PullRecord> pulls;

  explicit Simulation(const ResamplerConfig& config) { EXPECT_EQ(resampler_init(&r, config), 0); }

  void run(double end, double stop_pushing = 1e30) {
    std::mt19937 random(27);
    std::uniform_real_distribution<double> late(0, jitter_ms / 1000);
    const double period = 1024 / r.config.out_rate;
    std::vector<int16_t> block, pulled(1024 * 2);
    uint64_t pushes = static_cast<uint64_t>(std::llround(push_clock * kVideoRate));
    uint64_t next_pull = pull_count;
    double pull_at = static_cast<double>(next_pull) * period + late(random);
    for (;;) {
      const double push_at = static_cast<double>(pushes + 1) / kVideoRate;
      if (std::min(push_at, pull_at) >= end) break;
      if (push_at <= pull_at) {
        ++pushes;
        if (push_at < stop_pushing) {
          const uint64_t due = static_cast<uint64_t>(push_at * tone.rate);
          tone.take(due - tone.produced, block);
          resampler_push(&r, block.data(), block.size() / 2);
        }
        push_clock = push_at;
      } else {
        resampler_pull(&r, pulled.data(), 1024);
        bool audible = false;
        for (int16_t v : pulled) audible |= v != 0;
        output.insert(output.end(), pulled.begin(), pulled.end());
        pulls.push_back({pull_at, r.last_fill_ms, r.last_correction, audible});
        ++next_pull;
        pull_count = next_pull;
        pull_at = static_cast<double>(next_pull) * period + late(random);
      }
    }
  }

  double push_clock = 0;
  uint64_t pull_count = 0;
};

TEST(Resampler, RefusesWhatItCannotRun) {
  struct Case {
    const char* what;
    void (*change)(ResamplerConfig&);
    int code;
  };
  const Case cases[] = {
      {"the host window's configuration", [](ResamplerConfig&) {}, 0},
      {"mono", [](ResamplerConfig& c) { c.channels = 1; }, 0},
      {"three channels", [](ResamplerConfig& c) { c.channels = 3; }, 2},
      {"no channels", [](ResamplerConfig& c) { c.channels = 0; }, 2},
      {"31 taps", [](ResamplerConfig& c) { c.taps = 31; }, 3},
      {"2 taps", [](ResamplerConfig& c) { c.taps = 2; }, 3},
      {"4 taps", [](ResamplerConfig& c) { c.taps = 4; }, 0},
      {"8 phases", [](ResamplerConfig& c) { c.phases = 8; }, 4},
      {"16 phases", [](ResamplerConfig& c) { c.phases = 16; }, 0},
      {"input rate 0", [](ResamplerConfig& c) { c.in_rate = 0; }, 5},
      {"output rate 0", [](ResamplerConfig& c) { c.out_rate = 0; }, 5},
      {"negative output rate", [](ResamplerConfig& c) { c.out_rate = -48000; }, 5},
      {"input rate not a number", [](ResamplerConfig& c) { c.in_rate = std::numeric_limits<double>::quiet_NaN(); }, 5},
      {"a bank beyond memory", [](ResamplerConfig& c) { c.phases = 1 << 30; }, 6},
      {"a ring beyond memory", [](ResamplerConfig& c) { c.in_rate = 1e15; }, 7},
  };
  for (const Case& k : cases) {
    ResamplerConfig c = device_config();
    k.change(c);
    Resampler r;
    EXPECT_EQ(resampler_init(&r, c), k.code) << k.what;
    EXPECT_EQ(r.ring == nullptr, k.code != 0) << k.what << ": a refused state stays empty";
  }
  EXPECT_EQ(resampler_init(nullptr, device_config()), 1);

  // The ring holds the start threshold plus 40 ms, and the filter's reach.
  Resampler r;
  ASSERT_EQ(resampler_init(&r, device_config()), 0);
  EXPECT_EQ(r.capacity, 19005u + 34u);
  EXPECT_DOUBLE_EQ(r.read_position, 15);
  EXPECT_DOUBLE_EQ(r.step, 65536.0 / 48000);
  EXPECT_DOUBLE_EQ(r.start_threshold_ms, 250);
}

// The steady case: the first sound waits for 250 ms of buffer; splices trim
// that surplus and the rate control brings the fill to the 60 ms target
// without losing a frame; the 1 kHz tone keeps its pitch and never clips.
TEST(Resampler, SteadyStreamSettlesAtTheTargetFill) {
  Simulation s(device_config());
  s.run(30);
  const std::vector<PullRecord>& p = s.pulls;
  ASSERT_GT(p.size(), 1000u);

  size_t first = 0;
  while (first < p.size() && !p[first].audible) ++first;
  ASSERT_LT(first, p.size());
  EXPECT_GE(p[first].fill_ms, 250.0) << "sound before the start threshold";
  ASSERT_GT(first, 0u);
  EXPECT_LT(p[first - 1].fill_ms, 250.0) << "it starts as soon as the threshold is reached";

  double sum = 0, low = 1e9, high = 0;
  size_t n = 0;
  for (const PullRecord& k : p) {
    if (k.time < 25) continue;
    sum += k.fill_ms;
    low = std::min(low, k.fill_ms);
    high = std::max(high, k.fill_ms);
    ++n;
  }
  EXPECT_NEAR(sum / n, 60.0, 5.0) << "fill over the last 5 s: " << low << ".." << high;
  EXPECT_GT(s.r.stats.splices, 0u);
  EXPECT_GT(s.r.stats.trimmed_frames, 0u);
  EXPECT_EQ(s.r.stats.overflow_drops, 0u);
  EXPECT_EQ(s.r.stats.underruns, 0u);

  const size_t frames = s.output.size() / 2;
  const double period = test_support::median_period(s.output, 2, 0, frames - 5 * 48000, frames);
  EXPECT_NEAR(48000 / period, 1000.0, 5.0) << "pitch over the last 5 s";
  const double start_period = test_support::median_period(s.output, 2, 1, (first + 20) * 1024, (first + 200) * 1024);
  EXPECT_NEAR(48000 / start_period, 1000.0, 5.0) << "pitch while the start surplus is trimmed";
  int peak = 0;
  for (int16_t v : s.output) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LT(peak, 32767) << "clipped";
  EXPECT_GT(peak, 29000) << "the tone's 0.9 of full scale";
}

// A steady 439.8 Hz tone while the device runs 1% faster or slower than the
// guest's sound: more than the 0.5% the ratio may move, so once the rate
// control sits at its limit the resampler keeps bridging short underruns
// (device faster) or splicing out the surplus (device slower). Every join
// must keep the tone steady: the largest step from one output sample to
// the next stays within the tone's own steepest edge, which the median
// period and the peak cannot see.
TEST(Resampler, SteadyToneThroughTheRateLimitKeepsItsEdges) {
  for (const double skew : {0.99, 1.01}) {
    SCOPED_TRACE(skew);
    Simulation s(device_config());
    s.tone.frequency = 439.8;
    s.tone.rate = 65536 * skew;  // produced per second of real time
    s.run(20);
    const std::vector<PullRecord>& p = s.pulls;
    size_t first = 0;
    while (first < p.size() && !p[first].audible) ++first;
    ASSERT_LT(first + 2, p.size());
    EXPECT_NEAR(std::fabs(p.back().correction), s.r.config.max_correction, 1e-9) << "at the rate control's limit";
    if (skew < 1) {
      EXPECT_GT(s.r.stats.bridge_events, 2u);
    } else {
      EXPECT_GT(s.r.stats.splices, 10u);
    }
    EXPECT_EQ(s.r.stats.underruns, 0u) << "every short stretch bridged";

    // The tone's frequency as the device plays it, at most: the guest's
    // frames are taken at 65,536 Hz moved by the correction.
    const double played = 439.8 * (1 + s.r.config.max_correction) / skew;
    const double edge = 2 * kPi * played / 48000 * s.tone.amplitude * 32767;
    int largest = 0;
    size_t at = 0;
    // From the second audible period on: the start's 3 ms ramp is over.
    for (size_t f = (first + 1) * 1024 + 1; f < s.output.size() / 2; ++f) {
      const int step = std::abs(s.output[2 * f] - s.output[2 * f - 2]);
      if (step > largest) largest = step, at = f;
    }
    EXPECT_LE(largest, edge * 1.03) << "a click at output frame " << at << " of " << s.output.size() / 2;
    EXPECT_GT(largest, edge * 0.9) << "the tone's own edges are there";
  }
}

// Without pulls the ring keeps the newest audio: the oldest frames give way,
// one counted drop each.
TEST(Resampler, OverflowKeepsTheNewestAudio) {
  for (int channels : {1, 2}) {
    Resampler r;
    ASSERT_EQ(resampler_init(&r, device_config(48000, channels)), 0);
    const uint64_t cap = r.capacity;
    std::vector<int16_t> old_frames(cap * channels, -8000), new_frames((cap + 500) * channels, 8000);
    resampler_push(&r, old_frames.data(), cap);
    resampler_push(&r, new_frames.data(), cap + 500);
    const uint64_t pushed = 2 * cap + 500;
    EXPECT_EQ(r.stats.overflow_drops, pushed - (cap - 1) - 15) << channels;
    EXPECT_DOUBLE_EQ(static_cast<double>(r.write_position) - r.read_position, static_cast<double>(cap - 1));

    std::vector<int16_t> out(2048 * channels);
    resampler_pull(&r, out.data(), 2048);
    EXPECT_EQ(r.started, 1);
    for (size_t i = 0; i < 2048; ++i) {
      const int v = out[i * channels];
      ASSERT_GE(v, 0) << "an old frame came out at " << i;
      if (i >= 144) {  // past the 3 ms ramp
        ASSERT_NEAR(v, 8000, 1) << i;
      }
    }
  }
}

// When pushes stop the output goes on as looped audio for 80 ms, then fades
// to silence over 3 ms, counting underruns.
TEST(Resampler, UnderrunIsBridgedThenFadedOut) {
  Simulation s(device_config());
  s.run(12);
  const ResamplerStats before = s.r.stats;
  ASSERT_EQ(before.bridge_events, 0u);
  ASSERT_GT(before.splices, 0u);

  // The rest of the buffer, one output frame at a time.
  std::vector<int16_t> tail;
  std::vector<uint8_t> bridged, underrun;
  for (int i = 0; i < 48000 / 2; ++i) {
    const ResamplerStats was = s.r.stats;
    int16_t frame[2];
    resampler_pull(&s.r, frame, 1);
    tail.insert(tail.end(), frame, frame + 2);
    bridged.push_back(s.r.stats.bridged_frames != was.bridged_frames);
    underrun.push_back(s.r.stats.underruns != was.underruns);
  }
  EXPECT_EQ(s.r.stats.bridge_events, 1u);
  EXPECT_EQ(s.r.stats.bridged_frames, 3840u) << "80 ms at 48 kHz";
  const size_t begin = std::find(bridged.begin(), bridged.end(), 1) - bridged.begin();
  const size_t end = begin + 3840;
  ASSERT_LT(end, bridged.size());
  EXPECT_EQ(std::count(bridged.begin() + begin, bridged.begin() + end, 1), 3840) << "one stretch";
  EXPECT_EQ(std::count(underrun.begin(), underrun.begin() + end, 1), 0);
  EXPECT_EQ(std::count(underrun.begin() + end, underrun.end(), 1), static_cast<long>(underrun.size() - end));

  // The loop still plays the tone, then a 3 ms fade ends at silence.
  const double period = test_support::median_period(tail, 2, 0, begin, end);
  EXPECT_NEAR(48000 / period, 1000.0, 20.0);
  double energy = 0;
  for (size_t f = begin; f < end; ++f) energy += static_cast<double>(tail[2 * f]) * tail[2 * f];
  EXPECT_NEAR(std::sqrt(energy / 3840), 0.9 * 32767 / std::sqrt(2.0), 0.1 * 32767);
  int previous = std::abs(static_cast<int>(tail[2 * end]));
  for (size_t f = end; f < end + 144; ++f) {
    const int v = std::abs(static_cast<int>(tail[2 * f]));
    EXPECT_LE(v, previous) << "the fade only falls, frame " << f - end;
    previous = v;
  }
  for (size_t f = end + 144; f < tail.size() / 2; ++f) ASSERT_EQ(tail[2 * f], 0) << f - end;
}

// From 65,536 Hz to 48 kHz the filter stops what would fold back into the
// audible band: a 30 kHz tone comes out far below a 5 kHz one.
TEST(Resampler, FilterKeepsOutWhatWouldAlias) {
  auto rms_of = [](double frequency) {
    Simulation s(device_config());
    s.tone.frequency = frequency;
    s.tone.amplitude = 0.5;
    s.jitter_ms = 0;
    s.run(2);
    double energy = 0;
    const size_t frames = s.output.size() / 2;
    for (size_t f = frames - 24000; f < frames; ++f) energy += static_cast<double>(s.output[2 * f]) * s.output[2 * f];
    return std::sqrt(energy / 24000);
  };
  const double pass = rms_of(5000), stop = rms_of(30000);
  EXPECT_NEAR(pass, 0.5 * 32767 / std::sqrt(2.0), 300);
  EXPECT_LT(stop, pass * 0.01);
}

}  // namespace

namespace {

// Random configurations, rates, pushes and pulls (sizes from nothing to
// more than the ring holds, rate changes as the pacer makes them): every
// pull fills exactly what it was asked, the fill stays within the ring, and
// the counts add up. Under the sanitizers no read leaves the buffers.
TEST(ResamplerFuzz, RandomStreamsStayInBounds) {
  std::mt19937 random(2724);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 150; ++round) {
    ResamplerConfig c;
    c.channels = integer(1, 2);
    c.in_rate = uniform(4000, 270000);
    c.out_rate = uniform(4000, 200000);
    c.taps = 2 * integer(2, 24);
    c.phases = integer(16, 600);
    c.target_ms = uniform(1, 120);
    c.max_ms = uniform(0, 200);
    c.start_ms = uniform(0, 300);
    c.deadband_ms = uniform(0, 5);
    c.loop_min_ms = uniform(0.1, 10);
    c.loop_max_ms = uniform(0.1, 40);
    c.crossfade_ms = uniform(0, 10);
    c.conceal = integer(0, 1);
    c.conceal_max_ms = uniform(0, 200);
    c.trim_margin_ms = uniform(-5, 40);
    c.trim_hold_ms = uniform(0, 50);
    c.trim_window_ms = uniform(0, 300);
    Resampler r;
    ASSERT_EQ(resampler_init(&r, c), 0) << round;
    std::vector<int16_t> in(30000 * 2), out(4000 * 2, 0x5555);
    for (int16_t& v : in) v = static_cast<int16_t>(integer(-32768, 32767));
    uint64_t pushed = 0, pulled = 0;
    for (int op = 0; op < 120; ++op) {
      switch (integer(0, 3)) {
        case 0:
        case 1: {
          const uint64_t n = static_cast<uint64_t>(integer(0, op % 17 == 0 ? 30000 : 3000));
          resampler_push(&r, in.data() + integer(0, 100) * 2, std::min<uint64_t>(n, 29900));
          pushed += std::min<uint64_t>(n, 29900);
          ASSERT_LT(static_cast<double>(r.write_position) - r.read_position, static_cast<double>(r.capacity))
              << round;
          break;
        }
        case 2: {
          const uint64_t n = static_cast<uint64_t>(integer(0, 4000));
          std::fill(out.begin(), out.end(), int16_t{0x5555});
          resampler_pull(&r, out.data(), n);
          pulled += n;
          // Exactly n frames written, not one sample more.
          ASSERT_EQ(out[n * c.channels], 0x5555) << round;
          break;
        }
        default:
          r.config.in_rate = c.in_rate * uniform(0.99, 1.01);
      }
    }
    EXPECT_EQ(r.stats.frames_pushed, pushed);
    EXPECT_EQ(r.stats.frames_pulled, pulled);
  }
}

}  // namespace
