// Rumble: pattern shaping (start delay, strength, Off), the controller
// commands of the player, the song-start hook and the boss-light and hit
// detectors, on a fake clock, a recording controller and synthetic EWRAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "host/host_input.h"
#include "runtime/env.h"
#include "support/runtime_console.h"
#include "tools/function_hooks.h"
#include "zan/controller/rumble.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"
#include "zan/settings/list_settings.h"

namespace {

// The switches are read once per process: set them before anything runs.
const bool g_env_set = [] {
  ::setenv("ZAN_RUMBLE_LOG", "1", 1);
  ::setenv("ZAN_RUMBLE_DELAY", "40", 1);
  ::setenv("ZAN_SONG_LOG", "", 1);
  return true;
}();

struct Command {
  float low, high;
  uint32_t duration;
};
std::vector<Command> g_commands;

struct Played {
  std::vector<uint32_t> durations;
  std::vector<float> levels;
};
std::vector<Played> g_played;
void record_sink(const uint32_t* d, const float* l, int n, int n2) {
  EXPECT_EQ(n, n2);
  g_played.push_back({std::vector<uint32_t>(d, d + n), std::vector<float>(l, l + n)});
}

uint64_t g_now = 0;
uint64_t fake_now() { return g_now; }
constexpr uint64_t kMs = 1000000;


// What the action double answers.
uint32_t g_action = 0, g_target = 0;
std::vector<zan::TargetNumber> g_numbers;

}  // namespace

// The registry's gate refuses the song-start hook when asked to.
int gate_registration(const char* name, uint32_t, uint32_t, FunctionHookFn) {
  if (std::string(name) == "zan.rumble-song-start" && env_text("RUMBLE_TEST_REFUSE")) return 0;
  return 1;
}
const bool g_gate_set = (set_function_hook_gate_for_tests(gate_registration), true);

namespace {

// The current-action readers answer from the test's records; the
// controller commands are recorded.
const zan::RumbleLinks kTestLinks = {
    [] { return g_action; },
    [] { return g_target; },
    [](zan::TargetNumber* out, int capacity) {
      int n = 0;
      for (const zan::TargetNumber& t : g_numbers)
        if (n < capacity) out[n++] = t;
      return n;
    },
    [](float low, float high, uint32_t duration_ms) {
      g_commands.push_back({low, high, duration_ms});
      return true;
    },
};

}  // namespace

namespace {

using zan::RumbleStep;

class RumbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::rumble_reset_for_tests();
    zan::set_rumble_clock(fake_now);
    zan::set_rumble_links(&kTestLinks);
    zan::settings_set_rumble(3);  // Strong: factor 1.0
    g_now = 1000 * kMs;
    g_commands.clear();
    g_played.clear();
    g_action = g_target = 0;
    g_numbers.clear();
  }
  void TearDown() override {
    zan::rumble_reset_for_tests();
    zan::set_rumble_clock(nullptr);
    zan::set_rumble_links(nullptr);
    console_.reset();
    test_support::reset_runtime_state();
  }
  uint8_t* ewram() { return bus_ewram(nullptr); }
  void w16(uint32_t offset, uint16_t v) {
    ewram()[offset] = v & 0xFF;
    ewram()[offset + 1] = v >> 8;
  }
  void w32(uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) ewram()[offset + i] = (v >> (8 * i)) & 0xFF;
  }
  void boss_on() {
    w16(zan::rel::kMapNumberEwram, 57);
    w16(zan::rel::kBossHalfEwram, 179);
    ewram()[zan::rel::kBossByteEwram] = 1;
  }
  void set_hp(int slot, int hp, int max_hp) {
    w16(zan::rel::kRosterHpEwram + 104 * slot, static_cast<uint16_t>(hp));
    w16(zan::rel::kRosterHpEwram + 104 * slot + 2, static_cast<uint16_t>(max_hp));
  }
  std::unique_ptr<test_support::RuntimeConsole> console_;
};

void expect_pattern(const Played& p, std::vector<std::pair<uint32_t, float>> want) {
  ASSERT_EQ(p.durations.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p.durations[i], want[i].first) << "step " << i;
    EXPECT_NEAR(p.levels[i], want[i].second, 1e-5) << "step " << i;
  }
}

constexpr RumbleStep kHit[] = {{40, 0, 0.9f}, {80, 0, 0.45f}, {70, 0, 0.15f}};

TEST_F(RumbleTest, StartDelayShapesThePattern) {
  zan::set_rumble_sink(record_sink);
  const RumbleStep partial[] = {{30, 0, 1.0f}, {50, 0, 0.5f}, {20, 0, 0.25f}};
  const RumbleStep short_one[] = {{20, 0, 1.0f}, {10, 0, 0.5f}};
  struct Case {
    const char* what;
    const RumbleStep* steps;
    int count;
    uint64_t advance_ms;  // after the previous play
    std::vector<std::pair<uint32_t, float>> want;
  } cases[] = {
      {"first step cut away whole", kHit, 3, 0, {{40, 0.0f}, {80, 0.45f}, {70, 0.15f}}},
      {"another still planned: unshifted", kHit, 3, 100, {{40, 0.9f}, {80, 0.45f}, {70, 0.15f}}},
      {"step shortened by the rest", partial, 3, 1000, {{40, 0.0f}, {40, 0.5f}, {20, 0.25f}}},
      {"longer than the pattern: silence", short_one, 2, 1000, {{40, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_now += c.advance_ms * kMs;
    g_played.clear();
    zan::rumble_play(c.steps, c.count, "x");
    ASSERT_EQ(g_played.size(), 1u);
    expect_pattern(g_played[0], c.want);
  }
  // Nothing for a null pattern or an empty count.
  g_played.clear();
  zan::rumble_play(nullptr, 3, "x");
  zan::rumble_play(kHit, 0, "x");
  EXPECT_TRUE(g_played.empty());
}

TEST_F(RumbleTest, StrengthScalesAndOffSendsNothingButMovesThePlannedEnd) {
  zan::set_rumble_sink(record_sink);
  zan::settings_set_rumble(1);  // Light: 0.4
  g_now += 1000 * kMs;
  zan::rumble_play(kHit, 3, "hit");
  ASSERT_EQ(g_played.size(), 1u);
  expect_pattern(g_played[0], {{40, 0.0f}, {80, 0.18f}, {70, 0.06f}});

  zan::settings_set_rumble(0);
  g_now += 1000 * kMs;
  g_played.clear();
  testing::internal::CaptureStderr();
  zan::rumble_play(kHit, 3, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("rumble: ? x0.00 (off) level 0.90 frame "), std::string::npos) << log;
  EXPECT_TRUE(g_played.empty());
  // The Off play still planned its end: a play 10 ms later is not delayed.
  zan::settings_set_rumble(3);
  g_now += 10 * kMs;
  testing::internal::CaptureStderr();
  zan::rumble_play(kHit, 3, "hit");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("(device)"), std::string::npos);
  ASSERT_EQ(g_played.size(), 1u);
  expect_pattern(g_played[0], {{40, 0.9f}, {80, 0.45f}, {70, 0.15f}});
}

TEST_F(RumbleTest, TickSendsOnlyOnALevelChangeThenStops) {
  testing::internal::CaptureStderr();
  zan::rumble_test();  // 40 ms of silence, then the rest of 120 ms at 1.0
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rumble: test x1.00 (controller) level 1.00"),
            std::string::npos);
  const uint64_t start = g_now;
  struct Tick {
    uint64_t at_ms;
    bool sends;
    Command want;
  } ticks[] = {
      {0, true, {0.0f, 0.0f, 90}},    {10, false, {}}, {40, true, {1.0f, 0.6f, 130}},
      {119, false, {}},               {120, true, {0.0f, 0.0f, 0}}, {200, false, {}},
  };
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.at_ms);
    g_now = start + t.at_ms * kMs;
    g_commands.clear();
    zan::rumble_tick();
    if (!t.sends) {
      EXPECT_TRUE(g_commands.empty());
      continue;
    }
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_FLOAT_EQ(g_commands[0].low, t.want.low);
    EXPECT_FLOAT_EQ(g_commands[0].high, t.want.high);
    EXPECT_EQ(g_commands[0].duration, t.want.duration);
  }
  // With a sink the controller is left alone.
  zan::set_rumble_sink(record_sink);
  g_commands.clear();
  zan::rumble_test();
  zan::rumble_tick();
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(RumbleTest, SongStartCountsAndPlays) {
  zan::set_rumble_sink(record_sink);
  GbaCpuState cpu{};
  auto start = [&](uint32_t r0) {
    cpu.R[0] = r0;
    g_now += 2000 * kMs;
    EXPECT_EQ(zan::rumble_song_start(zan::rel::kSongStartRoutine, 1, &cpu), 0);
  };
  testing::internal::CaptureStderr();
  start(0x10000 | 205);  // the id is the low half
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("song: 205 frame "), std::string::npos);
  EXPECT_NE(log.find("rumble: thunder x1.00 (device) level 1.00"), std::string::npos);
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].durations.size(), 8u);  // 30 ms fall inside the delay
  EXPECT_EQ(zan::song_start_count(205), 1u);

  start(418);  // not in the boss fight
  EXPECT_EQ(g_played.size(), 1u);
  boss_on();
  ASSERT_TRUE(zan::boss_fight_on());
  start(418);
  ASSERT_EQ(g_played.size(), 2u);
  expect_pattern(g_played[1], {{40, 0.0f}, {60, 0.55f}, {100, 0.3f}, {80, 0.12f}});
  EXPECT_EQ(zan::song_start_count(418), 2u);

  start(1024);
  start(0xFFFF);
  EXPECT_EQ(zan::song_start_count(1024), 0u);
  EXPECT_EQ(zan::song_start_count(0xFFFF), 0u);
  start(1023);
  EXPECT_EQ(zan::song_start_count(1023), 1u);
}

TEST_F(RumbleTest, BossTestNeedsEveryMarker) {
  boss_on();
  EXPECT_TRUE(zan::boss_fight_on());
  ewram()[zan::rel::kBossByteEwram] = 2;
  EXPECT_FALSE(zan::boss_fight_on());
  boss_on();
  w16(zan::rel::kMapNumberEwram, 56);
  EXPECT_FALSE(zan::boss_fight_on());
  boss_on();
  console_.reset();
  EXPECT_FALSE(zan::boss_fight_on());
}

struct Io {
  uint8_t bytes[0x60] = {};
  void blend(uint16_t bldcnt, uint8_t alpha, uint8_t bldy) {
    bytes[0x50] = bldcnt & 0xFF;
    bytes[0x51] = bldcnt >> 8;
    bytes[0x52] = alpha;
    bytes[0x54] = bldy;
  }
};

TEST_F(RumbleTest, BossBlendReplaysDeathEveryTenthOfASecondOrOnAChange) {
  zan::set_rumble_sink(record_sink);
  boss_on();
  Io io;
  io.blend(0x40 | 0x0C, 8, 0);  // alpha blend of BG2 and BG3, EVA 8
  const float base = 8 * 0.35f * 0.0625f + 0.15f;
  struct Frame {
    uint64_t advance_ns;
    uint8_t eva;
    bool plays;
    float level;
  } frames[] = {
      {0, 8, true, base},
      {50 * kMs, 8, false, 0},
      {49999999, 8, false, 0},         // 99,999,999 ns since the play
      {1, 8, true, base},              // one more
      {1 * kMs, 10, false, 0},         // moved 0.044
      {1 * kMs, 11, true, 11 * 0.35f * 0.0625f + 0.15f},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.advance_ns);
    g_now += f.advance_ns;
    io.bytes[gba::kBldalpha] = f.eva;
    g_played.clear();
    zan::rumble_frame(io.bytes);
    if (!f.plays) {
      EXPECT_TRUE(g_played.empty());
      continue;
    }
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].durations.back(), 140u - (g_played[0].durations.size() == 2 ? 40u : 0u));
    EXPECT_NEAR(g_played[0].levels.back(), f.level, 1e-5);
  }
}

TEST_F(RumbleTest, WhiteOutPlaysOncePerFight) {
  zan::set_rumble_sink(record_sink);
  boss_on();
  Io io;
  auto frame = [&](uint8_t evy) {
    io.blend(0x80 | 0x3F, 0, evy);
    g_now += 500 * kMs;
    g_played.clear();
    zan::rumble_frame(io.bytes);
  };
  frame(8);  // brightening: a death step at 8 x 0.3 / 16 + 0.7
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_NEAR(g_played[0].levels.back(), 0.85f, 1e-5);
  frame(16);
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].durations.size(), 5u);  // the delay, then the white-out pattern
  EXPECT_EQ(g_played[0].durations[0], 40u);
  EXPECT_EQ(g_played[0].durations[1], 210u);
  frame(0);
  frame(8);
  frame(16);
  EXPECT_TRUE(g_played.empty());  // done for this fight
  zan::rumble_frame(nullptr);     // the fight is over
  frame(8);
  frame(16);
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].durations.size(), 5u);
}

constexpr uint32_t kEntry = 0x02030000;  // a battle entry in EWRAM

TEST_F(RumbleTest, HitsAndKillsFollowHpDropsOfTheTarget) {
  zan::set_rumble_sink(record_sink);
  w32(kEntry - 0x02000000, zan::rel::kRosterRecord0 + 104 * 2);  // the entry's unit is slot 2
  set_hp(2, 30, 40);
  set_hp(5, 10, 10);
  zan::rumble_frame(nullptr);  // first run: nothing recorded
  g_now += 1000 * kMs;
  set_hp(2, 20, 40);
  zan::rumble_frame(nullptr);  // a drop while no action was seen for 90 frames
  EXPECT_TRUE(g_played.empty());
  g_action = 0x02031000;
  g_target = kEntry;
  testing::internal::CaptureStderr();
  zan::rumble_frame(nullptr);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("rumble: number over slot 2 (its drop waiting)"), std::string::npos) << log;
  EXPECT_NE(log.find("rumble: hit "), std::string::npos) << log;
  ASSERT_EQ(g_played.size(), 1u);
  // The same (action, target) pair again: nothing.
  zan::rumble_frame(nullptr);
  EXPECT_EQ(g_played.size(), 1u);

  // A drop to 0 during an action (late drops are recorded unless switched
  // off), then a new action on the target: "kill".
  set_hp(2, 0, 40);
  zan::rumble_frame(nullptr);
  g_action = 0x02031100;
  testing::internal::CaptureStderr();
  zan::rumble_frame(nullptr);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("rumble: kill "), std::string::npos) << log;
  EXPECT_EQ(g_played.size(), 2u);
}

TEST_F(RumbleTest, QuietWindowOldDropsAndEmptySlotsGiveNoHit) {
  zan::set_rumble_sink(record_sink);
  set_hp(3, 30, 40);
  set_hp(4, 7, 0);  // max HP 0: empty
  zan::rumble_frame(nullptr);
  // An action ends; a drop within the next 90 frames is not recorded.
  g_action = 0x02031000;
  zan::rumble_frame(nullptr);
  g_action = 0;
  for (int i = 0; i < 10; ++i) zan::rumble_frame(nullptr);
  set_hp(3, 20, 40);
  set_hp(4, 3, 0);
  zan::rumble_frame(nullptr);
  g_action = 0x02031100;  // target not in EWRAM: the oldest pending drop
  testing::internal::CaptureStderr();
  zan::rumble_frame(nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("slot -1 (its drop none)"), std::string::npos);
  EXPECT_TRUE(g_played.empty());

  // After the window: a drop is recorded, but forgotten 600 frames later.
  g_action = 0;
  for (int i = 0; i < 100; ++i) zan::rumble_frame(nullptr);
  set_hp(3, 10, 40);
  zan::rumble_frame(nullptr);
  for (int i = 0; i < 600; ++i) zan::rumble_frame(nullptr);
  g_action = 0x02031200;
  testing::internal::CaptureStderr();
  zan::rumble_frame(nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("slot -1 (its drop none)"), std::string::npos);
  EXPECT_TRUE(g_played.empty());

  // One frame younger it is still pending.
  g_action = 0;
  for (int i = 0; i < 100; ++i) zan::rumble_frame(nullptr);
  set_hp(3, 5, 40);
  zan::rumble_frame(nullptr);
  for (int i = 0; i < 599; ++i) zan::rumble_frame(nullptr);
  g_action = 0x02031300;
  testing::internal::CaptureStderr();
  zan::rumble_frame(nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("slot 3 (its drop waiting)"), std::string::npos);
  EXPECT_EQ(g_played.size(), 1u);
}

TEST_F(RumbleTest, PredictedNumberOnTheTargetPlaysHit) {
  zan::set_rumble_sink(record_sink);
  zan::rumble_frame(nullptr);
  g_action = 0x02031000;
  g_target = 0x02032000;  // an entry whose unit is no roster slot
  g_numbers = {{0x02032000, 1, 1, 9}, {0x02033000, 1, 0, 9}};
  zan::rumble_frame(nullptr);
  EXPECT_TRUE(g_played.empty());  // second mode, or another entry
  g_action = 0x02031100;
  g_numbers.push_back({0x02032000, 1, 0, 0});
  zan::rumble_frame(nullptr);
  EXPECT_TRUE(g_played.empty());  // a number of 0
  g_action = 0x02031200;
  g_numbers.push_back({0x02032000, 1, 0, 12});
  zan::rumble_frame(nullptr);
  EXPECT_EQ(g_played.size(), 1u);
}

TEST(RumbleInstall, FailedRegistrationIsReportedOnce) {
  ::setenv("RUMBLE_TEST_REFUSE", "1", 1);
  testing::internal::CaptureStderr();
  zan::rumble_install();
  zan::rumble_install();
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("RUMBLE_TEST_REFUSE");
  char want[80];
  std::snprintf(want, sizeof want, "rumble: could not hook m4aSongNumStart %08X\n", zan::rel::kSongStartRoutine);
  EXPECT_EQ(log, want);
  EXPECT_EQ(function_hook_enabled("zan.rumble-song-start"), 0);
}

}  // namespace
