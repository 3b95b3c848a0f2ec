// The cycle clock: tick order (frozen, budget, no console, zero cycles),
// batching up to the deadline, DMA stalls, interrupt delivery with the halt
// wake, hardware events, host-pump cadence, catch-up, resync and reset, and
// the access and multiply cycle helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "console/io_registers.h"
#include "console/matrix_mapper.h"
#include "runtime/trace.h"
#include "support/runtime_console.h"

using test_support::RuntimeConsole;

namespace {

int s_handler_runs = 0;

// The BIOS IRQ vector as a fake generated function: acknowledge every raised
// flag and return to the interrupted instruction (SUBS PC, LR, #4).
void fake_irq_vector() {
  ++s_handler_runs;
  bus_write_u16(gba::kIoBase + gba::kIf, bus_read_u16(gba::kIoBase + gba::kIf));
  runtime_exception_return(g_cpu.R[14] - 4);
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    s_handler_runs = 0;
    bios.add(0x18, false, fake_irq_vector);
    runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), static_cast<uint32_t>(bios.entries.size()));
  }
  void TearDown() override { test_support::reset_runtime_state(); }
  test_support::FakeTable bios;
};

TEST_F(Clock, ZeroTickChangesNothingAndDeliversNoInterrupt) {
  RuntimeConsole c;
  c.pend_irq(1, 1);
  g_cpu.R[15] = 0x08000100;
  const uint64_t entries = g_runtime_irq_entries;
  const int64_t deadline = g_runtime_deadline;
  runtime_tick(0);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(g_runtime_deadline, deadline);
  EXPECT_EQ(g_runtime_irq_entries, entries);
  runtime_tick(1);
  EXPECT_EQ(g_runtime_irq_entries, entries + 1);
  EXPECT_EQ(s_handler_runs, 1);
  EXPECT_EQ(g_cpu.R[15], 0x08000100u) << "the handler returned to the interrupted instruction";
}

TEST_F(Clock, DeadlineReachedExactlyRunsTheHardwareInThatTick) {
  RuntimeConsole c;
  bus_write_u8(gba::kIoBase + gba::kSoundcntX, 0x80);  // the sound unit's master switch: its mixing ticks are events
  ASSERT_EQ(g_runtime_deadline, 1) << "the sound unit's first mixing tick is due at power-on";
  runtime_tick(1);
  const int64_t deadline = g_runtime_deadline;
  ASSERT_EQ(deadline, 1007) << "then HBlank of line 0";
  const uint64_t syncs = g_runtime_hw_syncs;
  runtime_tick(static_cast<uint32_t>(deadline - 1));
  EXPECT_EQ(c.ppu->dot, 0u);
  EXPECT_EQ(runtime_pending_cycles(), static_cast<uint64_t>(deadline - 1));
  EXPECT_EQ(g_runtime_hw_syncs, syncs);
  runtime_tick(1);
  EXPECT_EQ(c.ppu->dot, 252u);
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(g_runtime_hw_syncs, syncs + 1);
  EXPECT_EQ(g_runtime_deadline, 1024 - 1008) << "next: the sound unit's mixing tick";
}

TEST_F(Clock, BudgetHoldsTimeUntilItRunsOut) {
  RuntimeConsole c;
  struct Case {
    uint64_t limit;
    uint32_t ticks;
    uint64_t clock;
    uint32_t hits;
    int armed;
  };
  const Case cases[] = {
      {100, 3, 0, 0, 1},   // 90 <= 100: time stands still
      {100, 4, 30, 1, 0},  // 120 > 100: that tick is charged and counts a hit
      {90, 3, 0, 0, 1},    // exactly the limit
      {0, 50, 0, 0, 1},    // no limit: stands still for good
  };
  for (const Case& k : cases) {
    g_runtime_clock = 0;
    g_runtime_budget_hits = 0;
    runtime_budget_arm(k.limit);
    for (uint32_t i = 0; i < k.ticks; ++i) runtime_tick_inline(30);
    EXPECT_EQ(g_runtime_clock, k.clock) << k.limit << "/" << k.ticks;
    EXPECT_EQ(g_runtime_budget_hits, k.hits) << k.limit << "/" << k.ticks;
    EXPECT_EQ(g_runtime_budget_armed, k.armed) << k.limit << "/" << k.ticks;
    runtime_budget_disarm();
  }
}

TEST_F(Clock, FrozenCyclesOnlyCount) {
  RuntimeConsole c;
  runtime_set_cycles_frozen(1);
  runtime_tick_inline(5);
  runtime_tick(6);
  EXPECT_EQ(g_runtime_frozen_cycles, 11u);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(runtime_resync(), 0);
  runtime_set_cycles_frozen(0);
}

TEST_F(Clock, NoConsoleOnlyFrozenAndBudgetAccounting) {
  runtime_tick(10);
  runtime_tick_inline(10);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(runtime_resync(), 0);
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
  runtime_catch_up();
  runtime_sched_reset();
  EXPECT_EQ(runtime_pending_cycles(), 0u);
}

TEST_F(Clock, MaskedInterruptWaitsForTheNextNonZeroTick) {
  RuntimeConsole c;
  c.pend_irq(1, 1);
  g_cpu.cpsr |= CPSR_I_BIT;
  const uint64_t entries = g_runtime_irq_entries;
  runtime_tick(2);
  runtime_tick_inline(2);
  EXPECT_EQ(g_runtime_irq_entries, entries);
  g_cpu.cpsr &= ~CPSR_I_BIT;
  EXPECT_EQ(g_runtime_irq_entries, entries);
  runtime_tick_inline(0);
  EXPECT_EQ(g_runtime_irq_entries, entries);
  runtime_tick_inline(1);
  EXPECT_EQ(g_runtime_irq_entries, entries + 1);
}

TEST_F(Clock, HaltWakeAddsSevenCyclesAndIsLogged) {
  RuntimeConsole c;
  c.pend_irq(0x8, 0x8);
  c.io().halted = 1;
  g_cpu.R[15] = 0x08000200;
  runtime_tick(2);
  EXPECT_EQ(g_runtime_clock, 9u);
  EXPECT_EQ(c.io().halted, 0);
  EXPECT_EQ(runtime_pending_cycles(), 0u) << "pending and the 7 cycles went to the hardware";
  EXPECT_EQ(c.ppu->dot, 2u) << "9 cycles = 2 dots and 1 left over";
  IrqLogEntry last[1];
  ASSERT_EQ(irq_log_copy(last, 1), 1u);
  EXPECT_EQ(last[0].from_halt, 1u);
  EXPECT_EQ(last[0].src, 0x8u);
  EXPECT_EQ(last[0].ret, 0x08000200u);
  EXPECT_EQ(last[0].cycles, 9u);

  c.pend_irq(0x8, 0x8);
  runtime_tick(1);
  ASSERT_EQ(irq_log_copy(last, 1), 1u);
  EXPECT_EQ(last[0].from_halt, 0u);
  EXPECT_EQ(g_runtime_clock, 10u);
}

// IE AND IF alone ends a halt; IME and CPSR.I only decide whether the
// interrupt is then entered, else the guest goes on after the halt.
TEST_F(Clock, HaltEndsOnAnEnabledRequestEvenWhenTheInterruptIsNotTaken) {
  struct Case {
    const char* name;
    bool ime, masked;
  } cases[] = {{"IME off", false, false}, {"CPSR.I set", true, true}, {"both", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test_support::reset_runtime_state();
    RuntimeConsole c;
    c.pend_irq(0x8, 0x8);
    c.io().regs[gba::kIme] = k.ime ? 1 : 0;
    if (k.masked) g_cpu.cpsr |= CPSR_I_BIT;
    c.io().halted = 1;
    g_runtime_woke_from_halt = 0;
    const uint64_t entries = g_runtime_irq_entries;
    runtime_tick(2);
    EXPECT_EQ(c.io().halted, 0);
    EXPECT_EQ(g_runtime_clock, 9u) << "the wake's 7 cycles";
    EXPECT_EQ(g_runtime_woke_from_halt, 1u);
    EXPECT_EQ(g_runtime_irq_entries, entries) << "no interrupt entered";
    EXPECT_EQ(c.io().if_flags(), 0x8) << "the request stays flagged";
  }
  // An enabled request that is not flagged, or a flag that is not enabled,
  // keeps the CPU halted.
  test_support::reset_runtime_state();
  RuntimeConsole c;
  c.pend_irq(0x8, 0x10);
  c.io().halted = 1;
  runtime_tick(2);
  EXPECT_EQ(c.io().halted, 1);
  EXPECT_EQ(g_runtime_clock, 2u);
}

TEST_F(Clock, DmaStallIsChargedInTheSameTickAfterTheInstruction) {
  RuntimeConsole c;
  runtime_tick(10);
  c.io().dma_stolen_cycles = 50;  // what an instruction's DMA reported
  runtime_tick_inline(3);
  EXPECT_EQ(g_runtime_clock, 63u);
  EXPECT_EQ(c.io().dma_stolen_cycles, 0u);
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(c.ppu->dot * 4 + c.ppu->cycle_rem, 63u);
  EXPECT_EQ(g_runtime_deadline, 1008 - 63);

  // Inside the hardware step the stall only joins the pending cycles.
  c.io().dma_stolen_cycles = 8;
  g_runtime_in_hardware_step = 1;
  runtime_resync();
  g_runtime_in_hardware_step = 0;
  EXPECT_EQ(g_runtime_clock, 71u);
  EXPECT_EQ(runtime_pending_cycles(), 8u);
  EXPECT_EQ(c.ppu->dot * 4 + c.ppu->cycle_rem, 63u);
}

TEST_F(Clock, CatchUpResyncAndReset) {
  RuntimeConsole c;
  runtime_tick(100);
  runtime_catch_up();
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(c.ppu->dot, 25u);
  runtime_tick(40);
  // A new deadline keeps what is pending: it is measured on the hardware,
  // which is 40 cycles behind the clock.
  EXPECT_EQ(runtime_resync(), 1008 - 100);
  EXPECT_EQ(runtime_pending_cycles(), 40u);
  c.io().dma_stolen_cycles = 12;
  runtime_sched_reset();
  EXPECT_EQ(runtime_pending_cycles(), 0u);
  EXPECT_EQ(c.io().dma_stolen_cycles, 0u);
  EXPECT_EQ(g_runtime_deadline, 1008 - 100);
  EXPECT_EQ(runtime_resync(), 1008 - 100);
}

TEST_F(Clock, FrameEventsRaiseTheirInterruptsAndCallTheFrameCallback) {
  RuntimeConsole c;
  int frames = 0;
  runtime_set_frame_callback([&] { ++frames; });
  c.io().set_reg16(gba::kDispstat, 0x0038 | (100 << 8));  // VBlank, HBlank, VCOUNT IRQs; match line 100
  const uint64_t starts = g_vblank_starts;
  uint32_t raised = 0;
  for (uint32_t i = 0; i < 280896 / 16; ++i) {
    runtime_tick(16);
    raised |= c.io().if_flags();
    c.io().set_reg16(gba::kIf, 0);
  }
  EXPECT_EQ(g_vblank_starts, starts + 1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(raised, 0x7u);
  EXPECT_EQ(c.ppu->line, 0u);
  EXPECT_EQ(c.ppu->frame, 1u);
}

TEST_F(Clock, HostPumpIsCalledAtMostEveryEightMilliseconds) {
  RuntimeConsole c;
  int pumps = 0;
  runtime_set_host_pump([&] { ++pumps; });
  auto run = [](uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) runtime_tick_inline(1);
  };
  run(16384);
  EXPECT_EQ(pumps, 0) << "the first check only starts the reference time";
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run(16383);
  EXPECT_EQ(pumps, 0) << "time is read only every 16,384 ticks";
  run(1);
  EXPECT_EQ(pumps, 1);
  run(16384);
  EXPECT_EQ(pumps, 1) << "less than 8 ms since the last call";
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run(16384);
  EXPECT_EQ(pumps, 2);
  runtime_set_host_pump(nullptr);
}

TEST_F(Clock, AccessAndMultiplyCycles) {
  RuntimeConsole c;
  EXPECT_EQ(runtime_mem_cycles(0x03000000, 4, 0), static_cast<uint32_t>(c.bus->access_cycles(0x03000000, 4, false)));
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 0x102, 1), static_cast<uint32_t>(c.bus->access_cycles(0x08000000, 2, true)));
  struct Case {
    uint32_t m;
    int is_signed;
    uint32_t expect;
  };
  const Case cases[] = {
      {0x000000FF, 0, 1}, {0x00000100, 0, 2}, {0x0000FFFF, 0, 2}, {0x00010000, 0, 3}, {0x00FFFFFF, 0, 3},
      {0x01000000, 0, 4}, {0xFFFFFFFF, 0, 4}, {0xFFFFFFFF, 1, 1}, {0xFFFFFF00, 1, 1}, {0xFFFF0000, 1, 2},
      {0xFF000000, 1, 3}, {0x80000000, 1, 4}, {0x000000FF, 1, 1}, {0x00FF0000, 1, 3}, {0x7FFFFFFF, 1, 4},
  };
  for (const Case& k : cases)
    EXPECT_EQ(runtime_mul_cycles(k.m, k.is_signed, 10), 10 + k.expect) << std::hex << k.m << " signed=" << k.is_signed;
}

}  // namespace

// The halted step against the ticks it stands for: one tick to the next
// event of the graphics unit, timers or sound unit at a time, as a halted CPU
// always advanced. Both must leave the console, the clock and the interrupt
// state alike after every step, whether the halt lasts, ends on an
// interrupt, meets a DMA stall or a frame callback that moves an event.
namespace {

uint32_t ticks_one_event_at_a_time(gba::GbaBus& bus, gba::Ppu& ppu, uint32_t budget) {
  uint32_t charged = 0;
  for (;;) {
    uint32_t n = std::min({ppu.cycles_to_event(), bus.io.cycles_to_timer_event(), bus.apu.cycles_to_event()});
    if (n == 0 || n == 0xFFFFFFFFu) n = 1;
    const uint32_t m = std::min(budget, n);
    runtime_tick(m);
    charged += m;
    if (!bus.io.halted || m == budget) break;
    budget -= m;
  }
  return charged;
}

struct HaltedTrace {
  std::vector<uint32_t> charged;
  std::vector<std::vector<uint8_t>> states;
  std::vector<std::vector<uint64_t>> clocks;
};

}  // namespace

TEST_F(Clock, HaltedStepMatchesTicksOneEventAtATime) {
  struct Case {
    const char* name;
    void (*setup)(RuntimeConsole&);
    std::vector<uint32_t> budgets;
    bool wakes;  // the first step ends with the halt
  };
  const Case cases[] = {
      {"halted through frames", [](RuntimeConsole&) {}, {280896, 280896, 280896}, false},
      {"budgets that end between events", [](RuntimeConsole&) {}, {100000, 77, 1500, 280896, 3}, false},
      {"VCOUNT interrupt wakes and is taken",
       [](RuntimeConsole& c) {
         c.io().set_reg16(gba::kDispstat, gba::kDispstatVCountIrq | (100 << 8));
         c.pend_irq(gba::kIrqVCount, 0);
       },
       {280896, 280896},
       true},
      {"timer overflow wakes with IME off",
       [](RuntimeConsole& c) {
         c.io().set_reg16(gba::kIe, gba::kIrqTimer0);
         bus_write_u16(gba::kIoBase + gba::kTm0cntL, 0xC000);
         bus_write_u16(gba::kIoBase + gba::kTm0cntH, 0x00C0);  // on, IRQ, every cycle
       },
       {280896, 280896},
       true},
      {"sound unit on",
       [](RuntimeConsole&) { bus_write_u8(gba::kIoBase + gba::kSoundcntX, 0x80); },
       {280896, 50000, 280896}, false},
      {"HBlank DMA stalls while halted",
       [](RuntimeConsole&) {
         bus_write_u32(gba::kIoBase + gba::kDma0sad, 0x02000000);
         bus_write_u32(gba::kIoBase + gba::kDma0dad, 0x02001000);
         bus_write_u16(gba::kIoBase + gba::kDma0cntL, 16);
         bus_write_u16(gba::kIoBase + gba::kDma0cntH, 0xA200);  // on, repeat, at HBlank
       },
       {280896, 280896},
       false},
      {"a frame callback turns the sound unit on",
       [](RuntimeConsole&) {
         runtime_set_frame_callback([] { bus_write_u8(gba::kIoBase + gba::kSoundcntX, 0x80); });
       },
       {280896, 280896, 280896},
       false},
      {"the host pump's counter wraps",
       [](RuntimeConsole&) {
         runtime_set_host_pump([] {});
         g_runtime_fast.pump_counter = 0x3FFFu - 300;
       },
       {280896, 280896},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HaltedTrace traces[2];
    for (int halted_step = 0; halted_step < 2; ++halted_step) {
      // The clock remembers whether the halt under way was counted: a wake
      // first, so that both runs start from a halt not yet seen.
      test_support::reset_runtime_state();
      {
        RuntimeConsole wake;
        wake.pend_irq(1, 1);
        wake.io().halted = 1;
        g_cpu.cpsr |= CPSR_I_BIT;
        runtime_tick(1);
      }
      test_support::reset_runtime_state();
      s_handler_runs = 0;
      runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), static_cast<uint32_t>(bios.entries.size()));
      RuntimeConsole c;
      g_cpu.R[15] = 0x08000200;
      k.setup(c);
      runtime_sched_reset();
      HaltedTrace& t = traces[halted_step];
      // Counters that live through the reset: compared from here.
      const uint64_t irq_entries = g_runtime_irq_entries, halt_entries = g_runtime_halt_entries;
      for (uint32_t budget : k.budgets) {
        c.io().halted = 1;
        t.charged.push_back(halted_step ? runtime_tick_halted(*c.bus, *c.ppu, budget)
                                        : ticks_one_event_at_a_time(*c.bus, *c.ppu, budget));
        std::vector<uint8_t> state;
        c.bus->save_state(state);
        // The clock chip's record holds the host's current second, which can
        // tick between the two runs: leave it out of the comparison.
        const auto rtc_at = state.end() - static_cast<std::ptrdiff_t>(MatrixMapper::kStateBytes + gba::GbaBus::kClockRecordBytes);
        state.erase(rtc_at, rtc_at + static_cast<std::ptrdiff_t>(gba::GbaBus::kClockRecordBytes));
        c.ppu->save_state(state);
        t.states.push_back(state);
        t.clocks.push_back({g_runtime_clock, static_cast<uint64_t>(g_runtime_deadline), runtime_pending_cycles(),
                            g_vblank_starts, g_runtime_irq_entries - irq_entries,
                            static_cast<uint64_t>(s_handler_runs), g_runtime_halt_entries - halt_entries, g_runtime_woke_from_halt, g_runtime_fast.pump_counter,
                            g_runtime_fast.gen_tick, g_runtime_fast.gen_irq, g_runtime_fast.gen_yield, g_cpu.R[15],
                            g_cpu.cpsr, c.io().halted});
      }
      runtime_set_frame_callback(nullptr);
    }
    EXPECT_EQ(traces[0].clocks[0][14], k.wakes ? 0u : 1u) << "the halt after the first step";
    EXPECT_EQ(traces[1].charged, traces[0].charged);
    EXPECT_EQ(traces[1].clocks, traces[0].clocks);
    ASSERT_EQ(traces[1].states.size(), traces[0].states.size());
    for (size_t i = 0; i < traces[0].states.size(); ++i) EXPECT_TRUE(traces[1].states[i] == traces[0].states[i]) << "step " << i;
  }
}
