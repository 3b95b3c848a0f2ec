// Faster actions with the guest program tests/roms/zan_fast_actions.s as
// generated code (the function-entry observer runs at generated entries):
// the clock hold and its cap, the repeated steps and their rows. Fast attack
// is driven through the function-hook registry with a synthetic CPU record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "host/host_globals.h"
#include "runtime/file_io.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "tools/function_hooks.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_actions.h"

extern "C" {
extern const DispatchEntry g_zan_fast_actions_dispatch_table[];
extern const uint32_t g_zan_fast_actions_dispatch_table_count;
}

namespace {

int g_parked = 0;
void parked() { ++g_parked; }

using zan::FeatureFlag;

struct Outcome {
  uint64_t vblanks = 0;
  uint32_t enemy_calls = 0, walk_calls = 0;
  std::string err;
};

class FastActionsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = read_file_bytes(test_support::rom_path("zan_fast_actions"), nullptr);
    ASSERT_FALSE(rom_.empty());
    symbols_ = test_support::read_symbols(test_support::rom_path("zan_fast_actions", ".sym"));
    for (FeatureFlag f : {FeatureFlag::fast_actions, FeatureFlag::quick_enemy, FeatureFlag::fast_walk})
      zan::settings_set_feature_flag(f, true);
  }
  void TearDown() override {
    zan::fast_actions_reset_for_test();
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  }
  // Runs from the entry until the program parks; `step_byte` is the game
  // byte at 0x0202A82E.
  Outcome run(const char* entry, uint32_t r0, uint8_t step_byte = 0) {
    test_support::reset_runtime_state();
    zan::fast_actions_reset_for_test();
    test_support::RuntimeConsole console;
    console.bus->rom = rom_.data();
    console.bus->rom_size = rom_.size();
    console.bus->mapper.configure(rom_.data(), rom_.size());
    const uint32_t done = symbols_.at("done");
    table_.assign(g_zan_fast_actions_dispatch_table,
                  g_zan_fast_actions_dispatch_table + g_zan_fast_actions_dispatch_table_count);
    std::erase_if(table_, [done](const DispatchEntry& e) { return e.pc == done; });
    table_.push_back(DispatchEntry{done, 0, 0, 0, parked});
    std::sort(table_.begin(), table_.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
    runtime_dispatch_set_tables(table_.data(), static_cast<uint32_t>(table_.size()), nullptr, 0);
    testing::internal::CaptureStderr();
    zan::fast_actions_install();
    armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
    g_cpu.R[15] = symbols_.at(entry);
    g_cpu.R[0] = r0;
    console.bus->ewram[0x2A82E] = step_byte;
    g_parked = 0;
    const uint64_t vblanks = g_vblank_starts;
    for (int i = 0; i < 100000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
    Outcome r;
    r.err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_parked, 1);
    r.vblanks = g_vblank_starts - vblanks;
    auto word = [&](uint32_t at) {
      return console.bus->ewram[at] | console.bus->ewram[at + 1] << 8 | console.bus->ewram[at + 2] << 16 |
             static_cast<uint32_t>(console.bus->ewram[at + 3]) << 24;
    };
    r.enemy_calls = word(0x3F000);
    r.walk_calls = word(0x3F004);
    EXPECT_FALSE(g_runtime_budget_armed);
    return r;
  }
  std::vector<uint8_t> rom_;
  std::map<std::string, uint32_t> symbols_;
  std::vector<DispatchEntry> table_;
};

// 400,000 spins of two instructions are several frames of guest time.
TEST_F(FastActionsProgram, AHeldRoutineCostsNoFramesAndItsNestedCallStartsNoHold) {
  zan::settings_set_feature_flag(FeatureFlag::fast_actions, false);
  const Outcome slow = run("held_test", 400000);
  EXPECT_GE(slow.vblanks, 2u);
  EXPECT_EQ(zan::fast_actions_counters().holds, 0u);

  zan::settings_set_feature_flag(FeatureFlag::fast_actions, true);
  const Outcome fast = run("held_test", 400000);
  EXPECT_EQ(fast.vblanks, 0u);
  const zan::FastActionsCounters k = zan::fast_actions_counters();
  EXPECT_EQ(k.holds, 1u);  // tile redraw ran inside the hold
  EXPECT_EQ(k.tripped, 0u);
  EXPECT_GT(k.held_cycles, 800000u);
  EXPECT_EQ(fast.err, "");  // a clean hold without logging is silent
}

TEST_F(FastActionsProgram, AHoldPastTheCapLetsTimeRunAndSaysSo) {
  env_test::ScopedEnv log("ZAN_FAST_ACTIONS_LOG", nullptr);
  const Outcome r = run("held_test", 9000000);
  EXPECT_GE(r.vblanks, 2u);  // time ran again after 60 frames' worth
  EXPECT_EQ(zan::fast_actions_counters().tripped, 1u);
  // The used count passes the limit (16,853,760) by the last instruction's
  // cycles.
  EXPECT_EQ(r.err.rfind("fast_actions: cell pass A 0802411C: 60.00 frames (168537", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" cycles) skipped in 0.0 ms"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" \xE2\x80\x94 CAP TRIPPED, time ran again\n"), std::string::npos) << r.err;
}

TEST_F(FastActionsProgram, RepeatsFollowTheRowsAndTheirOverrides) {
  struct Case {
    const char* name;
    uint8_t step_byte;
    const char* enemy_override;
    uint32_t enemy_calls, walk_calls;
  };
  const Case cases[] = {
      {"enemy step, 8 decisions and 4 shown moves", 0x02, nullptr, 8, 4},
      {"walking, 2 steps", 0x15, nullptr, 1, 2},
      {"override 1", 0x02, "1", 1, 4},
      {"override 0", 0x02, "0", 1, 4},
      {"override -3", 0x02, "-3", 1, 4},
      {"another game step", 0x07, nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_test::ScopedEnv override_count("ZAN_QUICK_ENEMY_X", c.enemy_override);
    const Outcome r = run("quick_test", 0, c.step_byte);
    EXPECT_EQ(r.enemy_calls, c.enemy_calls);
    EXPECT_EQ(r.walk_calls, c.walk_calls);
    EXPECT_EQ(r.vblanks, 0u);
  }
  // With the flags off nothing repeats.
  zan::settings_set_feature_flag(FeatureFlag::quick_enemy, false);
  const Outcome off = run("quick_test", 0, 0x02);
  EXPECT_EQ(off.enemy_calls, 1u);
  EXPECT_EQ(off.walk_calls, 1u);
}

// Fast attack through the registry: the sound routine with a synthetic CPU
// record, the markers set by the entry observer.
class FastAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::fast_actions_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::settings_set_feature_flag(FeatureFlag::fast_attack, true);
    zan::settings_set_feature_flag(FeatureFlag::fast_spells, true);
    zan::fast_actions_install();
    g_speed_factor = 1;
  }
  void TearDown() override {
    zan::fast_actions_reset_for_test();
    g_speed_factor = 1;
  }
  // One guest frame: the marker's routine entered (0: none), then the sound
  // routine. True when the sound routine runs.
  bool frame(uint32_t marker) {
    if (marker) zan::fast_actions_on_call(marker);
    GbaCpuState cpu{};
    cpu.R[14] = 0x08001235;
    cpu.R[15] = 0x0815BE18;
    const bool skipped = gba_mod_function_entry(0x0815BE18, 1, &cpu) != 0;
    if (skipped) {
      EXPECT_EQ(cpu.R[15], 0x08001234u);
    }
    EXPECT_EQ(console_->bus->apu.frozen != 0, skipped);
    return !skipped;
  }
  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(FastAttack, AStrikeRunsTheSoundDriverEveryOtherFrameAtTwiceTheSpeed) {
  constexpr uint32_t kStrike = 0x08088E58;
  std::vector<int> ran;
  for (int call = 1; call <= 9; ++call) {
    if (frame(kStrike)) ran.push_back(call);
    EXPECT_EQ(g_speed_factor, 2) << call;
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_TRUE(frame(0));
  EXPECT_EQ(g_speed_factor, 1);
  GbaCpuState cpu{};
  EXPECT_EQ(zan::fast_attack_skip_call(&cpu), 0);
}

TEST_F(FastAttack, ASpellNeedsItsFlagAndGameByteElseItIsAStrike) {
  constexpr uint32_t kSpell = 0x0806B640, kStrike = 0x08088E58;
  console_->bus->ewram[0x2A82E] = 0x24;
  EXPECT_TRUE(frame(kSpell));
  EXPECT_EQ(g_speed_factor, 2);
  EXPECT_FALSE(frame(kSpell));
  EXPECT_TRUE(frame(0));
  EXPECT_EQ(g_speed_factor, 1);
  // Spells off: the strike marker still speeds it up, the spell's does not.
  zan::settings_set_feature_flag(FeatureFlag::fast_spells, false);
  EXPECT_TRUE(frame(kSpell));
  EXPECT_EQ(g_speed_factor, 1);
  zan::fast_actions_on_call(kSpell);
  EXPECT_TRUE(frame(kStrike));
  EXPECT_EQ(g_speed_factor, 2);
  EXPECT_FALSE(frame(kStrike));
  GbaCpuState cpu{};
  cpu.R[14] = 0x08000101;
  EXPECT_EQ(zan::fast_attack_skip_call(&cpu), 1);  // the menu's hook on the same routine skips too
  EXPECT_EQ(cpu.R[15], 0x08000100u);
}

}  // namespace
