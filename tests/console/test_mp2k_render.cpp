// The shadow's re-render of verified ticks and its way into the mix: the
// resampling kernel, render_hq's fades and ramps, anchoring to the FIFO
// stream, degrade and its messages, the failure dumps, the crossfade, the
// shadow's output gains and the sound quality it buys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "console/apu.h"
#include "console/io_registers.h"
#include "console/mp2k_shadow.h"
#include "support/fake_mp2k.h"
#include "support/scoped_env.h"
#include "tools/m4a_probe.h"
#include "tools/state_bytes.h"

namespace {

using fake_mp2k::FakeDriver;
using fake_mp2k::FakeRun;
using gba::Mp2kShadow;
using gba::RenderSlot;
using gba::ShadowMode;
using gba::VoicePlan;

constexpr double kPi = 3.14159265358979323846;

// The amplitude must stay within 127 to fit a signed byte. The tests use 256 samples with a period
// of 64, four whole cycles, so the wave loops without a jump.
std::vector<int8_t> sine(uint32_t n, uint32_t period, double amplitude) {
  std::vector<int8_t> s(n);
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int8_t>(std::lround(amplitude * std::sin(2 * kPi * i / period)));
  return s;
}

// Plays the samples as a looped wave on track 0, which is marked as running before the voice
// starts. Steps are fractions of 0x800000, so the default 0x900000 advances 1.125 wave samples per
// PCM sample.
void start_music_voice(FakeDriver& d, const std::vector<int8_t>& samples, uint32_t step = 0x900000) {
  const uint32_t wave = d.add_wave(samples, true, 0);
  d.set_players(0, 2);
  d.set_track_running(0, true);
  d.start(0, wave, step, 200, 100, FakeDriver::track(0));
}

// Returns a reference into the driver's memory, so a test can damage the segment the driver has
// just mixed. The segments form a ring counted down by the counter: with a period of 7, a counter
// of 7 gives index 1 and a counter of 1 wraps to index 0. The mask turns the address into an
// offset in the 32 KiB IWRAM.
uint8_t& segment_byte(FakeDriver& d, uint32_t i) {
  const uint32_t index = (d.period - d.counter + 1u) % d.period;
  return d.iwram[(fake_mp2k::kSoundInfo & 0x7FFF) + 0x350 + d.samples_per_tick * index + i];
}

// ---- kernel ----

TEST(Mp2kRenderKernel, PhasesSumToOneAndInterpolate) {
  // Phase 256 is included because it is a full step to the next sample. Weights that sum to one
  // keep a constant signal at its level in every phase.
  for (uint32_t p = 0; p <= 256; ++p) {
    const float* w = gba::resample_kernel_phase(p);
    double sum = 0;
    for (int t = 0; t < 8; ++t) sum += w[t];
    EXPECT_NEAR(sum, 1.0, 1e-6) << p;
  }
  // At phase 0 all the weight is on tap 3, so the eight taps cover three samples before the
  // current one and four after it.
  const float* zero = gba::resample_kernel_phase(0);
  for (int t = 0; t < 8; ++t) EXPECT_NEAR(zero[t], t == 3 ? 1.0f : 0.0f, 1e-7) << "phase 0 is the sample itself";
  const float* half = gba::resample_kernel_phase(128);
  for (int t = 0; t < 4; ++t) EXPECT_FLOAT_EQ(half[t], half[7 - t]) << "half way is symmetric";
  EXPECT_GT(half[3], 0.6f);
  EXPECT_LT(half[2], 0.0f) << "the first side lobe is negative";
  // Compares the pointers and not the weights, so it fails if a second call builds a new table.
  EXPECT_EQ(gba::resample_kernel_phase(5), gba::resample_kernel_phase(5)) << "one table per process";
}

// ---- render_hq ----

struct RenderFixture {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000);
  // Only the cartridge range has memory behind it; wave addresses from 0x08000000 on index the rom
  // vector.
  gba::GuestMemoryView view{rom.data(), rom.size(), nullptr, 0, nullptr, 0};
  gba::DriverSnapshot snapshot;
  VoicePlan plans[gba::kShadowVoices];
  Mp2kShadow shadow;

  RenderFixture() {
    shadow.mode = ShadowMode::stereo;
    snapshot.samples_per_tick = 256;
    // A constant wave of 64 at 0x08000010, 1024 samples, looped.
    for (int i = 0; i < 1024; ++i) rom[0x10 + i] = 64;
  }
  // Fills plan v in place and returns it, so a test can change single fields before rendering. The
  // wave is a constant 64, so an output value is simply 64 times gain and fade; the right side
  // settles at 0.5 x 64 = 32. The mono gain is the mean of the two sides.
  VoicePlan& voice(int v, uint8_t kind) {
    VoicePlan& p = plans[v];
    p.kind = kind;
    p.data = 0x08000010;
    p.length = 1024;
    p.loop_start = 0;
    p.looped = true;
    p.start_position = 10;  // away from the silence before sample 0
    p.step = 0x800000;
    p.left_gain = 0.25f;
    p.right_gain = 0.5f;
    p.mono_gain = 0.375f;
    return p;
  }
};

TEST(Mp2kRender, FadesRampsAndGroups) {
  // A start fades in over 64 samples; a cut fades out over 96 and stops.
  {
    RenderFixture f;
    f.voice(0, gba::kPlanStart);
    // The effect flag sends this voice to the effects part of the slot, so the fade-in and the
    // fade-out can be measured apart in a single render.
    f.voice(1, gba::kPlanCut).effect = true;
    f.shadow.render_hq(f.view, f.snapshot, f.plans, true, 1000, 1256);
    // Counts ticks and not voices: two voices were rendered.
    EXPECT_EQ(f.shadow.rendered, 1u);
    for (int j : {0, 31, 63, 64, 200}) {
      const RenderSlot& s = f.shadow.ring[1000 + j];
      EXPECT_EQ(s.key, 1000 + j);
      EXPECT_EQ(s.driver_stereo, 1);
      EXPECT_EQ(s.upmix, 0);
      // The fade-in already has 1/64 at its first sample and reaches half, 16 on the right, at
      // sample 31. The cut below starts at full level, since the note was sounding until then, and
      // first reaches zero at sample 96.
      const float fade = std::min(1.0f, (j + 1) / 64.0f);
      EXPECT_NEAR(s.music[0], 0.5f * 64 * fade, 1e-3) << j;
      EXPECT_NEAR(s.music[1], 0.25f * 64 * fade, 1e-3) << j;
      const float cut = j < 96 ? 1.0f - j / 96.0f : 0.0f;
      EXPECT_NEAR(s.effects[0], 0.5f * 64 * cut, 1e-3) << j;
      EXPECT_NEAR(s.effects[1], 0.25f * 64 * cut, 1e-3) << j;
    }
  }
  // A continued voice ramps from last tick's gains; a mono driver fills
  // mono, left and right, and a stereo render of it is an upmix.
  {
    RenderFixture f;
    // The previous plan is a copy of the present one with its gains set to zero, so the expected
    // ramp runs from 0 to the full gain over the 200 output samples. At sample 50 a quarter is
    // reached: 0.375 x 0.25 x 64 = 6 in the mono part.
    f.shadow.previous_plans[2] = f.voice(2, gba::kPlanContinue);
    f.shadow.previous_plans[2].left_gain = f.shadow.previous_plans[2].right_gain =
        f.shadow.previous_plans[2].mono_gain = 0.0f;
    f.shadow.previous_plans_valid = true;
    f.shadow.render_hq(f.view, f.snapshot, f.plans, false, 3000, 3200);
    for (int j : {0, 50, 150}) {
      const RenderSlot& s = f.shadow.ring[3000 + j];
      const float t = j / 200.0f;
      EXPECT_NEAR(s.music[0], 0.375f * t * 64, 1e-3) << j;
      // With a mono driver, entry 0 holds the mono mix and entries 2 and 3 left and right, whereas
      // a stereo driver's render has right in entry 0 and left in entry 1.
      EXPECT_NEAR(s.music[2], 0.25f * t * 64, 1e-3) << j;
      EXPECT_NEAR(s.music[3], 0.5f * t * 64, 1e-3) << j;
      EXPECT_EQ(s.upmix, 1);
      EXPECT_EQ(s.driver_stereo, 0);
    }
  }
  // A non-looped sample ends with the data; the ring wraps by index.
  {
    RenderFixture f;
    VoicePlan& p = f.voice(0, gba::kPlanContinue);
    p.looped = false;
    // Leaves 24 of the 1024 samples, so the data ends inside this render. The output range also
    // crosses index 8192: sample 8200 lands in ring slot 8 but keeps its full index as key.
    p.start_position = 1000;
    f.shadow.render_hq(f.view, f.snapshot, f.plans, true, 8190, 8290);
    EXPECT_EQ(f.shadow.ring[8190].key, 8190);
    EXPECT_EQ(f.shadow.ring[(8190 + 10) & 8191].key, 8200);
    EXPECT_NEAR(f.shadow.ring[8191].music[0], 32.0f, 1e-3);
    EXPECT_EQ(f.shadow.ring[(8190 + 40) & 8191].music[0], 0.0f) << "past the end";
  }
}

// The length is the end minus the start. An empty, negative or too long range leaves both the
// counter and the ring untouched, so the slot still has its unused key of -1.
TEST(Mp2kRender, LengthOutsideOneTo4095RendersNothing) {
  for (int64_t len : {0, 4096, -5}) {
    RenderFixture f;
    f.voice(0, gba::kPlanStart);
    f.shadow.render_hq(f.view, f.snapshot, f.plans, true, 100, 100 + len);
    EXPECT_EQ(f.shadow.rendered, 0u) << len;
    EXPECT_EQ(f.shadow.ring[100].key, -1) << len;
  }
  RenderFixture f;
  f.voice(0, gba::kPlanStart);
  f.shadow.render_hq(f.view, f.snapshot, f.plans, true, 100, 4195);
  EXPECT_EQ(f.shadow.rendered, 1u) << "4095 is the longest";
}

// ---- anchoring ----

// A shadow whose FIFO A log holds `bytes`, the i-th played at 500 + 2 i.
Mp2kShadow logged_shadow(const std::vector<uint8_t>& bytes) {
  Mp2kShadow s;
  // Sets the fields an armed shadow would have, without a driver or a sound unit. The tick length
  // is one video frame of 280,896 cycles at 512 cycles an output sample, 548.625.
  s.present = true;
  s.mode = ShadowMode::stereo;
  s.tick_length = 548.625;
  for (size_t i = 0; i < bytes.size(); ++i) s.log_fifo_sample(0, static_cast<int8_t>(bytes[i]), 500 + 2 * i);
  return s;
}

// A linear congruential generator with a fixed seed gives the same bytes on each run. The state
// relies on unsigned wrap-around, and the middle bits are used because the low ones repeat
// quickly.
std::vector<uint8_t> noise_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return b;
}

// Copies 32 bytes as the fingerprint to look for in the log, so at + 32 must not exceed the size
// of the source. The frame is only a tag that shows which segment was used.
gba::PendingSegment segment_of(const std::vector<uint8_t>& bytes, size_t at, uint64_t frame) {
  gba::PendingSegment s;
  s.frame = frame;
  s.byte_count = 32;
  std::copy(bytes.begin() + at, bytes.begin() + at + 32, s.bytes);
  return s;
}

TEST(Mp2kAnchor, OnlyAUniqueVariedSegmentAnchors) {
  std::vector<uint8_t> log = noise_bytes(3000, 7);
  // Five distinct values, present once: never anchors.
  for (int i = 0; i < 32; ++i) log[100 + i] = static_cast<uint8_t>(i % 5);
  // The same 32 bytes at 1000 and 2000: ambiguous.
  std::copy(log.begin() + 1000, log.begin() + 1032, log.begin() + 2000);
  {
    Mp2kShadow s = logged_shadow(log);
    // These two fail for different reasons: the first is unique but has too little variation to be
    // trusted, the second is varied but has two possible positions.
    s.pending[0] = segment_of(log, 100, 1);
    s.pending[1] = segment_of(log, 1000, 2);
    s.pending_count = 2;
    testing::internal::CaptureStderr();
    s.anchor(8000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(s.anchored);
    EXPECT_EQ(s.pending_count, 0u) << "both dropped";
  }
  {
    Mp2kShadow s = logged_shadow(log);
    // Byte 1500 was logged at 500 + 2 x 1500 = 3500, which becomes the anchor position, together
    // with the frame tag 9.
    s.pending[0] = segment_of(log, 1500, 9);
    s.pending_count = 1;
    testing::internal::CaptureStderr();
    s.anchor(8000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] MP2K HQ anchored: segment plays at sample 3500, frame = 548.625 samples\n");
    EXPECT_TRUE(s.anchored);
    EXPECT_EQ(s.anchor_position, 3500.0);
    EXPECT_EQ(s.anchor_frame, 9u);
    EXPECT_EQ(s.last_rendered_end, -1);
  }
  // Not in the log yet: kept while at most two wait, else the oldest goes.
  {
    Mp2kShadow s = logged_shadow(log);
    const std::vector<uint8_t> other = noise_bytes(64, 99);
    // All three entries are filled at once, but the third stays hidden until the count is raised
    // to 3. The bytes come from another seed and do not occur in the log.
    for (uint32_t i = 0; i < 3; ++i) s.pending[i] = segment_of(other, i, i);
    s.pending_count = 2;
    s.anchor(8000);
    EXPECT_EQ(s.pending_count, 2u);
    s.pending_count = 3;
    s.anchor(8000);
    EXPECT_EQ(s.pending_count, 2u);
    // Frame 0 was dropped and the others moved forward, so the queue keeps its order.
    EXPECT_EQ(s.pending[0].frame, 1u);
  }
}

TEST(Mp2kAnchor, DriftIsCorrectedSmallOrReanchoredLarge) {
  const std::vector<uint8_t> log = noise_bytes(3000, 11);
  // Byte 1200 plays at 2900.
  struct Case {
    double predicted;
    double position_after;  // anchor position starts at 1000
    uint64_t frame_after;
    const char* message;
  };
  // The error is the played position minus the predicted one, and small errors are corrected by a
  // fiftieth: 2900 - 2880 = 20 moves the anchor by 0.4, and -64 moves it by -1.28. At +70 the
  // limit of 64 is passed, and the anchor jumps to the measured position and takes the segment's
  // frame.
  const Case cases[] = {
      {2880.0, 1000.4, 3, ""},                                                 // 20 late: +0.4
      {2964.0, 1000.0 - 1.28, 3, ""},                                          // 64 early: still small
      {2830.0, 2900.0, 12, "[audio] MP2K HQ re-anchor: slot 12 off by +70.0\n"},  // over 64
  };
  for (const Case& c : cases) {
    Mp2kShadow s = logged_shadow(log);
    s.hq_log_interval = 1;
    s.anchored = true;
    s.anchor_position = 1000.0;
    s.anchor_frame = 3;
    s.pending[0] = segment_of(log, 1200, 12);
    s.pending[0].predicted = c.predicted;
    // Marks the segment as already rendered at the predicted position, so the search checks that
    // placement instead of looking for a first anchor.
    s.pending[0].rendered = true;
    s.pending_count = 1;
    // At 300 samples after the prediction it is too early to judge, so the segment has to stay
    // queued without a correction.
    s.anchor(static_cast<uint64_t>(c.predicted + 300));  // not yet played out
    EXPECT_EQ(s.pending_count, 1u);
    testing::internal::CaptureStderr();
    s.anchor(6000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(s.pending_count, 0u);
    EXPECT_NEAR(s.anchor_position, c.position_after, 1e-9) << c.predicted;
    EXPECT_EQ(s.anchor_frame, c.frame_after);
    EXPECT_TRUE(s.anchored);
  }
}

TEST(Mp2kAnchor, AMissingTickDropsTheAnchorAndTheFutureRenders) {
  const std::vector<uint8_t> log = noise_bytes(3000, 13);
  Mp2kShadow s = logged_shadow(log);
  s.anchored = true;
  s.ticks = 50;
  s.pending[0] = segment_of(log, 1200, 12);
  // The bytes do exist in the log, at 2900, but 301 samples from the prediction. A match that far
  // away is treated as if the tick had not played.
  s.pending[0].predicted = 2900.0 - 301.0;  // just beyond the window
  s.pending[0].rendered = true;
  s.pending[1] = segment_of(log, 1400, 13);
  s.pending_count = 2;
  // Three marked slots around the current index 6000 show where the clearing starts: 5999 is
  // already played, while 6000 itself still counts as future.
  s.ring[5999 & 8191].key = 5999;
  s.ring[6000 & 8191].key = 6000;
  s.ring[7000 & 8191].key = 7000;
  testing::internal::CaptureStderr();
  s.anchor(6000);
  const std::string err = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the statistics after it open.
  EXPECT_EQ(err.rfind("[audio] MP2K HQ DEGRADED: the FIFO did not play the tick within a quarter frame of its slot "
                      "\xE2\x80\x94 playing the hardware mix until ticks verify (0 more suppressed; mode=stereo ",
                      0),
            0u)
      << err;
  EXPECT_FALSE(s.anchored);
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_EQ(s.ring[5999].key, 5999) << "the past stays";
  EXPECT_EQ(s.ring[6000].key, -1);
  EXPECT_EQ(s.ring[7000].key, -1);
  EXPECT_EQ(s.degraded, 1u);
}

// ---- degrade ----

TEST(Mp2kDegrade, OneLineThenThreeHundredTicksCounted) {
  Mp2kShadow s;
  s.ticks = 5;
  testing::internal::CaptureStderr();
  s.degrade("first");
  // Ticks 6 to 304 are 299 calls within 300 ticks of the line printed at tick 5, so they are only
  // counted. The loop leaves the tick at 305, exactly 300 after that line, and the next call
  // prints again.
  for (s.ticks = 6; s.ticks < 305; ++s.ticks) s.degrade("again");
  const std::string quiet = testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet.rfind("[audio] MP2K HQ DEGRADED: first \xE2\x80\x94 playing the hardware mix until ticks verify (0 more "
                        "suppressed; mode=off ticks=5 verified=0 rendered=0 degraded=1 ",
                        0),
            0u)
      << quiet;
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), '\n'), 1);
  EXPECT_EQ(s.suppressed, 299u);
  testing::internal::CaptureStderr();
  s.degrade("later");
  const std::string next = testing::internal::GetCapturedStderr();
  EXPECT_NE(next.find("DEGRADED: later \xE2\x80\x94 playing the hardware mix until ticks verify (299 more suppressed; "),
            std::string::npos)
      << next;
  // Each call counts as a degrade, printed or not: 1 + 299 + 1. The suppressed count starts over
  // once it has been reported.
  EXPECT_EQ(s.degraded, 301u);
  EXPECT_EQ(s.suppressed, 0u);
  EXPECT_EQ(s.degrade_reason, "later");
}

// ---- placing ticks in a run ----

TEST(Mp2kPlace, PlacedTicksJoinAndRenderAhead) {
  FakeRun run;
  start_music_voice(run.driver, sine(256, 64, 100));
  run.frames(30);
  const Mp2kShadow& s = run.apu->shadow;
  ASSERT_TRUE(s.anchored);
  EXPECT_EQ(s.late, 0u);
  EXPECT_EQ(s.degraded, 0u);
  // Seven ticks back from the last end, every output sample has its render.
  ASSERT_GT(s.last_rendered_end, static_cast<int64_t>(run.apu->frames_total));
  // The key has to equal the full index, because a slot left from the previous pass through the
  // 8192-entry ring would hold an index 8192 lower.
  for (int64_t i = s.last_rendered_end - 4000; i < s.last_rendered_end; ++i)
    ASSERT_EQ(s.ring[i & 8191].key, i) << "gap at " << i;
  EXPECT_EQ(s.rendered, s.verified - 2) << "all but the ticks before the anchor";
}

TEST(Mp2kPlace, RenderAlignsWithWhatTheFifoPlays) {
  FakeRun run;
  start_music_voice(run.driver, sine(256, 64, 100), 0x800000);
  run.frames(30);
  // The render is the driver's right half without its 8-bit rounding: the
  // byte FIFO A took for an output sample and the render there agree to
  // within the rounding and the resampler's smoothing.
  const Mp2kShadow& s = run.apu->shadow;
  const gba::FifoSampleLog& log = s.fifo_logs[0];
  int compared = 0;
  // Takes the latest 1000 bytes from the 4096-entry log, where the anchor has long settled. Each
  // entry names the output sample at which its byte was taken.
  for (uint64_t n = log.count - 1000; n < log.count; ++n) {
    const gba::FifoLogEntry& e = log.entries[n & 4095];
    const RenderSlot& slot = s.ring[e.index & 8191];
    // Samples without a render are skipped, so the count after the loop is needed: without it the
    // test would pass when nothing matched at all.
    if (slot.key != static_cast<int64_t>(e.index)) continue;
    // Entry 0 of a stereo driver's slot is the right side, the same side that FIFO A carries here.
    EXPECT_NEAR(slot.music[0], e.sample, 4.0) << e.index;
    ++compared;
  }
  EXPECT_GT(compared, 900);
}

TEST(Mp2kPlace, ATickWhollyInThePastIsLateAndNotRendered) {
  FakeRun run;
  start_music_voice(run.driver, sine(256, 64, 100));
  run.frames(10);
  Mp2kShadow& s = run.apu->shadow;
  ASSERT_TRUE(s.anchored);
  // Moves the anchor twenty ticks back, so the next tick's whole slot has ended before it can be
  // rendered.
  s.anchor_position -= 20 * s.tick_length;
  const uint64_t rendered = s.rendered, late = s.late;
  run.frame();
  EXPECT_EQ(s.rendered, rendered);
  // Late samples are counted, not late ticks. A tick of 548.625 samples covers 548 or 549 whole
  // ones, depending on where its ends fall.
  const uint64_t length = s.late - late;
  EXPECT_TRUE(length == 548 || length == 549) << length;
}

TEST(Mp2kPlace, VerifiedAgainAfterSixtyTicks) {
  FakeRun run;
  start_music_voice(run.driver, sine(256, 64, 100));
  run.frames(10);
  // Flips one bit in one byte of the finished segment, the smallest difference the check can see:
  // 1 byte of the 448 in both halves of 224.
  run.after_mix = [](FakeDriver& d) { segment_byte(d, 3) ^= 0x40; };
  testing::internal::CaptureStderr();
  run.frame();
  run.after_mix = nullptr;
  // The eleventh tick was the broken one, so these 59 good ticks end at tick 70, one short of the
  // report.
  run.frames(59);
  const std::string before = testing::internal::GetCapturedStderr();
  EXPECT_NE(before.find("DEGRADED: tick model differs from the driver in 1 of 448 bytes"), std::string::npos);
  EXPECT_EQ(before.find("verified again"), std::string::npos);
  testing::internal::CaptureStderr();
  // The first of these two frames is tick 71 and completes the sixty; the second shows that the
  // message is not repeated.
  run.frames(2);
  const std::string after = testing::internal::GetCapturedStderr();
  EXPECT_EQ(after.rfind("[audio] MP2K HQ verified again for 60 ticks (mode=stereo ticks=71 ", 0), 0u) << after;
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1);
  EXPECT_EQ(run.apu->shadow.degrade_reason, "");
}

TEST(Mp2kPlace, FailedTicksAreDumpedEightTimesAtMost) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("mp2k_dump_" + std::to_string(::getpid()));
  // The process id in the name keeps parallel runs apart; removing the folder first clears files
  // from an earlier process with the same id, which would spoil the count below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  env_test::ScopedEnv dump("QUILLON_AUDIO_HQ_DUMP", folder.c_str());
  env_test::ScopedEnv log("QUILLON_AUDIO_HQ_LOG", "5");
  FakeRun run;
  start_music_voice(run.driver, sine(256, 64, 100));
  run.frames(3);
  std::vector<std::vector<uint8_t>> written;  // the broken segment of each tick from the fourth
  run.after_mix = [&](FakeDriver& d) {
    // The bit is flipped before the copy, so the copy holds the damaged bytes that the dump has to
    // contain. The hook runs for ticks 4 to 15, all of which fail.
    segment_byte(d, 0) ^= 0x80;
    written.emplace_back(&segment_byte(d, 0), &segment_byte(d, 0) + d.samples_per_tick);
  };
  testing::internal::CaptureStderr();
  run.frames(12);
  const std::string err = testing::internal::GetCapturedStderr();
  size_t statistics_lines = 0;
  // The prefix includes the mode, so the DEGRADED lines, which also carry statistics, are not
  // counted. Stepping on by one after a hit lets the search go forward.
  for (size_t at = 0; (at = err.find("[audio] MP2K HQ mode=", at)) != std::string::npos; ++at) ++statistics_lines;
  EXPECT_EQ(statistics_lines, 3u) << "ticks 5, 10 and 15";

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // Twelve ticks failed but only the first eight, 4 to 11, leave a file.
  ASSERT_EQ(files.size(), 8u);
  EXPECT_TRUE(std::filesystem::exists(folder / "hq_fail_4.bin"));
  EXPECT_TRUE(std::filesystem::exists(folder / "hq_fail_11.bin"));
  // Each file holds two 848-byte SoundInfo copies followed by the 224 bytes of the right half.
  for (const auto& f : files) EXPECT_EQ(std::filesystem::file_size(f), 848u + 848u + 224u) << f;
  std::ifstream in(folder / "hq_fail_11.bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 1920u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 848, bytes.begin() + 852),
            (std::vector<uint8_t>{'S', 'm', 's', 'h'}))
      << "the new SoundInfo copy, taken once the tick is done";
  // The right half starts after both copies, at 2 x 848 = 1696. Tick 4 is entry 0 of the list, so
  // tick 11 is entry 7.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1696, bytes.end()), written[7]) << "tick 11's right half";
  std::filesystem::remove_all(folder);
}

// ---- the render in the mix ----

// A sound unit with the shadow armed but no driver memory (nothing disturbs
// the ring), FIFO A right and B left at full volume.
std::unique_ptr<gba::Apu> armed_apu() {
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", nullptr);
  const Mp2kCandidate found{0x100, 0x03000081};
  auto apu = std::make_unique<gba::Apu>();
  testing::internal::CaptureStderr();
  apu->configure(&found, 1, nullptr, 0, nullptr, 0, nullptr, 0, true);
  testing::internal::GetCapturedStderr();
  // The master switch comes first, because the tone registers do not take writes while sound is
  // off. Bias 0x200 is the middle of the range with an output rate of 32,768 Hz, at which
  // step(1024) yields two samples.
  apu->write8(gba::kSoundcntX, 0x80);
  apu->write16(gba::kSoundbias, 0x0200);
  apu->write8(gba::kSoundcntL, 0x77);
  apu->write8(gba::kSoundcntH, 0x0E);
  apu->write8(gba::kSoundcntH + 1, 0x21);
  apu->step(0);
  return apu;
}

// Writes the same render for the half-open range from..to. The key must be set for each slot,
// since a slot is used only for the output sample whose index it names.
void fill_ring(gba::Apu& apu, uint64_t from, uint64_t to, const RenderSlot& value) {
  for (uint64_t f = from; f < to; ++f) {
    RenderSlot& s = apu.shadow.ring[f & 8191];
    s = value;
    s.key = static_cast<int64_t>(f);
  }
}

TEST(Mp2kMix, CrossfadeRisesOnceAheadAndDropsOnAMissingRender) {
  auto apu = armed_apu();
  RenderSlot slot{};
  slot.driver_stereo = 1;
  const uint64_t start = apu->frames_total;
  fill_ring(*apu, start, start + 100, slot);
  // Renders exist, but the one 128 ahead does not yet: no rise.
  for (int t = 0; t < 20; ++t) apu->step(1024);
  EXPECT_EQ(apu->crossfade, 0.0f);
  fill_ring(*apu, start, start + 2000, slot);
  for (int t = 1; t <= 64; ++t) {
    apu->step(1024);
    // Each step makes two samples and each sample adds 1/128, so the rise takes exactly 64 steps.
    ASSERT_FLOAT_EQ(apu->crossfade, std::min(1.0f, t * 2 / 128.0f)) << t;
  }
  EXPECT_EQ(apu->crossfade, 1.0f);
  apu->step(1024);
  EXPECT_EQ(apu->crossfade, 1.0f);
  // Clears all keys. The crossfade then falls to zero in a single step instead of gliding down,
  // since there is no render left to fade from.
  for (RenderSlot& s : apu->shadow.ring) s.key = -1;
  apu->step(1024);
  EXPECT_EQ(apu->crossfade, 0.0f);
}

TEST(Mp2kMix, ShadowOutputGainsAndPlacement) {
  struct Case {
    int placement;
    float pan;
    int music, effects;
    int16_t left, right;
  };
  // Music right 5, left 3; effects right 10, left 6; x4 at full volume.
  const Case cases[] = {
      {0, 0.0f, 100, 100, 1728, 2880},
      {0, 0.0f, 50, 0, 288, 480},
      {1, -1.0f, 100, 100, 2748, 960},  // the effects' mono mix 32 left x 1.4142135
      {1, 0.0f, 100, 50, 1344, 1728},   // 16 on each side
  };
  RenderSlot slot{};
  slot.driver_stereo = 1;
  slot.music[0] = 5, slot.music[1] = 3, slot.effects[0] = 10, slot.effects[1] = 6;
  for (const Case& c : cases) {
    // Volumes and placement are process-wide, so they are set before the unit is built and put
    // back after the loop; otherwise later tests would run with the last case's values.
    apu_set_mix_volumes(c.music, c.effects);
    apu_set_placement(c.placement, c.pan, 1.0f);
    auto apu = armed_apu();
    // A second of output lets the gains glide in.
    for (int t = 0; t < 16384; ++t) {
      // Refilled at each step, 200 samples ahead, to stay beyond the 128 samples the crossfade
      // looks forward.
      fill_ring(*apu, apu->frames_total, apu->frames_total + 200, slot);
      apu->step(1024);
    }
    EXPECT_EQ(apu->crossfade, 1.0f);
    EXPECT_EQ(apu->left[1], c.left) << c.placement << " " << c.pan << " " << c.music << "/" << c.effects;
    EXPECT_EQ(apu->right[1], c.right) << c.placement << " " << c.pan << " " << c.music << "/" << c.effects;
  }
  apu_set_mix_volumes(100, 100);
  apu_set_placement(0, 0.0f, 1.0f);
}

TEST(Mp2kMix, EffectToneChannelsFollowTheEffectsVolume) {
  struct Case {
    bool shadow;
    bool effect;
    int music, effects;
    bool audible;
  };
  const Case cases[] = {
      {true, true, 0, 100, true},   {true, true, 100, 0, false},
      {true, false, 100, 0, true},  {true, false, 0, 100, false},
      {false, true, 0, 0, true},  // the hardware mix ignores the volumes
  };
  for (const Case& c : cases) {
    apu_set_mix_volumes(c.music, c.effects);
    auto apu = armed_apu();
    if (!c.shadow) apu->shadow.set_mode(ShadowMode::off);
    // Entry 0 stands for tone channel 1. The flag decides which of the two volumes applies; no
    // render is placed in the ring, so this holds for the tone channels without one.
    apu->shadow.tone_is_effect[0] = c.effect ? 1 : 0;
    apu->write8(gba::kSoundcntL + 1, 0x11);  // channel 1 on both sides
    apu->write8(gba::kSoundcntH, 0x02);
    apu->write8(gba::kSound1cntH, 0x80);
    apu->write8(gba::kSound1cntH + 1, 0xF0);
    // The two frequency bytes give 0x700 and start the note: 131,072 / (2048 - 1792) = 512 Hz, or
    // 64 output samples a cycle. The 400 samples measured later therefore contain several full
    // cycles and their peak.
    apu->write8(gba::kSound1cntX, 0x00);
    apu->write8(gba::kSound1cntX + 1, 0x87);
    for (int t = 0; t < 16384; ++t) apu->step(1024);
    int peak = 0;
    for (int t = 0; t < 200; ++t) {
      apu->step(1024);
      peak = std::max({peak, std::abs(apu->left[0]), std::abs(apu->left[1])});
    }
    EXPECT_EQ(peak > 1000, c.audible) << c.shadow << c.effect << " " << c.music << "/" << c.effects << " " << peak;
    EXPECT_LT(peak, 100 + (c.audible ? 30000 : 0));
  }
  apu_set_mix_volumes(100, 100);
}

TEST(Mp2kMix, WaveRamRepairTakesTheDriversTableOrGivesUpSilently) {
  std::vector<uint8_t> ewram(0x40000), iwram(0x8000);
  auto put = [](std::vector<uint8_t>& m, uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::vector<uint8_t> saved;
  // A state of a fresh unit is enough here, because loading any state is what requests the repair.
  gba::Apu().save_state(saved);
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", nullptr);
  const Mp2kCandidate found{0x100, 0x03000081};
  gba::Apu apu;
  testing::internal::CaptureStderr();
  apu.configure(&found, 1, nullptr, 0, ewram.data(), ewram.size(), iwram.data(), iwram.size(), true);
  testing::internal::GetCapturedStderr();

  ByteReader in(saved.data(), saved.data() + saved.size());
  apu.load_state(in);
  testing::internal::CaptureStderr();
  // The memory is still all zero, so there is no driver pointer to follow and each step is a
  // failed try.
  for (int t = 0; t < 100; ++t) apu.step(1024);
  EXPECT_EQ(apu.wave_repair_pending, 1);
  for (int t = 0; t < 600; ++t) apu.step(1024);
  EXPECT_EQ(apu.wave_repair_pending, 0);
  EXPECT_EQ(apu.wave_repair_attempts, 601u) << "given up after 600 tries";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Builds the chain the repair follows: the pointer at 0x03007FF0 leads to the SoundInfo, offset
  // 28 of that to the tone channels, and offset 168 of those to the table. With any link missing,
  // no table can be found.
  put(iwram, 0x7FF0, 0x03001000);
  put(iwram, 0x1000 + 28, 0x02000100);
  put(ewram, 0x100 + 168, 0x02000400);
  for (int i = 0; i < 16; ++i) ewram[0x400 + i] = static_cast<uint8_t>(0x10 * i + 1);
  // The first reader is used up, so the second load needs its own; it also makes the repair
  // pending again after it had been given up.
  ByteReader again(saved.data(), saved.data() + saved.size());
  apu.load_state(again);
  testing::internal::CaptureStderr();
  for (int t = 0; t < 5; ++t) apu.step(1024);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[audio] wave RAM restored from the MP2K driver's last table (0x02000400) after a state load\n");
  // The table has 16 bytes but the wave RAM two banks of 16, and both must receive it so that the
  // sound does not depend on the selected bank.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(apu.ch3.wave_ram[i], 0x10 * i + 1);
    EXPECT_EQ(apu.ch3.wave_ram[16 + i], 0x10 * i + 1);
  }
}

// ---- quality ----

// Signal-to-noise ratio in dB of x against the best fit of a sine of the
// given frequency (cycles per sample) with an offset.
double sine_snr(const std::vector<double>& x, double frequency) {
  // Least squares over sin, cos and 1.
  double m[3][4] = {};
  // Collects the normal equations: the first three columns are sums of products of the basis
  // functions, the fourth is their product with the signal.
  for (size_t i = 0; i < x.size(); ++i) {
    const double b[3] = {std::sin(2 * kPi * frequency * i), std::cos(2 * kPi * frequency * i), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * x[i];
    }
  }
  // Eliminates each column from the other two rows, which leaves a diagonal matrix. There is no
  // row exchange, so the frequency must not make a basis function vanish: at 0 the sine column
  // would be zero and the division would fail.
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      // Computed before the row is changed, because the loop below overwrites m[r][p] in its
      // course.
      const double k = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= k * m[p][c];
    }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], d = m[2][3] / m[2][2];
  double signal = 0, noise = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double fit = a * std::sin(2 * kPi * frequency * i) + b * std::cos(2 * kPi * frequency * i);
    // The constant offset is left out of the signal but also taken off the noise, so a shifted
    // output does not change the ratio.
    signal += fit * fit;
    noise += (x[i] - fit - d) * (x[i] - fit - d);
  }
  return 10 * std::log10(signal / noise);
}

// Measures the same tone with the shadow off, for the argument "0", or in its default mode, for
// null, which leaves the variable unset.
double run_snr(const char* shadow) {
  env_test::ScopedEnv env("QUILLON_AUDIO_SHADOW", shadow);
  testing::internal::CaptureStderr();
  // 65,536 Hz output, the rate most games pick.
  FakeRun run(0x4200);
  start_music_voice(run.driver, sine(256, 64, 100));
  run.frames(40);
  std::vector<gba::StereoFrame> drained(16384);
  // Throws away output from the first 40 frames, where the anchor and the crossfade are still
  // settling, before the measured part starts.
  run.apu->drain_stereo(drained.data(), drained.size());
  std::vector<double> right;
  for (int f = 0; f < 20; ++f) {
    run.frame();
    const uint64_t n = run.apu->drain_stereo(drained.data(), drained.size());
    for (uint64_t i = 0; i < n; ++i) right.push_back(drained[i].right);
  }
  testing::internal::GetCapturedStderr();
  // Makes sure the second measurement is really the render; with a lower crossfade the hardware
  // mix would be part of it.
  if (shadow == nullptr) {
    EXPECT_EQ(run.apu->crossfade, 1.0f);
  }
  // 1.125 wave samples per PCM sample, 64 to a cycle, 1254 cycles a PCM
  // sample, 512 an output sample.
  return sine_snr(right, 1.125 / 64 * run.apu->cycles_per_sample / 1254);
}

TEST(Mp2kQuality, TheRenderIsClearlyCloserToTheSine) {
  const double hardware = run_snr("0");
  const double shadow = run_snr(nullptr);
  // Ten decibels mean that the noise has at most a tenth of the power relative to the signal, a
  // margin wide enough not to hang on rounding.
  EXPECT_GT(shadow, hardware + 10.0) << "shadow " << shadow << " dB, hardware " << hardware << " dB";
}

}  // namespace
