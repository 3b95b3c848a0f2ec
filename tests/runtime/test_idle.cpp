// Idle-loop elision on synthetic guest loops: small fake "generated
// functions" that store R15, check the yield, do the work, charge cycles and
// call the back-edge hook the way the code generator writes a polling loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/io_registers.h"
#include "support/runtime_console.h"

using test_support::RuntimeConsole;

namespace {

enum class Loop {
  VcountPoll,   // ldrh r1,[r0] (VCOUNT); cmp r1,r2; bne
  RamPoll,      // ldr r1,[r0] (EWRAM flag); cmp r1,r2; bne
  StorePoll,    // VCOUNT poll that also stores to EWRAM every pass
  Counting,     // VCOUNT poll that counts r5 up every pass
  Alternating,  // VCOUNT poll whose passes take 7 and 8 cycles in turn
};

constexpr uint32_t kHead = 0x08000100;

struct Pass {
  uint64_t clock_after;     // clock after the back-edge hook
  int64_t deadline_before;  // deadline just before the hook
  uint64_t skip_ops;        // skip operations after the hook
};

// One guest function holding the loop. Returns when the loop exits, when the
// yield check says so, or after max_passes back-edges.
std::vector<Pass> run_loop(Loop kind, uint32_t max_passes) {
  std::vector<Pass> passes;
  bool odd = false;
  for (;;) {
    g_cpu.R[15] = kHead;
    if (runtime_should_yield_inline()) return passes;
    g_cpu.R[1] = kind == Loop::RamPoll ? bus_read_u32(g_cpu.R[0]) : bus_read_u16(g_cpu.R[0]);
    g_cpu.R[15] = kHead + 4;
    runtime_tick_inline(3);

    if (kind == Loop::StorePoll || kind == Loop::Counting) {
      if (runtime_should_yield_inline()) return passes;
      if (kind == Loop::StorePoll) bus_write_u32(0x02000010, g_cpu.R[1]);
      else g_cpu.R[5] += 1;
      runtime_tick_inline(kind == Loop::StorePoll ? 2 : 1);
    }
    if (runtime_should_yield_inline()) return passes;
    arm_set_nzcv_sub(g_cpu.R[1], g_cpu.R[2], g_cpu.R[1] - g_cpu.R[2]);
    g_cpu.R[15] = kHead + 8;
    runtime_tick_inline(kind == Loop::Alternating && (odd = !odd) ? 2 : 1);

    g_cpu.R[15] = kHead + 8;
    if (runtime_should_yield_inline()) return passes;
    if (g_cpu.cpsr & CPSR_Z_BIT) {
      g_cpu.R[15] = kHead + 12;
      runtime_tick_inline(1);
      return passes;
    }
    g_cpu.R[15] = kHead;
    runtime_tick_inline(3);
    Pass p{};
    p.deadline_before = g_runtime_deadline;
    runtime_idle_backedge(kHead);
    p.clock_after = g_runtime_clock;
    p.skip_ops = runtime_idle_stats().skip_ops;
    passes.push_back(p);
    if (passes.size() >= max_passes) return passes;
  }
}

class IdleElision : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    // Frames are not what these loops are about: no per-frame unwinds.
    runtime_set_vblank_callback([] { return false; });
  }
  void TearDown() override {
    unsetenv("QUILLON_IDLE_ELISION");
    runtime_idle_read_settings();
    test_support::reset_runtime_state();
  }
  // Loop registers: r0 the polled address, r2 the value waited for.
  void poll(uint32_t address, uint32_t until) {
    g_cpu.R[0] = address;
    g_cpu.R[2] = until;
  }
};

TEST_F(IdleElision, VcountPollSkipsToJustBeforeTheNextEventOnItsThirdPass) {
  RuntimeConsole c;
  poll(gba::kIoBase + gba::kVcount, 3);
  const RuntimeIdleStats before = runtime_idle_stats();
  const std::vector<Pass> passes = run_loop(Loop::VcountPoll, 3);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].skip_ops, before.skip_ops) << "first pass stores the snapshot";
  EXPECT_EQ(passes[1].skip_ops, before.skip_ops) << "second pass learns the period";
  ASSERT_EQ(passes[2].skip_ops, before.skip_ops + 1) << "third pass skips";
  const int64_t d = 7;  // 3 + 1 + 3 cycles a pass
  const int64_t deadline = passes[2].deadline_before;
  const int64_t n = (deadline - 1) / d;
  EXPECT_EQ(g_runtime_deadline, deadline - n * d);
  EXPECT_GE(g_runtime_deadline, 1);
  EXPECT_LE(g_runtime_deadline, d);
  const RuntimeIdleStats after = runtime_idle_stats();
  EXPECT_EQ(after.iterations - before.iterations, static_cast<uint64_t>(n));
  EXPECT_EQ(after.cycles - before.cycles, static_cast<uint64_t>(n * d));
  EXPECT_EQ(after.vcount_skips - before.vcount_skips, 1u);
}

TEST_F(IdleElision, SkippedVcountPollStillSeesTheLineChangeInTime) {
  RuntimeConsole c;
  poll(gba::kIoBase + gba::kVcount, 3);
  const RuntimeIdleStats before = runtime_idle_stats();
  run_loop(Loop::VcountPoll, 1000000);
  EXPECT_EQ(c.ppu->vcount, 3u);
  EXPECT_GT(runtime_idle_stats().skip_ops, before.skip_ops);
  // The loop left at its first pass after line 3 began: never skipped past it.
  EXPECT_GE(g_runtime_clock, 3u * 1232u);
  EXPECT_LT(g_runtime_clock, 3u * 1232u + 2 * 7 + 4);
}

TEST_F(IdleElision, RamFlagPollIsSkippedButNotCountedAsVcountSpin) {
  RuntimeConsole c;
  poll(0x02000000, 1);
  const RuntimeIdleStats before = runtime_idle_stats();
  const std::vector<Pass> passes = run_loop(Loop::RamPoll, 3);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[2].skip_ops, before.skip_ops + 1);
  EXPECT_EQ(runtime_idle_stats().vcount_skips, before.vcount_skips);
}

TEST_F(IdleElision, LoopsThatChangeSomethingAreNeverSkipped) {
  const struct {
    Loop kind;
    const char* name;
  } cases[] = {
      {Loop::StorePoll, "store"},
      {Loop::Counting, "counting register"},
      {Loop::Alternating, "alternating pass lengths"},
  };
  for (const auto& k : cases) {
    test_support::reset_runtime_state();
    runtime_set_vblank_callback([] { return false; });
    RuntimeConsole c;
    poll(gba::kIoBase + gba::kVcount, 200);
    const RuntimeIdleStats before = runtime_idle_stats();
    const std::vector<Pass> passes = run_loop(k.kind, 400);
    EXPECT_EQ(passes.size(), 400u) << k.name;
    EXPECT_EQ(runtime_idle_stats().skip_ops, before.skip_ops) << k.name;
  }
}

TEST_F(IdleElision, NoSkipWhileFrozenOrUnderABudget) {
  RuntimeConsole c;
  poll(gba::kIoBase + gba::kVcount, 200);
  runtime_budget_arm(1000000);
  const RuntimeIdleStats before = runtime_idle_stats();
  run_loop(Loop::VcountPoll, 10);
  EXPECT_EQ(runtime_idle_stats().skip_ops, before.skip_ops);
  runtime_budget_disarm();
}

TEST_F(IdleElision, SwitchIsOffOnlyForExactlyZero) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"0", false}, {"00", true}, {"off", true}, {"1", true}, {"", true}};
  for (const auto& k : cases) {
    setenv("QUILLON_IDLE_ELISION", k.value, 1);
    runtime_idle_read_settings();
    EXPECT_EQ(runtime_idle_elision_on(), k.on) << '"' << k.value << '"';
    test_support::reset_runtime_state();
    runtime_set_vblank_callback([] { return false; });
    RuntimeConsole c;
    poll(gba::kIoBase + gba::kVcount, 200);
    const RuntimeIdleStats before = runtime_idle_stats();
    run_loop(Loop::VcountPoll, 3);
    EXPECT_EQ(runtime_idle_stats().skip_ops - before.skip_ops, k.on ? 1u : 0u) << '"' << k.value << '"';
  }
}

// The switch is read at program start, so these run in a fresh process.
void skip_once_and_exit() {
  test_support::reset_runtime_state();
  runtime_set_vblank_callback([] { return false; });
  {
    RuntimeConsole c;
    g_cpu.R[0] = gba::kIoBase + gba::kVcount;
    g_cpu.R[2] = 200;
    run_loop(Loop::VcountPoll, 3);
  }
  std::fprintf(stderr, "done\n");
  std::exit(0);
}

TEST(IdleElisionExitLine, PrintedAtExitWhenOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"00", "off"}) {
    setenv("QUILLON_IDLE_ELISION", value, 1);
    EXPECT_EXIT(skip_once_and_exit(), ::testing::ExitedWithCode(0),
                "done\n\\[idle\\] elided [0-9]+ loop iterations \\([0-9]+ cycles\\) over 1 skip ops across 1 "
                "site\\(s\\)\n$")
        << value;
  }
  unsetenv("QUILLON_IDLE_ELISION");
}

TEST(IdleElisionExitLine, AbsentWhenOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QUILLON_IDLE_ELISION", "0", 1);
  EXPECT_EXIT(skip_once_and_exit(), ::testing::ExitedWithCode(0), "^done\n$");
  unsetenv("QUILLON_IDLE_ELISION");
}

}  // namespace
