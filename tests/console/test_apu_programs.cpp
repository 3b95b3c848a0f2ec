// tests/roms/sound_channels.s played by the release program with the raw
// audio dump on. Each of its sounds is computed here from the values the
// program writes (periods, duty patterns, wave nibbles, an LFSR of our own,
// envelope, length and sweep timings, FIFO bytes) and compared with what
// the dump holds: settled tone levels exactly, edges where the periods put
// them, the FIFO streams sample for sample. Generated code and the
// interpreter must write the same dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kCyclesPerSample = 256;  // SOUNDBIAS 0x4200
constexpr int kToneScale = 8 * 48;         // volume 7, full ratio: 8 x level, x 48

struct Frame {
  int16_t left, right;
};

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

struct Dump {
  int exit_code = -1;
  std::string err;
  std::vector<uint8_t> bytes;
  std::vector<Frame> frames;
};

Dump play(const std::string& program, bool interpret, TempFolder& folder) {
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/sound_channels.gba";
  const std::vector<uint8_t> image = read_bytes(rom);
  const std::string tag = interpret ? "interp" : "native";
  const std::string raw = folder.file(tag + ".raw");
  const std::string home = folder.file(tag + "_home");
  fs::create_directories(home);
  std::vector<std::string> env = {"QUILLON_AUDIO_RAW=" + raw, "QUILLON_IDLE_ELISION=0", "HOME=" + home,
                                  "XDG_CACHE_HOME=" + home + "/cache"};
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  const test_support::ProgramRun r = test_support::run_program(
      {"/usr/bin/timeout", "120", program, "--rom", rom, "--rom-sha1", sha1_hex(sha1(image.data(), image.size())),
       "--no-bios", "--no-window", "--frames", "86", "--quiet", "--save", folder.file(tag + ".sav")},
      env, folder.path());
  Dump d;
  d.exit_code = r.exit_code;
  d.err = r.err;
  d.bytes = read_bytes(raw);
  for (size_t i = 0; i + 3 < d.bytes.size(); i += 4)
    d.frames.push_back({static_cast<int16_t>(d.bytes[i] | (d.bytes[i + 1] << 8)),
                        static_cast<int16_t>(d.bytes[i + 2] | (d.bytes[i + 3] << 8))});
  return d;
}

// The program's sounds: stretches of output between at least 2000 silent
// frames.
struct Segment {
  size_t begin, end;  // first sounding frame, first frame of the silence after
};

std::vector<Segment> segments(const std::vector<Frame>& f) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i < f.size()) {
    if (f[i].left == 0 && f[i].right == 0) {
      ++i;
      continue;
    }
    size_t last = i, j = i;
    for (; j < f.size() && j - last <= 2000; ++j)
      if (f[j].left != 0 || f[j].right != 0) last = j;
    out.push_back({i, last + 1});
    i = j;
  }
  return out;
}

// ---- the program's tone channels, from its register values ----

// A change of the ideal level, `cycle` cycles after the start of the sample
// in which the channel was triggered.
struct Event {
  int64_t cycle;
  int level;
};

void add_event(std::vector<Event>& events, int64_t cycle, int level) {
  if (!events.empty() && events.back().cycle == cycle) {
    events.back().level = level;  // the same instant: the last word counts
  } else if (events.empty() || events.back().level != level) {
    events.push_back({cycle, level});
  }
  if (events.size() >= 2 && events[events.size() - 2].level == events.back().level) events.pop_back();
}

const int kDuty[4][8] = {{0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 0}};

// Channel 1: duty 2 from frequency 1750, volume 15; the envelope takes one
// off at the end of every 1024th sample, the sweep frequency >> 3 at the end
// of every 3584th. The duty steps fall (2048 - frequency) x 16 cycles apart.
std::vector<Event> channel1_model(int64_t samples, std::vector<int64_t>* rising_before_sweep) {
  std::vector<Event> ev;
  int frequency = 1750, volume = 15, step = 0;
  int64_t phase = 0;
  const auto level = [&] { return kDuty[2][step] ? volume : -volume; };
  add_event(ev, 0, level());
  for (int64_t s = 0; s < samples; ++s) {
    const int64_t period = (2048 - frequency) * 16;
    phase += kCyclesPerSample;
    while (phase >= period) {
      phase -= period;
      step = (step + 1) & 7;
      const int before = ev.back().level;
      const int64_t cycle = s * kCyclesPerSample + kCyclesPerSample - phase;
      add_event(ev, cycle, level());
      if (rising_before_sweep && s < 3584 && before < 0 && level() > 0) rising_before_sweep->push_back(cycle);
    }
    if ((s + 1) % 1024 == 0 && volume > 0) --volume;
    if ((s + 1) % 3584 == 0) frequency -= frequency >> 3;
    add_event(ev, (s + 1) * kCyclesPerSample, level());
  }
  return ev;
}

// Channel 2: duty 1 at frequency 1024, volume 12, silent after 32 x 256 samples.
std::vector<Event> channel2_model() {
  std::vector<Event> ev;
  const int64_t period = (2048 - 1024) * 16;
  const int64_t end = 32 * 256 * kCyclesPerSample;
  for (int64_t k = 0; k * period < end; ++k) add_event(ev, k * period, kDuty[1][k & 7] ? 12 : -12);
  add_event(ev, end, 0);
  return ev;
}

// Wave channel: 64 positions, bank 0 then bank 1, one every 2048 x 8 cycles.
std::vector<Event> wave_model(int64_t samples) {
  const uint8_t banks[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA,
                             0x98, 0x76, 0x54, 0x32, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0xF0, 0x0F,
                             0x88, 0x77, 0x3C, 0xC3, 0x5A, 0xA5, 0x1E, 0xE1, 0x69, 0x96};
  std::vector<Event> ev;
  const int64_t period = 2048 * 8;
  for (int64_t k = 0; k * period < samples * kCyclesPerSample; ++k) {
    const int p = static_cast<int>(k % 64);
    const int nibble = (p & 1) ? banks[p >> 1] & 15 : banks[p >> 1] >> 4;
    add_event(ev, k * period, 2 * nibble - 15);
  }
  return ev;
}

// Noise: our own shift register, a step every 8 << 9 << 2 cycles, volume 10.
std::vector<Event> noise_model(bool width7, int64_t samples) {
  std::vector<Event> ev;
  const int64_t period = 8 << 9 << 2;
  uint32_t lfsr = 0x7FFF;
  for (int64_t k = 0; k * period < samples * kCyclesPerSample; ++k) {
    if (k > 0) {
      const uint32_t feedback = (lfsr ^ (lfsr >> 1)) & 1;
      lfsr = (lfsr >> 1) | (feedback << 14);
      if (width7) lfsr = (lfsr & ~0x40u) | (feedback << 6);
    }
    add_event(ev, k * period, (lfsr & 1) ? -10 : 10);
  }
  return ev;
}

// Compares one tone segment with its events. The trigger's step is entered
// at the start of its sample T, so its output crosses half its level 15
// samples on; every later event is entered in sample T + cycle / 256.
struct ToneCheck {
  size_t plateau_samples = 0;
  size_t edges = 0;
  std::vector<double> crossings;  // by event index; NaN when not measured
};

double crossing(const std::vector<Frame>& f, size_t from, size_t to, double mid, bool rising) {
  for (size_t j = from + 1; j < to && j < f.size(); ++j) {
    const double a = f[j - 1].left, b = f[j].left;
    if (rising ? (a < mid && b >= mid) : (a > mid && b <= mid)) return static_cast<double>(j - 1) + (mid - a) / (b - a);
  }
  return NAN;
}

ToneCheck check_tone(const std::vector<Frame>& f, const Segment& seg, const std::vector<Event>& ev) {
  ToneCheck out;
  out.crossings.assign(ev.size(), NAN);
  const double c0 = crossing(f, seg.begin, seg.begin + 40, ev[0].level * kToneScale / 2.0, ev[0].level > 0);
  EXPECT_FALSE(std::isnan(c0)) << "no trigger edge";
  if (std::isnan(c0)) return out;
  out.crossings[0] = c0;
  const int64_t t0 = std::llround(c0 - 15.0);
  const auto entered = [&](size_t i) { return t0 + ev[i].cycle / kCyclesPerSample; };
  for (size_t i = 0; i < ev.size(); ++i) {
    const int64_t s = entered(i);
    if (s >= static_cast<int64_t>(seg.end)) break;
    // Settled from 33 samples after its entry until the next event's entry.
    const int64_t stop = std::min<int64_t>(i + 1 < ev.size() ? entered(i + 1) : INT64_MAX, seg.end);
    for (int64_t t = s + 33; t < stop; ++t) {
      const int want = ev[i].level * kToneScale;
      if (f[t].left != want || f[t].right != want) {
        ADD_FAILURE() << "sample " << t - t0 << " after the trigger: " << f[t].left << "/" << f[t].right << ", want "
                      << want << " (event " << i << ")";
        return out;
      }
      ++out.plateau_samples;
    }
    // Isolated edges: where the band-limited step crosses its middle.
    if (i == 0 || stop >= static_cast<int64_t>(seg.end)) continue;
    if (s - entered(i - 1) < 36 || (i + 1 < ev.size() && entered(i + 1) - s < 18)) continue;
    const double mid = (ev[i - 1].level + ev[i].level) * kToneScale / 2.0;
    const double c = crossing(f, static_cast<size_t>(s), static_cast<size_t>(s + 33), mid, ev[i].level > ev[i - 1].level);
    const double want = c0 + static_cast<double>(ev[i].cycle) / kCyclesPerSample;
    EXPECT_NEAR(c, want, 1.0) << "edge of event " << i << " at cycle " << ev[i].cycle;
    out.crossings[i] = c;
    ++out.edges;
  }
  return out;
}

int8_t lcg_byte(uint32_t& x, bool high) {
  x = (x * 75 + 74) % 65537;
  return static_cast<int8_t>(high ? (x >> 8) & 0xFF : x & 0xFF);
}

class SoundProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    interpreted_ = new Dump(play(std::string(ASHGROVE_BINARY_DIR) + "/src/programs/AshgroveRecomp", true, *folder_));
  }
  static void TearDownTestSuite() {
    delete interpreted_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_EQ(interpreted_->exit_code, 0) << interpreted_->err;
    segs_ = segments(interpreted_->frames);
    ASSERT_EQ(segs_.size(), 6u);
  }
  const std::vector<Frame>& f() const { return interpreted_->frames; }

  static TempFolder* folder_;
  static Dump* interpreted_;
  std::vector<Segment> segs_;
};
TempFolder* SoundProgram::folder_ = nullptr;
Dump* SoundProgram::interpreted_ = nullptr;

TEST_F(SoundProgram, SquareWithEnvelopeAndSweep) {
  std::vector<int64_t> rising;
  const std::vector<Event> ev = channel1_model(18000, &rising);
  const ToneCheck c = check_tone(f(), segs_[0], ev);
  EXPECT_GT(c.plateau_samples, 8000u);
  EXPECT_GT(c.edges, 100u);
  // The envelope runs out after 15 x 1024 samples.
  EXPECT_NEAR(static_cast<double>(segs_[0].end - segs_[0].begin), 15 * 1024 + 16, 20);
  // The fundamental before the first sweep step, from the measured edges.
  std::vector<double> up;
  for (size_t i = 0; i < ev.size(); ++i)
    if (!std::isnan(c.crossings[i]) && std::find(rising.begin(), rising.end(), ev[i].cycle) != rising.end())
      up.push_back(c.crossings[i]);
  ASSERT_GE(up.size(), 15u);
  // Periods between the first and last measured edge: counted in the model.
  const auto index_of = [&](double crossing_time) {
    for (size_t i = 0; i < ev.size(); ++i)
      if (c.crossings[i] == crossing_time) return std::find(rising.begin(), rising.end(), ev[i].cycle) - rising.begin();
    return std::ptrdiff_t{0};
  };
  const double periods = static_cast<double>(index_of(up.back()) - index_of(up.front()));
  const double hz = 65536.0 * periods / (up.back() - up.front());
  EXPECT_NEAR(hz, 131072.0 / (2048 - 1750), 0.001 * 439.8);  // 439.8 Hz
}

TEST_F(SoundProgram, SquareWithLength) {
  const std::vector<Event> ev = channel2_model();
  const ToneCheck c = check_tone(f(), segs_[1], ev);
  EXPECT_GT(c.plateau_samples, 7000u);
  EXPECT_GE(c.edges, 30u);
  // Silent after its 32 length steps of 256 samples.
  const size_t t0 = static_cast<size_t>(std::llround(c.crossings[0] - 15.0));
  EXPECT_NEAR(static_cast<double>(segs_[1].end), t0 + 8192 + 16.0, 18);
  const double hz = 65536.0 * 15 / (c.crossings[ev.size() - 3] - c.crossings[ev.size() - 33]);
  EXPECT_NEAR(hz, 128.0, 0.128);
}

TEST_F(SoundProgram, WaveChannelTwoBanks) {
  const std::vector<Event> ev = wave_model(8800);
  const ToneCheck c = check_tone(f(), segs_[2], ev);
  EXPECT_GT(c.plateau_samples, 4000u);
  EXPECT_GT(c.edges, 80u);
}

TEST_F(SoundProgram, NoiseInBothWidths) {
  for (int width7 = 0; width7 < 2; ++width7) {
    SCOPED_TRACE(width7 ? "7-bit" : "15-bit");
    const std::vector<Event> ev = noise_model(width7 != 0, 8800);
    const ToneCheck c = check_tone(f(), segs_[3 + width7], ev);
    EXPECT_GT(c.plateau_samples, 3000u);
    EXPECT_GT(c.edges, 20u);
  }
}

TEST_F(SoundProgram, FifosSampleForSample) {
  const Segment& s = segs_[5];
  size_t a0 = s.begin, b0 = s.begin;
  while (a0 < s.end && f()[a0].left == 0) ++a0;
  while (b0 < s.end && f()[b0].right == 0) ++b0;
  uint32_t x = 1;
  size_t checked = 0;
  for (size_t t = a0; t < s.end; ++t, ++checked) {
    const int want = lcg_byte(x, false) * 4 * 48;
    ASSERT_EQ(f()[t].left, want) << "FIFO A byte " << t - a0;
  }
  EXPECT_GT(checked, 6000u);
  x = 12345;
  int8_t byte = 0;
  checked = 0;
  for (size_t t = b0; t < s.end; ++t, ++checked) {
    if ((t - b0) % 4 == 0) byte = lcg_byte(x, true);
    ASSERT_EQ(f()[t].right, byte * 2 * 48) << "FIFO B sample " << t - b0;
  }
  EXPECT_GT(checked, 6000u);
}

TEST_F(SoundProgram, GeneratedCodeWritesTheSameDump) {
  const std::string runner = std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_sound_channels";
  ASSERT_TRUE(fs::exists(runner)) << runner;
  const Dump native = play(runner, false, *folder_);
  ASSERT_EQ(native.exit_code, 0) << native.err;
  EXPECT_EQ(native.bytes.size(), interpreted_->bytes.size());
  EXPECT_TRUE(native.bytes == interpreted_->bytes);
}

}  // namespace
