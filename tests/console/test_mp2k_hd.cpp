// The shadow's HD instrument voices: driver voices played from a bank
// instrument (rows by song, cuts, rolls, zones, pitch), the tone channels'
// instrument voices, and their way into the mix (loudness, pan, limiter).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/hd_bank.h"
#include "console/io_registers.h"
#include "console/mp2k_shadow.h"
#include "support/hd_bank_writer.h"
#include "support/scoped_env.h"
#include "tools/m4a_probe.h"

namespace {

using gba::HdPsgMapRow;
using gba::HdSampleMapRow;
using gba::Mp2kShadow;
using gba::ShadowMode;
using gba::VoicePlan;
using hd_bank_writer::Instrument;
using hd_bank_writer::Zone;

constexpr uint32_t kWave = 0x08000000;
constexpr uint32_t kSong = 0x08009000;
constexpr double kRate = 32768.0;
constexpr int64_t kTick = 548;

Zone looped_zone(std::vector<int16_t> frames, float root = 60) {
  Zone z;
  z.root_key = root;
  z.loop_mode = 1;
  z.loop_start = 0;
  z.loop_end = static_cast<uint32_t>(frames.size());
  z.frames = std::move(frames);
  return z;
}

// Instruments: 0 a constant 0.5, looped; 1 a 64-frame click of 0.5 at key
// 38; 2 two looped zones of 0.25 and 0.5 over every key; 3 a 440 Hz sine at
// 44,000 Hz rooted at 69, looped over ten cycles.
std::vector<Instrument> test_instruments() {
  Instrument constant;
  constant.zones = {looped_zone(hd_bank_writer::constant_frames(100, 16384))};
  Instrument click;
  click.program = 1;
  Zone c;
  c.root_key = 38;
  c.frames = hd_bank_writer::constant_frames(64, 16384);
  click.zones = {c};
  Instrument pair;
  pair.program = 2;
  pair.zones = {looped_zone(hd_bank_writer::constant_frames(100, 8192)),
                looped_zone(hd_bank_writer::constant_frames(100, 16384))};
  Instrument sine;
  sine.program = 3;
  Zone s = looped_zone(hd_bank_writer::sine_frames(1000, 440.0, 44000, 16000), 69.0f);
  s.sample_rate = 44000;
  sine.zones = {s};
  return {constant, click, pair, sine};
}

std::shared_ptr<const gba::HdBank> test_bank() {
  const std::vector<uint8_t> bytes = hd_bank_writer::write_bank(test_instruments());
  auto bank = std::make_shared<gba::HdBank>();
  std::string error;
  EXPECT_TRUE(bank->load(bytes.data(), bytes.size(), error)) << error;
  return bank;
}

HdSampleMapRow sample_row(int32_t instrument, uint32_t song = 0) {
  HdSampleMapRow row;
  row.sample = kWave;
  row.instrument = instrument;
  row.song = song;
  return row;
}

// A shadow in the HD mode at 32,768 Hz and one game sample: a wave header at
// 0x08000000 (pitch 2^20, so a frequency of 1024 is key 60) with 1024 samples
// of 64, looped.
struct HdFixture {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000);
  gba::GuestMemoryView view{rom.data(), rom.size(), nullptr, 0, nullptr, 0};
  gba::DriverSnapshot snapshot;
  VoicePlan plans[gba::kShadowVoices];
  Mp2kShadow shadow;
  int64_t next = 0;  // output index of the next tick's render

  explicit HdFixture(std::vector<HdSampleMapRow> rows, std::vector<HdPsgMapRow> psg = {}) {
    shadow.mode = ShadowMode::hd;
    shadow.output_rate = kRate;
    snapshot.samples_per_tick = 224;
    snapshot.pcm_frequency = 13379;
    snapshot.song_header = kSong;
    rom[2] = 0x00, rom[3] = 0x40;   // looped
    rom[6] = 0x10;                  // pitch 0x100000
    rom[13] = 0x04;                 // 1024 samples
    for (int i = 0; i < 1024; ++i) rom[16 + i] = 64;
    shadow.install_hd(test_bank(), rows, psg);
  }
  VoicePlan& voice(uint8_t kind, uint32_t frequency = 1024) {
    VoicePlan& p = plans[0];
    p.kind = kind;
    p.wave = kWave;
    p.data = kWave + 16;
    p.length = 1024;
    p.looped = true;
    p.step = 0x800000;
    p.frequency = frequency;
    p.wave_pitch = 0x100000;
    p.left_gain = 0.25f;
    p.right_gain = 0.5f;
    p.mono_gain = 0.375f;
    return p;
  }
  // One tick's render; the left side of each output sample is appended.
  void tick(std::vector<float>* left = nullptr, int64_t len = kTick) {
    shadow.render_hq(view, snapshot, plans, true, next, next + len);
    if (left)
      for (int64_t j = 0; j < len; ++j) left->push_back(shadow.ring[(next + j) & 8191].music[1]);
    next += len;
  }
};

TEST(Mp2kHd, ARowForTheSongLeavesTheSampleToTheHqRender) {
  // Instrument -1 for this song; every other song plays instrument 3.
  const std::vector<HdSampleMapRow> rows = {sample_row(3, 0), sample_row(-1, kSong)};
  for (const uint32_t song : {kSong, kSong + 0x100}) {
    HdFixture f(rows);
    f.snapshot.song_header = song;
    f.voice(gba::kPlanStart);
    std::vector<float> left;
    f.tick(&left);
    const bool hd = song != kSong;
    EXPECT_EQ(f.shadow.hd_voices[0].sounding, hd);
    // The HQ render is the constant game sample, 64 x 0.25 once faded in;
    // the instrument is a sine.
    EXPECT_EQ(std::fabs(left[200] - 16.0f) < 1e-3f && std::fabs(left[300] - 16.0f) < 1e-3f, !hd) << song;
    EXPECT_EQ(f.shadow.render_hd_voice(f.view, f.snapshot, 0, f.plans[0], true, 0, 10), hd);
  }
  // No bank, or an effect voice: the HQ render.
  HdFixture f({sample_row(0)});
  f.voice(gba::kPlanStart).effect = true;
  EXPECT_FALSE(f.shadow.render_hd_voice(f.view, f.snapshot, 0, f.plans[0], true, 0, 10));
  f.plans[0].effect = false;
  f.shadow.install_hd(nullptr, {sample_row(0)}, {});
  EXPECT_FALSE(f.shadow.render_hd_voice(f.view, f.snapshot, 0, f.plans[0], true, 0, 10));
}

TEST(Mp2kHd, ACutFadesTheNoteOverFortyMillisecondsWithoutTheHqRender) {
  HdFixture f({sample_row(0)});
  f.voice(gba::kPlanStart);
  std::vector<float> before;
  f.tick(&before);
  f.voice(gba::kPlanContinue);
  f.tick(&before);
  // Loudness matched: the game sample's 64 from a zone of 0.5, at gain 0.25.
  EXPECT_NEAR(before.back(), 16.0f, 1e-3);
  EXPECT_NEAR(before[0], 16.0f, 1e-3) << "no fade-in";
  f.voice(gba::kPlanCut);
  std::vector<float> after;
  f.tick(&after);
  f.plans[0] = VoicePlan{};  // the voice is off from here
  for (int t = 0; t < 3; ++t) f.tick(&after);
  const int fade = static_cast<int>(kRate * 0.04);  // 1310
  for (int j : {0, 1, 95, 96, 600, 1309, 1310, 1500})
    EXPECT_NEAR(after[j], j < fade ? 16.0f * (fade - j) / fade : 0.0f, 2e-3) << j;
  EXPECT_TRUE(f.shadow.hd_voices[0].instances.empty()) << "the faded note is dropped";
}

// Onsets (a sample that is not 0 after one that is) and their values.
void onsets(const std::vector<float>& left, std::vector<size_t>& at, std::vector<float>& value) {
  for (size_t i = 1; i < left.size(); ++i)
    if (left[i] != 0.0f && left[i - 1] == 0.0f) at.push_back(i), value.push_back(left[i]);
}

TEST(Mp2kHd, ARollPlaysSpacedAccentedHitsAndANewNoteRestartsIt) {
  HdSampleMapRow row = sample_row(1);
  row.fixed_key = 38;
  row.roll_rate = 16;
  row.accent = 0.7f;
  HdFixture f({row});
  f.voice(gba::kPlanStart);
  std::vector<float> left;
  f.tick(&left);
  f.voice(gba::kPlanContinue);
  for (int t = 0; t < 75; ++t) f.tick(&left);
  std::vector<size_t> at;
  std::vector<float> value;
  onsets(left, at, value);
  at.insert(at.begin(), 0), value.insert(value.begin(), left[0]);  // the first hit starts the render
  ASSERT_GE(at.size(), 18u);
  // Hand-computed: the roll's loudness over [0.2 s, 1.2 s) is the rms of 16
  // hits of 64 frames, 8 at 1 and 8 at 0.7, in 32,768 samples; each hit is
  // scaled so that the roll matches the game sample's loudness 64.
  const double roll = std::sqrt((8 * 64 * 1.0 + 8 * 64 * 0.49) / 32768.0);
  const double base = 0.5 * 2.0 * (64.0 / roll) * 0.25;
  const double interval = kRate / 16;
  float low = 1e9f, high = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    if (i > 0) {
      const double d = static_cast<double>(at[i] - at[i - 1]);
      EXPECT_LE(std::fabs(d - interval), 0.06 * interval + 1) << i;
    }
    const double expected = base * (i % 2 ? 0.7 : 1.0);
    EXPECT_NEAR(value[i] / expected, 1.0, 0.08 + 1e-4) << i;
    if (i % 2 == 0) low = std::min(low, value[i]), high = std::max(high, value[i]);
  }
  EXPECT_GT(high / low, 1.005f) << "the hits vary";

  // A pending hit is cancelled and the roll restarts from the new note.
  gba::HdVoice& voice = f.shadow.hd_voices[0];
  ASSERT_GT(voice.roll_phase, 20.0);
  gba::NoteInstance waiting;
  f.shadow.start_note(waiting, 1, 38, 1.0f);
  waiting.start_delay = 5000;
  voice.instances.push_back(waiting);
  f.voice(gba::kPlanStart);
  std::vector<float> again;
  f.tick(&again);
  EXPECT_NEAR(again[0] / base, 1.0, 0.081) << "a hit at once, not accented";
  for (size_t j = 1; j < again.size(); ++j) EXPECT_EQ(again[j] == 0.0f, j >= 64) << j;
  for (const gba::NoteInstance& n : voice.instances) EXPECT_NE(n.start_delay, 5000 - kTick);
  EXPECT_EQ(voice.roll_hits, 1);
}

TEST(Mp2kHd, TwoZonesPlayTogetherAndATonesNoteIsScaledDown) {
  HdFixture f({sample_row(2)}, {HdPsgMapRow{kSong, 0, 2, 0, 0}});
  f.voice(gba::kPlanStart);
  std::vector<float> left;
  f.tick(&left);
  // Both zones (0.25 + 0.5), normalised by the louder one (0.5) to 64.
  EXPECT_NEAR(left[100], (0.25f + 0.5f) * (64 / 0.5f) * 0.25f, 1e-3);
  f.snapshot.tone_status[0] = 3;
  f.snapshot.tone_key[0] = 60;
  f.shadow.update_tone_voices(f.snapshot);
  EXPECT_NEAR(f.shadow.hd_tone_sample(0), (0.25f + 0.5f) / 0.5f * 0.70710677f, 1e-5);
}

// The frequency of a signal by its rising zero crossings.
double frequency_of(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

TEST(Mp2kHd, TheKeyComesFromTheVoicesPitch) {
  for (const float transpose : {0.0f, 12.0f}) {
    HdSampleMapRow row = sample_row(3);
    row.transpose = transpose;
    HdFixture f({row});
    // 1024 x 2^(9/12) as the driver's integer frequency: key 68.9985.
    const uint32_t frequency = 1722;
    const double key = 12 * std::log2(frequency / 1024.0) + 60 + transpose;
    f.voice(gba::kPlanStart, frequency);
    std::vector<float> left;
    f.tick(&left);
    f.voice(gba::kPlanContinue, frequency);
    for (int t = 0; t < 60; ++t) f.tick(&left);
    const double measured = frequency_of(left, kRate);
    const double wanted = 440.0 * std::exp2(transpose / 12);
    EXPECT_NEAR(measured / wanted, 1.0, 0.005) << transpose;
    EXPECT_NEAR(measured, 440.0 * std::exp2((key - 69) / 12), 0.05) << transpose;
  }
}

TEST(Mp2kHdTone, AttacksStartNotesAndAreCounted) {
  HdFixture f({}, {HdPsgMapRow{kSong, 0, 0, 0, 0}});
  struct Step {
    uint8_t status, key;
    uint64_t notes;
    bool sounding;
  };
  const Step steps[] = {
      {0x03, 60, 1, true},  {0x02, 60, 1, true},  {0x02, 60, 1, true},
      {0x03, 60, 2, true},  // decay back to attack
      {0x03, 60, 2, true},  {0x01, 60, 2, true},
      {0x02, 60, 3, true},  // decay after sustain
      {0x42, 60, 3, true},  {0x02, 60, 4, true},  // the 0x40 flag went away
      {0x02, 62, 5, true},  // a new key
      {0x00, 62, 5, false}, {0x03, 62, 6, true},
  };
  for (const Step& s : steps) {
    f.snapshot.tone_status[0] = s.status;
    f.snapshot.tone_key[0] = s.key;
    f.shadow.update_tone_voices(f.snapshot);
    EXPECT_EQ(f.shadow.hd_tone_notes[0], s.notes) << int(s.status) << " " << int(s.key);
    EXPECT_EQ(f.shadow.hd_tone_voices[0].sounding, s.sounding) << int(s.status);
  }
  EXPECT_EQ(f.shadow.hd_tone_notes[1], 0u) << "channel 1 has no row";
  EXPECT_FALSE(f.shadow.hd_tone_voices[1].mapped);
  EXPECT_NE(f.shadow.statistics().find(" hd psg notes 6/0/0"), std::string::npos);
  // A channel a sound effect owns is left to the console.
  f.snapshot.tone_effect[0] = true;
  f.shadow.update_tone_voices(f.snapshot);
  EXPECT_FALSE(f.shadow.hd_tone_voices[0].mapped);
  EXPECT_FALSE(f.shadow.hd_tone_voices[0].sounding);
}

TEST(Mp2kHdTone, UnmappedVoicesFadeOverFiftyMilliseconds) {
  for (const bool empty_map : {true, false}) {
    HdFixture f({}, {HdPsgMapRow{kSong, 0, 0, 0, 0}});
    f.snapshot.tone_status[0] = 3;
    f.snapshot.tone_key[0] = 60;
    f.shadow.update_tone_voices(f.snapshot);
    EXPECT_NEAR(f.shadow.hd_tone_sample(0), 1.0f, 1e-5) << "0.5 normalised to 1";
    if (empty_map)
      f.shadow.psg_map.clear();
    else
      f.snapshot.song_header = kSong + 4;  // a song without rows
    f.shadow.update_tone_voices(f.snapshot);
    EXPECT_FALSE(f.shadow.hd_tone_voices[0].sounding);
    const int fade = static_cast<int>(kRate * 50 / 1000);  // 1638
    for (int n = 0; n <= fade + 10; ++n) {
      const float v = f.shadow.hd_tone_sample(0);
      ASSERT_NEAR(v, n < fade ? static_cast<float>(fade - n) / fade : 0.0f, 1e-5) << n << " " << empty_map;
    }
  }
}

// ---- in the mix ----

std::unique_ptr<gba::Apu> hd_apu(ShadowMode mode) {
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", nullptr);
  const Mp2kCandidate found{0x100, 0x03000081};
  auto apu = std::make_unique<gba::Apu>();
  testing::internal::CaptureStderr();
  apu->configure(&found, 1, nullptr, 0, nullptr, 0, nullptr, 0, true);
  testing::internal::GetCapturedStderr();
  apu->hd_generation_seen = gba::hd_generation();  // nothing process-wide here
  apu->shadow.set_mode(mode);
  apu->shadow.output_rate = kRate;
  apu->write8(gba::kSoundcntX, 0x80);
  apu->write16(gba::kSoundbias, 0x0200);
  apu->write8(gba::kSoundcntL, 0x77);
  apu->write8(gba::kSoundcntH, 0x0E);
  apu->write8(gba::kSoundcntH + 1, 0x21);
  apu->step(0);
  return apu;
}

TEST(Mp2kHdMix, TheLimiterKeepsTheHdMixInsideTheBiasHeadroom) {
  for (const ShadowMode mode : {ShadowMode::hd, ShadowMode::stereo}) {
    auto apu = hd_apu(mode);
    gba::RenderSlot slot{};
    slot.driver_stereo = 1;
    slot.music[0] = slot.music[1] = 200;  // x4: 800, past the 511 of the window
    int peak = 0;
    for (int t = 0; t < 4000; ++t) {
      for (uint64_t i = apu->frames_total; i < apu->frames_total + 200; ++i) {
        gba::RenderSlot& s = apu->shadow.ring[i & 8191];
        s = slot;
        s.key = static_cast<int64_t>(i);
      }
      apu->step(1024);
      if (t > 100) peak = std::max({peak, int{apu->left[0]}, int{apu->right[1]}});
    }
    if (mode == ShadowMode::hd) {
      // Bias 0x200: a headroom of 511 - 2; the gain's slow recovery may
      // lift a sample a few hundredths above it before it drops again.
      EXPECT_LT(peak, 510 * 48);
      EXPECT_GE(peak, 500 * 48);
      EXPECT_LT(apu->limiter_gain, 0.7f);
    } else {
      EXPECT_EQ(peak, 511 * 48) << "clamped only";
      EXPECT_EQ(apu->limiter_gain, 1.0f);
    }
  }
}

double rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

TEST(Mp2kHdMix, AnHdToneReplacesItsChannelLoudnessMatchedAndPanned) {
  std::vector<double> left[2], right[2];
  for (int m = 0; m < 2; ++m) {
    auto apu = hd_apu(m == 0 ? ShadowMode::hd : ShadowMode::stereo);
    apu->shadow.install_hd(test_bank(), {}, {HdPsgMapRow{kSong, 0, 3, 0, 0}});
    apu->write8(gba::kSoundcntL + 1, 0x10);  // square 1, left only
    apu->write8(gba::kSoundcntH, 0x02);
    apu->write8(gba::kSound1cntH, 0x80);  // duty 50 %
    apu->write8(gba::kSound1cntH + 1, 0xF0);  // volume 15, no envelope
    apu->write8(gba::kSound1cntX, 0x00);
    apu->write8(gba::kSound1cntX + 1, 0x87);
    gba::DriverSnapshot s;
    s.song_header = kSong;
    s.tone_status[0] = 3;
    s.tone_key[0] = 69;
    if (m == 0) apu->shadow.update_tone_voices(s);
    ASSERT_EQ(apu->samples_per_tick(), 2u);
    for (int t = 0; t < 16384 * 3; ++t) {
      apu->step(1024);
      if (t >= 16384 * 2)
        for (int p = 0; p < 2; ++p) left[m].push_back(apu->left[p]), right[m].push_back(apu->right[p]);
    }
  }
  // The instrument at about the square's loudness; left only comes out at
  // 0.951 left and 0.309 right.
  EXPECT_NEAR(rms(left[0]) / (0.951 * rms(left[1])), 1.0, 0.15);
  EXPECT_NEAR(rms(right[0]) / rms(left[0]), 0.309 / 0.951, 0.01);
  EXPECT_EQ(rms(right[1]), 0.0);
  // And it is the instrument's 440 Hz sine, not the square.
  std::vector<float> l(left[0].begin(), left[0].end());
  EXPECT_NEAR(frequency_of(l, kRate), 440.0, 2.0);
}

}  // namespace
