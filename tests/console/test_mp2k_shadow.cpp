// The music driver's shadow against a fake driver in synthetic guest memory:
// the mode switches, noticing and capturing ticks, what each voice did, the
// driver's stereo setting, the integer tick model and the statistics line.
#include "console/mp2k_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/apu.h"
#include "support/fake_mp2k.h"
#include "support/scoped_env.h"
#include "tools/m4a_probe.h"

namespace {

using fake_mp2k::FakeDriver;
using fake_mp2k::FakeRun;
using gba::Mp2kShadow;
using gba::ShadowMode;

std::vector<int8_t> sine(uint32_t n, uint32_t period, double amplitude) {
  std::vector<int8_t> s(n);
  for (uint32_t i = 0; i < n; ++i)
    s[i] = static_cast<int8_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979 * i / period)));
  return s;
}

// One looped voice on the music player's first track, started at the next
// tick.
uint32_t start_looped_voice(FakeDriver& d, int voice = 0, uint32_t track = 4) {
  const uint32_t wave = d.add_wave(sine(256, 64, 100), true, 0);
  d.set_players(4, 4);
  d.set_track_running(track, true);
  d.start(voice, wave, 0x900000, 200, 100, FakeDriver::track(track));
  return wave;
}

// Byte `i` of the right half of the segment the driver writes this tick.
uint8_t& segment_byte(FakeDriver& d, uint32_t i) {
  const uint32_t index = (d.period - d.counter + 1u) % d.period;
  return d.iwram[(fake_mp2k::kSoundInfo & 0x7FFF) + 0x350 + d.samples_per_tick * index + i];
}

// ---- modes ----

TEST(Mp2kShadowMode, EnvironmentPicksTheModeAndTheArmedLine) {
  struct Case {
    const char* value;  // null: unset
    bool shadow_default;
    ShadowMode mode;
    const char* kind;  // null: no line
  };
  const Case cases[] = {
      {"0", true, ShadowMode::off, nullptr},
      {"hd", true, ShadowMode::hd, "stereo, HD instruments"},
      {"HD", true, ShadowMode::stereo, "stereo"},
      {"stereo", false, ShadowMode::stereo, "stereo"},
      {"x", false, ShadowMode::stereo, "stereo"},
      {"", false, ShadowMode::stereo, "stereo"},
      {"00", false, ShadowMode::stereo, "stereo"},
      {"mono", true, ShadowMode::mono, "mono"},
      {nullptr, true, ShadowMode::stereo, "stereo"},
      {nullptr, false, ShadowMode::off, nullptr},
  };
  const Mp2kCandidate found{0x100, 0x03000081};
  for (const Case& c : cases) {
    env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", c.value);
    gba::Apu apu;
    testing::internal::CaptureStderr();
    apu.configure(&found, 1, nullptr, 0, nullptr, 0, nullptr, 0, c.shadow_default);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string label = c.value ? c.value : "(unset)";
    EXPECT_EQ(apu.shadow.mode, c.mode) << label;
    EXPECT_TRUE(apu.shadow.present);
    EXPECT_EQ(apu.shadow_armed, 1);
    const std::string line = c.kind ? std::string("[audio] MP2K high-quality shadow ARMED (") + c.kind +
                                          "; each tick is verified against the driver, the hardware mix plays "
                                          "otherwise)\n"
                                    : "";
    EXPECT_EQ(err, line) << label;
  }
  // No driver in the image: never armed, no line, whatever the switch says.
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", "hd");
  gba::Apu apu;
  testing::internal::CaptureStderr();
  apu.configure(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(apu.shadow.present);
  EXPECT_EQ(apu.shadow_armed, 0);
}

TEST(Mp2kShadowMode, RequestIsClampedAndTakenAtTheNextTick) {
  const Mp2kCandidate found{0x100, 0x03000081};
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", nullptr);
  gba::Apu apu;
  apu.configure(&found, 1, nullptr, 0, nullptr, 0, nullptr, 0, true);
  apu.step(0);
  apu.shadow.ring[5].key = 5;
  apu_request_shadow_mode(9);
  EXPECT_EQ(g_apu_shadow_mode_request.load(), 3);
  EXPECT_EQ(apu.shadow.mode, ShadowMode::stereo) << "not before the tick";
  apu.step(1024);
  EXPECT_EQ(apu.shadow.mode, ShadowMode::hd);
  EXPECT_EQ(g_apu_shadow_mode_request.load(), -1);
  EXPECT_EQ(apu.shadow.ring[5].key, -1) << "a new mode resets the shadow";
  apu_request_shadow_mode(-4);
  apu.step(1024);
  EXPECT_EQ(apu.shadow.mode, ShadowMode::off);
}

// ---- verification ----

TEST(Mp2kShadowTicks, AMatchingDriverVerifiesEveryTickAfterTheFirst) {
  FakeRun run;
  start_looped_voice(run.driver);
  run.frames(40);
  const Mp2kShadow& s = run.apu->shadow;
  EXPECT_EQ(s.ticks, 40u);
  EXPECT_EQ(s.verified, 39u);
  EXPECT_EQ(s.degraded, 0u);
  EXPECT_TRUE(s.driver_stereo);
  EXPECT_EQ(s.driver_frames, 39u) << "one frame counted per modelled tick";
}

TEST(Mp2kShadowTicks, AMonoDriverIsDetectedAndVerifiedOnItsRightHalf) {
  FakeRun run;
  run.driver.stereo = false;
  run.route();
  start_looped_voice(run.driver);
  run.frames(2);
  run.apu->shadow.driver_stereo = true;  // the evidence must turn it back
  run.frames(10);
  EXPECT_FALSE(run.apu->shadow.driver_stereo);
  EXPECT_EQ(run.apu->shadow.verified, 11u);
}

TEST(Mp2kShadowTicks, AChangedSetUpLeavesOneTickUnmodelled) {
  for (int change = 0; change < 3; ++change) {
    FakeRun run;
    start_looped_voice(run.driver);
    run.frames(10);
    if (change == 0) run.driver.period = 8;
    if (change == 1) run.driver.samples_per_tick = 200;
    if (change == 2) run.driver.divisor = 2;
    run.frames(5);
    EXPECT_EQ(run.apu->shadow.ticks, 15u) << change;
    EXPECT_EQ(run.apu->shadow.verified, 13u) << change;
  }
}

TEST(Mp2kShadowTicks, ImplausibleDriverStateIsNotCaptured) {
  struct Case {
    uint32_t offset;
    uint32_t value;
    int bytes;
  };
  const Case cases[] = {
      {0x10, 0, 4},    {0x10, 1025, 4},  // samples per tick
      {0x0B, 0, 1},    {0x0B, 17, 1},    // period
      {0x14, 0, 4},                      // PCM frequency
      {0x04, 0, 1},    {0x04, 5, 1},     // counter above the period of 4
  };
  for (const Case& c : cases) {
    FakeRun run;
    start_looped_voice(run.driver);
    run.frames(5);
    run.after_mix = [&](FakeDriver& d) {
      for (int i = 0; i < c.bytes; ++i)
        d.iwram[(fake_mp2k::kSoundInfo & 0x7FFF) + c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    };
    run.frame();
    EXPECT_FALSE(run.apu->shadow.previous.valid) << c.offset << " " << c.value;
    run.after_mix = nullptr;
    run.frames(3);
    // The broken tick and the one after it (no previous snapshot) go unmodelled.
    EXPECT_EQ(run.apu->shadow.ticks, 9u);
    EXPECT_EQ(run.apu->shadow.verified, 6u) << c.offset << " " << c.value;
  }
}

TEST(Mp2kShadowTicks, TheOtherCountersSegmentVerifiesThroughTheAlternative) {
  FakeRun run;
  run.driver.other_segment = true;
  start_looped_voice(run.driver);
  run.frames(20);
  EXPECT_EQ(run.apu->shadow.verified, 19u);
  EXPECT_EQ(run.apu->shadow.previous.counter, run.driver.counter % run.driver.period + 1)
      << "the snapshot takes the alternative counter";
}

TEST(Mp2kShadowTicks, ReverbAndAWrongByteFailWithTheirReasons) {
  {
    FakeRun run;
    run.driver.reverb = 3;
    start_looped_voice(run.driver);
    testing::internal::CaptureStderr();
    run.frames(5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.apu->shadow.verified, 0u);
    EXPECT_EQ(run.apu->shadow.degraded, 4u);
    EXPECT_EQ(run.apu->shadow.degrade_reason, "driver reverb is not modelled");
    EXPECT_EQ(err.rfind("[audio] MP2K HQ DEGRADED: driver reverb is not modelled \xE2\x80\x94 playing the hardware mix "
                        "until ticks verify (0 more suppressed; mode=stereo ticks=2 ",
                        0),
              0u)
        << err;
  }
  for (bool stereo : {true, false}) {
    FakeRun run;
    run.driver.stereo = stereo;
    run.route();
    start_looped_voice(run.driver);
    run.frames(5);
    run.after_mix = [](FakeDriver& d) { segment_byte(d, 10) ^= 0x01; };
    testing::internal::CaptureStderr();
    run.frame();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.apu->shadow.degrade_reason, stereo ? "tick model differs from the driver in 1 of 448 bytes"
                                                     : "tick model differs from the driver in 1 of 224 bytes");
    EXPECT_EQ(run.apu->shadow.verified, 4u);
  }
}

TEST(Mp2kShadowTicks, ReverseAndCompressedVoicesAreNotModelled) {
  FakeRun run;
  start_looped_voice(run.driver);
  run.frames(3);
  // The driver's record says reversed: the fake mixed it forwards, but the
  // model must refuse rather than guess.
  run.after_mix = [](FakeDriver& d) { d.iwram[(fake_mp2k::kSoundInfo & 0x7FFF) + 0x50 + 1] = 0x10; };
  testing::internal::CaptureStderr();
  run.frame();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.apu->shadow.degrade_reason, "reverse or DPCM voice");
}

// ---- voice plans ----

TEST(Mp2kShadowPlans, RestartOnTheSameWaveIsAStart) {
  FakeRun run;
  FakeDriver& d = run.driver;
  d.set_players(0, 2);
  d.set_track_running(0, true);
  const uint32_t wave = d.add_wave(sine(4096, 50, 90), false);
  d.start(0, wave, 0x800000, 128, 128, FakeDriver::track(0));
  run.frames(4);
  EXPECT_EQ(run.apu->shadow.previous_plans[0].kind, gba::kPlanContinue);
  d.start(0, wave, 0x800000, 128, 128, FakeDriver::track(0));
  run.frame();
  EXPECT_EQ(run.apu->shadow.previous_plans[0].kind, gba::kPlanStart);
  EXPECT_EQ(run.apu->shadow.previous_plans[0].start_position, 0u);
  EXPECT_EQ(run.apu->shadow.verified, 4u);
  EXPECT_EQ(run.apu->shadow.steals[0] + run.apu->shadow.steals[1] + run.apu->shadow.steals[2] +
                run.apu->shadow.steals[3],
            0u)
      << "same track: not a steal";
}

TEST(Mp2kShadowPlans, RunOutCutAndTheirCounters) {
  struct Case {
    bool track_running;
    uint32_t length;
    bool stop;  // stopped by the driver, not run out
    uint8_t kind;
    uint64_t cuts;
  };
  // 224 samples a tick at step 1: 548 samples run out 100 samples into the
  // third tick.
  const Case cases[] = {
      {true, 548, false, gba::kPlanRunOut, 0},
      {false, 548, false, gba::kPlanCut, 1},  // ran out, but its track no longer runs
      {true, 2000, true, gba::kPlanCut, 1},
  };
  for (const Case& c : cases) {
    FakeRun run;
    FakeDriver& d = run.driver;
    d.set_players(0, 2);
    d.set_track_running(1, c.track_running);
    const uint32_t wave = d.add_wave(sine(c.length, 37, 80), false);
    d.start(3, wave, 0x800000, 100, 60, FakeDriver::track(1));
    run.frames(2);
    if (c.stop) d.stop(3);
    run.frame();
    const Mp2kShadow& s = run.apu->shadow;
    EXPECT_EQ(s.previous_plans[3].kind, c.kind) << c.track_running << c.stop;
    EXPECT_EQ(s.cuts_music, c.cuts) << c.track_running << c.stop;
    EXPECT_EQ(s.cuts_effect, 0u);
    // The model plays a run-out's tail and nothing of a cut.
    if (c.track_running) {
      EXPECT_EQ(s.verified, 2u);
    }
  }
}

TEST(Mp2kShadowPlans, StealsAndEffectsByThePlayerChain) {
  // With an effects player owning track 0: a music note taken by an effect.
  {
    FakeRun run;
    FakeDriver& d = run.driver;
    d.set_players(1, 3);
    const uint32_t wave = d.add_wave(sine(256, 64, 100), true, 0);
    d.start(0, wave, 0x900000, 200, 100, FakeDriver::track(2));
    run.frames(3);
    EXPECT_FALSE(run.apu->shadow.previous_plans[0].effect);
    d.start(0, wave, 0x600000, 200, 100, FakeDriver::track(0));
    run.frame();
    const Mp2kShadow& s = run.apu->shadow;
    EXPECT_TRUE(s.previous_plans[0].effect);
    EXPECT_EQ(s.steals[2], 1u) << "fx<-mus";
    EXPECT_EQ(s.steals[0] + s.steals[1] + s.steals[3], 0u);
    // A tone channel owned by the effects player goes at the effects volume.
    d.tones[1] = {0x80, 60, FakeDriver::track(0)};
    d.tones[2] = {0x80, 62, FakeDriver::track(2)};
    run.frame();
    EXPECT_EQ(s.tone_is_effect[0], 0);
    EXPECT_EQ(s.tone_is_effect[1], 1);
    EXPECT_EQ(s.tone_is_effect[2], 0);
    EXPECT_EQ(s.verified, 4u);
  }
  // No valid player: every voice and tone channel is music.
  {
    FakeRun run;
    FakeDriver& d = run.driver;
    d.set_players(0, 0);
    d.tones[0] = {0x80, 60, FakeDriver::track(0)};
    const uint32_t wave = d.add_wave(sine(256, 64, 100), true, 0);
    d.start(0, wave, 0x900000, 200, 100, FakeDriver::track(2));
    run.frames(3);
    d.start(0, wave, 0x600000, 200, 100, FakeDriver::track(0));
    run.frame();
    const Mp2kShadow& s = run.apu->shadow;
    EXPECT_FALSE(s.previous_plans[0].effect);
    EXPECT_EQ(s.steals[0], 1u) << "mus<-mus";
    EXPECT_EQ(s.steals[1] + s.steals[2] + s.steals[3], 0u);
    EXPECT_EQ(s.tone_is_effect[0], 0);
  }
}

// ---- song ticks and statistics ----

TEST(Mp2kShadowTicks, SongTicksCountWhileTheSongRunsOn) {
  FakeRun run;
  start_looped_voice(run.driver);
  run.frames(6);
  EXPECT_EQ(run.apu->shadow.song_ticks, 4u) << "from the second modelled tick";
  run.driver.set_players(4, 4);  // same header: still counting
  run.after_mix = [](FakeDriver& d) { d.ewram[0x2040] = 0x44; };  // another song header
  run.frame();
  EXPECT_EQ(run.apu->shadow.song_ticks, 0u);
}

TEST(Mp2kShadowStatistics, LineIsExact) {
  Mp2kShadow s;
  s.mode = ShadowMode::stereo;
  s.ticks = 12;
  s.verified = 10;
  s.rendered = 9;
  s.degraded = 2;
  s.late = 33;
  s.lookups = 3;
  s.hits = 2;
  s.anchored = true;
  s.tick_length = 548.625;
  s.driver_stereo = true;
  s.steals[0] = 1, s.steals[1] = 2, s.steals[2] = 3, s.steals[3] = 4;
  s.cuts_music = 5, s.cuts_effect = 6;
  EXPECT_EQ(s.statistics(),
            "mode=stereo ticks=12 verified=10 rendered=9 degraded=2 late=33 covered=66.67% anchored=1 "
            "tick_len=548.625 driver=stereo steals mus<-mus 1 mus<-fx 2 fx<-mus 3 fx<-fx 4 cuts mus 5 fx 6");
  s.mode = ShadowMode::hd;
  s.lookups = s.hits = 0;
  s.anchored = false;
  s.driver_stereo = false;
  s.hd_tone_notes[0] = 7, s.hd_tone_notes[2] = 9;
  EXPECT_EQ(s.statistics(),
            "mode=hd ticks=12 verified=10 rendered=9 degraded=2 late=33 covered=0.00% anchored=0 "
            "tick_len=548.625 driver=mono steals mus<-mus 1 mus<-fx 2 fx<-mus 3 fx<-fx 4 cuts mus 5 fx 6 "
            "hd psg notes 7/0/9");
}

}  // namespace

namespace {

// The driver's memory is the guest's: any bytes in SoundInfo, the voice
// records, the players and the wave headers must leave the shadow inside
// its buffers and the guest regions.
TEST(FuzzMp2kShadow, RandomDriverStateStaysInBounds) {
  uint32_t seed = 4711;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // Addresses the records may point at: the regions' edges and the fixture's records.
  const uint32_t pointers[] = {0x08000100, 0x0800FFF0, 0x0800FFFF, 0x02000000, 0x0203FFC0, 0x03007FC0,
                               0x03007FFF, fake_mp2k::kSoundInfo, fake_mp2k::kPlayers, 0x04000000, 0};
  for (int round = 0; round < 60; ++round) {
    FakeRun run;
    start_looped_voice(run.driver);
    run.frames(3);
    run.after_mix = [&](FakeDriver& d) {
      uint8_t* info = &d.iwram[fake_mp2k::kSoundInfo & 0x7FFF];
      for (int i = 0; i < 24; ++i) {
        const uint32_t at = next() % 0x350;
        if (next() % 3 == 0 && at + 4 <= 0x350) {
          const uint32_t p = pointers[next() % (sizeof pointers / sizeof pointers[0])] + next() % 64;
          for (int b = 0; b < 4; ++b) info[(at & ~3u) + b] = static_cast<uint8_t>(p >> (8 * b));
        } else {
          info[at] = static_cast<uint8_t>(next());
        }
      }
      // Keep the set-up plausible now and then, so that plans and the model run.
      if (next() % 2) {
        info[0x04] = static_cast<uint8_t>(1 + next() % 4);
        info[0x0B] = 4;
        info[0x10] = 224, info[0x11] = info[0x12] = info[0x13] = 0;
        info[0x05] = 0;
      }
      // Wave headers with wild lengths and loop starts.
      uint8_t* wave = &d.rom[0x100];
      for (int i = 0; i < 4; ++i) wave[2 + next() % 14] = static_cast<uint8_t>(next());
    };
    testing::internal::CaptureStderr();
    run.frames(12);
    testing::internal::GetCapturedStderr();
    const Mp2kShadow& s = run.apu->shadow;
    ASSERT_LE(s.ticks, 15u) << "a broken ident hides its tick";
    ASSERT_LE(s.verified + s.degraded, s.ticks);
    ASSERT_LE(s.pending_count, gba::kMaxPendingSegments);
  }
}

}  // namespace
