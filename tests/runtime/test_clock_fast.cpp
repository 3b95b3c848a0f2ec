// The inline fast paths of the tick and the yield check (clock_fast.h) must
// behave exactly like the full routines. Every condition either routine
// checks is set up twice from the same start; once the inline form runs, once
// the full routine, and everything they can change is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "console/io_registers.h"
#include "runtime/generated_abi.h"
#include "runtime/insn_trace.h"
#include "runtime/memory_fast.h"
#include "runtime/run_block_store.h"
#include "runtime/run_read_context.h"
#include "runtime/trace.h"
#include "support/runtime_console.h"
#include "tools/state_bytes.h"

extern "C" uint64_t g_runtime_idle_vcount_skips;

using test_support::RuntimeConsole;

namespace {

struct Counts {
  int pumps = 0, frames = 0, stalls = 0, vblank_calls = 0, handler_runs = 0;
} s_counts;

void irq_vector() {
  ++s_counts.handler_runs;
  bus_write_u16(gba::kIoBase + gba::kIf, bus_read_u16(gba::kIoBase + gba::kIf));
  runtime_exception_return(g_cpu.R[14] - 4);
}

int s_hook_answer = 0;
int force_hook(uint32_t, int) { return s_hook_answer; }

struct Observed {
  bool result = false;
  uint64_t clock, frozen, budget_used, irq_entries, hw_syncs, vblank_starts, present_unwinds;
  int64_t deadline;
  uint64_t pending;
  uint32_t budget_hits, pump_counter, watchdog_counter, call_depth, restart_pc, bios_latch, irq_log;
  int budget_armed;
  uint8_t stop_request, halted;
  uint16_t if_flags;
  GbaCpuState cpu;
  Counts counts;
  uint64_t last_vblank_frame, last_stall_frame;
};

Observed observe(bool result, RuntimeConsole* c, uint64_t entries0, uint32_t log0, uint64_t syncs0) {
  Observed o{};
  o.result = result;
  o.clock = g_runtime_clock;
  o.frozen = g_runtime_frozen_cycles;
  o.budget_used = g_runtime_budget_used;
  o.budget_hits = g_runtime_budget_hits;
  o.budget_armed = g_runtime_budget_armed;
  o.irq_entries = g_runtime_irq_entries - entries0;
  o.irq_log = irq_log_count() - log0;
  o.hw_syncs = g_runtime_hw_syncs - syncs0;
  o.vblank_starts = g_vblank_starts;
  o.present_unwinds = g_runtime_present_in_place_unwinds;
  o.deadline = g_runtime_deadline;
  o.pending = runtime_pending_cycles();
  o.pump_counter = g_runtime_fast.pump_counter;
  o.watchdog_counter = g_runtime_fast.watchdog_counter;
  o.call_depth = runtime_call_depth();
  o.restart_pc = g_runtime_restart_pc;
  o.stop_request = g_runtime_stop_request;
  o.cpu = g_cpu;
  o.counts = s_counts;
  o.last_vblank_frame = runtime_last_vblank_callback_frame();
  o.last_stall_frame = runtime_last_stall_present_frame();
  if (c) {
    o.bios_latch = c->bus->bios_latch;
    o.halted = c->io().halted;
    o.if_flags = c->io().if_flags();
  }
  return o;
}

std::string differences(const Observed& a, const Observed& b) {
  std::string out;
  auto cmp = [&out](const char* name, auto x, auto y) {
    if (x != y) out += std::string(name) + " inline=" + std::to_string(x) + " full=" + std::to_string(y) + "; ";
  };
  cmp("result", a.result, b.result);
  cmp("clock", a.clock, b.clock);
  cmp("frozen", a.frozen, b.frozen);
  cmp("budget_used", a.budget_used, b.budget_used);
  cmp("budget_hits", a.budget_hits, b.budget_hits);
  cmp("budget_armed", a.budget_armed, b.budget_armed);
  cmp("irq_entries", a.irq_entries, b.irq_entries);
  cmp("irq_log", a.irq_log, b.irq_log);
  cmp("hw_syncs", a.hw_syncs, b.hw_syncs);
  cmp("vblank_starts", a.vblank_starts, b.vblank_starts);
  cmp("present_unwinds", a.present_unwinds, b.present_unwinds);
  cmp("deadline", a.deadline, b.deadline);
  cmp("pending", a.pending, b.pending);
  cmp("pump_counter", a.pump_counter, b.pump_counter);
  cmp("watchdog_counter", a.watchdog_counter, b.watchdog_counter);
  cmp("call_depth", a.call_depth, b.call_depth);
  cmp("restart_pc", a.restart_pc, b.restart_pc);
  cmp("stop_request", a.stop_request, b.stop_request);
  cmp("bios_latch", a.bios_latch, b.bios_latch);
  cmp("halted", a.halted, b.halted);
  cmp("if", a.if_flags, b.if_flags);
  cmp("pumps", a.counts.pumps, b.counts.pumps);
  cmp("frames", a.counts.frames, b.counts.frames);
  cmp("stalls", a.counts.stalls, b.counts.stalls);
  cmp("vblank_calls", a.counts.vblank_calls, b.counts.vblank_calls);
  cmp("handler_runs", a.counts.handler_runs, b.counts.handler_runs);
  cmp("last_vblank_frame", a.last_vblank_frame, b.last_vblank_frame);
  cmp("last_stall_frame", a.last_stall_frame, b.last_stall_frame);
  if (std::memcmp(&a.cpu, &b.cpu, sizeof(GbaCpuState)) != 0) out += "cpu state; ";
  return out;
}

struct Scenario {
  const char* name;
  bool console;
  std::function<void(RuntimeConsole*)> setup;
  uint32_t cycles;  // for tick scenarios
};

class FastPath : public ::testing::Test {
 protected:
  void TearDown() override { test_support::reset_runtime_state(); }

  // Runs the scenario with one routine and reports what it left behind.
  Observed run(const Scenario& s, bool tick, bool inline_form) {
    test_support::reset_runtime_state();
    s_counts = Counts{};
    bios = test_support::FakeTable{};
    bios.add(0x18, false, irq_vector);
    runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), 1);
    g_cpu.R[15] = 0x08000400;
    std::unique_ptr<RuntimeConsole> c;
    if (s.console) c = std::make_unique<RuntimeConsole>();
    runtime_set_frame_callback([] { ++s_counts.frames; });
    s.setup(c.get());
    const uint64_t entries0 = g_runtime_irq_entries;
    const uint32_t log0 = irq_log_count();
    const uint64_t syncs0 = g_runtime_hw_syncs;
    bool result = false;
    if (tick) {
      if (inline_form) runtime_tick_inline(s.cycles);
      else runtime_tick(s.cycles);
    } else {
      result = inline_form ? runtime_should_yield_inline() : runtime_should_yield();
    }
    return observe(result, c.get(), entries0, log0, syncs0);
  }
  void check(const Scenario* begin, const Scenario* end, bool tick) {
    for (const Scenario* s = begin; s != end; ++s) {
      const Observed fast = run(*s, tick, true);
      const Observed full = run(*s, tick, false);
      EXPECT_EQ(differences(fast, full), "") << s->name;
    }
  }
  test_support::FakeTable bios;
};

void quiet_vblank(RuntimeConsole*) {
  runtime_set_vblank_callback([] {
    ++s_counts.vblank_calls;
    return false;
  });
}

void new_frame() {
  ++g_vblank_starts;
  runtime_yield_refresh_fast();
}

TEST_F(FastPath, TickAgreesWithTheFullRoutine) {
  const Scenario cases[] = {
      {"plain", true, [](RuntimeConsole*) {}, 4},
      {"zero cycles", true, [](RuntimeConsole* c) { c->pend_irq(1, 1); }, 0},
      {"no console", false, [](RuntimeConsole*) {}, 4},
      {"frozen", true, [](RuntimeConsole*) { runtime_set_cycles_frozen(1); }, 4},
      {"budget holds", true, [](RuntimeConsole*) { runtime_budget_arm(100); }, 4},
      {"budget runs out", true, [](RuntimeConsole*) { runtime_budget_arm(2); }, 4},
      {"deadline exact", true, [](RuntimeConsole*) {}, 1008},
      {"deadline passed", true, [](RuntimeConsole*) {}, 1500},
      {"deadline one short", true, [](RuntimeConsole*) {}, 1007},
      {"pump idle", true,
       [](RuntimeConsole*) {
         runtime_set_host_pump([] { ++s_counts.pumps; });
         g_runtime_fast.pump_counter = 5;
       },
       4},
      {"pump check due", true,
       [](RuntimeConsole*) {
         runtime_set_host_pump([] { ++s_counts.pumps; });
         g_runtime_fast.pump_counter = 0x3FFF;
       },
       4},
      {"counter at a check without pump", true, [](RuntimeConsole*) { g_runtime_fast.pump_counter = 0x3FFF; }, 4},
      {"dma stall", true, [](RuntimeConsole* c) { c->io().dma_stolen_cycles = 20; }, 4},
      {"irq pending", true, [](RuntimeConsole* c) { c->pend_irq(1, 1); }, 4},
      {"irq masked by I", true,
       [](RuntimeConsole* c) {
         c->pend_irq(1, 1);
         g_cpu.cpsr |= CPSR_I_BIT;
       },
       4},
      {"irq without IME", true,
       [](RuntimeConsole* c) {
         c->pend_irq(1, 1);
         c->io().regs[gba::kIme] = 0;
       },
       4},
      {"flag not enabled", true, [](RuntimeConsole* c) { c->pend_irq(2, 1); }, 4},
      {"halt wake", true,
       [](RuntimeConsole* c) {
         c->pend_irq(8, 8);
         c->io().halted = 1;
       },
       4},
      {"halted, nothing pending", true, [](RuntimeConsole* c) { c->io().halted = 1; }, 4},
      {"halt wake without IME", true,
       [](RuntimeConsole* c) {
         c->pend_irq(8, 8);
         c->io().regs[gba::kIme] = 0;
         c->io().halted = 1;
       },
       4},
      {"halt wake with I set", true,
       [](RuntimeConsole* c) {
         c->pend_irq(8, 8);
         g_cpu.cpsr |= CPSR_I_BIT;
         c->io().halted = 1;
       },
       4},
  };
  check(std::begin(cases), std::end(cases), true);
}

TEST_F(FastPath, YieldAgreesWithTheFullRoutine) {
  const Scenario cases[] = {
      {"plain (also the watchdog's first check)", true, quiet_vblank, 0},
      {"no console", false, quiet_vblank, 0},
      {"bios pc", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         g_cpu.R[15] = 0x128;
       },
       0},
      {"force hook says yes", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 1;
       },
       0},
      {"force hook says no", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 0;
       },
       0},
      {"stale check off", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 1;
         g_runtime_no_stale_check = 1;
       },
       0},
      {"inside irq", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         g_runtime_irq_depth = 1;
         g_cpu.cpsr = 0x92;
         runtime_yield_refresh_fast();
       },
       0},
      {"restart from irq", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         g_runtime_irq_depth = 1;
         g_cpu.R[15] = 0x08000000;
         runtime_yield_refresh_fast();
       },
       0},
      {"restart pending", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         g_runtime_restart_pc = 0x08000000;
         runtime_yield_refresh_fast();
       },
       0},
      {"stop request", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_request(1);
       },
       0},
      {"unwind in user mode", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         g_cpu.cpsr = 0x10;
         runtime_request_unwind();
       },
       0},
      {"unwind waits in IRQ mode", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         g_cpu.cpsr = 0x12;
         runtime_request_unwind();
       },
       0},
      {"excursion", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_excursion_request(1);
       },
       0},
      {"halted", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         c->io().halted = 1;
       },
       0},
      {"new frame, no callback", true,
       [](RuntimeConsole*) {
         runtime_call_push_return(0x08000600);
         new_frame();
       },
       0},
      {"new frame, callback in place", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         new_frame();
       },
       0},
      {"new frame, callback stops", true,
       [](RuntimeConsole*) {
         runtime_set_vblank_callback([] {
           ++s_counts.vblank_calls;
           return true;
         });
         new_frame();
       },
       0},
      {"new frame, too deep", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         for (int i = 0; i < 520; ++i) runtime_call_push_return(0x08001000 + 4 * i);
         new_frame();
       },
       0},
      {"new frame in SVC mode", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         g_cpu.cpsr = 0x13;
         new_frame();
       },
       0},
      {"stall present", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stall_present([] { ++s_counts.stalls; });
         g_cpu.cpsr = 0x13;
         new_frame();
         new_frame();
       },
       0},
      {"stop pc here", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_pc(0x08000400);
       },
       0},
      {"stop pc elsewhere", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_pc(0x08000404);
       },
       0},
      {"watchdog counting", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
       },
       0},
      {"watchdog time check", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         g_runtime_fast.watchdog_counter = 0xFFFFF;
       },
       0},
      {"watchdog sign of life", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         ++g_runtime_idle_vcount_skips;
         new_frame();
         runtime_should_yield();  // the frame's callback
       },
       0},
  };
  check(std::begin(cases), std::end(cases), false);
}

// Generated code's lean pair reads summary words that the runtime keeps
// current wherever the state behind them changes under generated code, so
// here every condition is set up the way a guest or the host sets it: I/O
// stores through the memory routines, requests flagged by the hardware
// inside a full tick, the switches' and requests' own setters, PSR
// transfers. The pair counts neither host-pump ticks nor watchdog checks
// (it polls both at hardware events), so those two counters are left out.
class GeneratedFastPath : public FastPath {
 protected:
  void check_generated(const Scenario* begin, const Scenario* end, bool tick) {
    for (const Scenario* s = begin; s != end; ++s) {
      Observed lean = run_generated(*s, tick);
      runtime_set_insn_trace(0);  // the one switch the runtime reset leaves alone
      Observed full = run(*s, tick, false);
      runtime_set_insn_trace(0);
      lean.pump_counter = full.pump_counter = 0;
      lean.watchdog_counter = full.watchdog_counter = 0;
      EXPECT_EQ(differences(lean, full), "") << s->name;
    }
  }

 private:
  Observed run_generated(const Scenario& s, bool tick) {
    test_support::reset_runtime_state();
    s_counts = Counts{};
    bios = test_support::FakeTable{};
    bios.add(0x18, false, irq_vector);
    runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), 1);
    g_cpu.R[15] = 0x08000400;
    std::unique_ptr<RuntimeConsole> c;
    if (s.console) c = std::make_unique<RuntimeConsole>();
    runtime_set_frame_callback([] { ++s_counts.frames; });
    s.setup(c.get());
    const uint64_t entries0 = g_runtime_irq_entries;
    const uint32_t log0 = irq_log_count();
    const uint64_t syncs0 = g_runtime_hw_syncs;
    bool result = false;
    if (tick) runtime_tick_generated(s.cycles);
    else result = runtime_should_yield_generated();
    return observe(result, c.get(), entries0, log0, syncs0);
  }
};

// IE, IF and IME as a guest sets them; IF raised by the graphics unit's
// VBlank inside a full tick, while CPSR.I holds the request back.
void vblank_flagged(RuntimeConsole*, bool ime) {
  bus_write_u16(gba::kIoBase + gba::kDispstat, 0x0008);  // DISPSTAT: VBlank interrupt
  bus_write_u16(gba::kIoBase + gba::kIe, 0x0001);  // IE: VBlank
  bus_write_u16(gba::kIoBase + gba::kIme, ime ? 1 : 0);
  runtime_msr_cpsr(g_cpu.cpsr | CPSR_I_BIT, 1);
  runtime_tick(160 * 1232);
}

TEST_F(GeneratedFastPath, TickAgreesWithTheFullRoutine) {
  const Scenario cases[] = {
      {"plain", true, [](RuntimeConsole*) {}, 4},
      {"zero cycles", true, [](RuntimeConsole*) {}, 0},
      {"no console", false, [](RuntimeConsole*) {}, 4},
      {"frozen", true, [](RuntimeConsole*) { runtime_set_cycles_frozen(1); }, 4},
      {"budget holds", true, [](RuntimeConsole*) { runtime_budget_arm(100); }, 4},
      {"budget runs out", true, [](RuntimeConsole*) { runtime_budget_arm(2); }, 4},
      {"deadline exact", true, [](RuntimeConsole*) {}, 1008},
      {"deadline one short", true, [](RuntimeConsole*) {}, 1007},
      {"host pump installed", true, [](RuntimeConsole*) { runtime_set_host_pump([] { ++s_counts.pumps; }); }, 4},
      {"request held back by CPSR.I", true, [](RuntimeConsole* c) { vblank_flagged(c, true); }, 4},
      {"request let through by an MSR", true,
       [](RuntimeConsole* c) {
         vblank_flagged(c, true);
         runtime_msr_cpsr(g_cpu.cpsr & ~CPSR_I_BIT, 1);
       },
       4},
      {"request enabled after it was flagged", true,
       [](RuntimeConsole* c) {
         vblank_flagged(c, false);
         runtime_msr_cpsr(g_cpu.cpsr & ~CPSR_I_BIT, 1);
         bus_write_u16(gba::kIoBase + gba::kIme, 1);  // IME
       },
       4},
      {"request acknowledged", true,
       [](RuntimeConsole* c) {
         vblank_flagged(c, true);
         bus_write_u16(gba::kIoBase + gba::kIf, 0x0001);  // IF: acknowledge
         runtime_msr_cpsr(g_cpu.cpsr & ~CPSR_I_BIT, 1);
       },
       4},
      {"halted by HALTCNT, then flagged", true,
       [](RuntimeConsole*) {
         bus_write_u16(gba::kIoBase + gba::kDispstat, 0x0008);
         bus_write_u16(gba::kIoBase + gba::kIe, 0x0001);
         bus_write_u8(gba::kIoBase + gba::kHaltcnt, 0x00);  // HALTCNT: halt
         runtime_tick(160 * 1232);
       },
       4},
      {"DMA started by a store", true,
       [](RuntimeConsole*) {
         bus_write_u32(gba::kIoBase + gba::kDma3sad, 0x02000000);  // DMA 3: 16 words, EWRAM to EWRAM, now
         bus_write_u32(gba::kIoBase + gba::kDma3dad, 0x02001000);
         bus_write_u32(gba::kIoBase + gba::kDma3cntL, 16u | (0x8400u << 16));
       },
       4},
  };
  check_generated(std::begin(cases), std::end(cases), true);
}

TEST_F(GeneratedFastPath, YieldAgreesWithTheFullRoutine) {
  const Scenario cases[] = {
      {"plain (also the watchdog's first check)", true, quiet_vblank, 0},
      {"no console", false, quiet_vblank, 0},
      {"bios pc", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         g_cpu.R[15] = 0x128;
       },
       0},
      {"force hook says yes", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 1;
       },
       0},
      {"force hook says no", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 0;
       },
       0},
      {"force hook set and taken down", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 1;
         runtime_set_force_interp_hook(nullptr);
       },
       0},
      {"stale check off", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_force_interp_hook(force_hook);
         s_hook_answer = 1;
         g_runtime_no_stale_check = 1;
       },
       0},
      {"instruction trace on and off again", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         runtime_set_insn_trace(1);
         runtime_set_insn_trace(0);
       },
       0},
      {"instruction trace on", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         runtime_set_insn_trace(1);
       },
       0},
      {"halted by HALTCNT", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         bus_write_u8(gba::kIoBase + gba::kHaltcnt, 0x00);
       },
       0},
      {"unwind requested", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         runtime_request_unwind();
       },
       0},
      {"stop pc here", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_pc(0x08000400);
       },
       0},
      {"stop pc elsewhere", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_pc(0x08000404);
       },
       0},
      {"stop pc cleared", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_set_stop_pc(0x08000400);
         runtime_set_stop_pc(0);
       },
       0},
      {"excursion", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         runtime_set_excursion_request(1);
       },
       0},
      {"restart pending", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_call_push_return(0x08000600);
         g_runtime_restart_pc = 0x08000000;
         runtime_yield_refresh_fast();
       },
       0},
      {"new frame, callback stops", true,
       [](RuntimeConsole*) {
         runtime_set_vblank_callback([] {
           ++s_counts.vblank_calls;
           return true;
         });
         runtime_tick(160 * 1232);
       },
       0},
      {"new frame from the hardware", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
         runtime_tick(160 * 1232);
       },
       0},
      {"watchdog counting", true,
       [](RuntimeConsole* c) {
         quiet_vblank(c);
         runtime_should_yield();
       },
       0},
  };
  check_generated(std::begin(cases), std::end(cases), false);
}


// A straight run of generated instructions charges its cycles once. Its first
// instruction's yield check runs as usual; where the run begins, the checks
// and ticks it stands in for (tick, check, tick) must have stayed on their
// common path and leave exactly what the one charge leaves. Where any of them
// would not, the run must not begin. `fixed` counts back from the deadline
// when `from_deadline` is set.
TEST_F(GeneratedFastPath, StraightRunBeginsOnlyWhereEveryTickAndCheckStaysLean) {
  struct Case {
    Scenario s;
    uint32_t fixed, reads;
    bool from_deadline, begins;
  };
  const auto unwind = [](RuntimeConsole* c) {
    quiet_vblank(c);
    runtime_call_push_return(0x08000600);
    runtime_request_unwind();
  };
  const Case cases[] = {
      {{"plain", true, quiet_vblank, 0}, 8, 0, false, true},
      {{"plain, with reads", true, quiet_vblank, 0}, 8, 3, false, true},
      {{"one cycle left after the run", true, quiet_vblank, 0}, 1, 0, true, true},
      {{"the run reaches the deadline", true, quiet_vblank, 0}, 0, 0, true, false},
      {{"its reads may reach the deadline", true, quiet_vblank, 0}, RUNTIME_RUN_READ_MOST, 1, true, false},
      {{"no console", false, quiet_vblank, 0}, 8, 0, false, false},
      {{"frozen", true, [](RuntimeConsole* c) { quiet_vblank(c); runtime_set_cycles_frozen(1); }, 0}, 8, 0, false,
       false},
      {{"budget", true, [](RuntimeConsole* c) { quiet_vblank(c); runtime_budget_arm(100); }, 0}, 8, 0, false, false},
      {{"request let through by an MSR", true,
        [](RuntimeConsole* c) {
          quiet_vblank(c);
          vblank_flagged(c, true);
          runtime_msr_cpsr(g_cpu.cpsr & ~CPSR_I_BIT, 1);
        },
        0},
       8, 0, false, false},
      {{"halted by HALTCNT", true, [](RuntimeConsole* c) { quiet_vblank(c); bus_write_u8(gba::kIoBase + gba::kHaltcnt, 0x00); }, 0}, 8,
       0, false, false},
      {{"instruction trace on", true, [](RuntimeConsole* c) { quiet_vblank(c); runtime_set_insn_trace(1); }, 0}, 8, 0,
       false, false},
      {{"force hook that says no", true,
        [](RuntimeConsole* c) {
          quiet_vblank(c);
          runtime_set_force_interp_hook(force_hook);
          s_hook_answer = 0;
        },
        0},
       8, 0, false, false},
      {{"unwind requested", true, unwind, 0}, 8, 0, false, false},
      {{"stop pc", true, [](RuntimeConsole* c) { quiet_vblank(c); runtime_set_stop_pc(0x08000402); }, 0}, 8, 0, false,
       false},
      // A run's trace events take no stop switch into account.
      {{"trace-ring stop switches unread", true,
        [](RuntimeConsole* c) {
          quiet_vblank(c);
          g_runtime_trace_switches = 1;
          runtime_generated_floors_refresh(&g_runtime_fast);
        },
        0},
       8, 0, false, false},
  };
  for (const Case& k : cases) {
    Observed seen[2];
    bool began = false;
    for (int as_run = 0; as_run < 2; ++as_run) {
      test_support::reset_runtime_state();
      s_counts = Counts{};
      bios = test_support::FakeTable{};
      bios.add(0x18, false, irq_vector);
      runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), 1);
      std::unique_ptr<RuntimeConsole> c;
      if (k.s.console) c = std::make_unique<RuntimeConsole>();
      runtime_set_frame_callback([] { ++s_counts.frames; });
      g_cpu.R[15] = 0x08000400;
      runtime_tick(1);  // the deadline from the hardware's next event
      // The first trace event reads the ring's stop switches (all off here).
      runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000400, 0, 0, 0);
      k.s.setup(c.get());
      const uint64_t entries0 = g_runtime_irq_entries;
      const uint32_t log0 = irq_log_count();
      const uint64_t syncs0 = g_runtime_hw_syncs;
      bool result = runtime_should_yield_generated();
      const uint32_t fixed = k.from_deadline ? static_cast<uint32_t>(g_runtime_deadline) - k.fixed : k.fixed;
      const uint32_t first = fixed / 2, second = fixed - first;
      if (as_run && runtime_run_begin_generated(fixed, k.reads)) {
        began = true;
        runtime_run_end_generated(first + second);
      } else {
        runtime_tick_generated(first);
        g_cpu.R[15] = 0x08000402;
        result = runtime_should_yield_generated() || result;
        runtime_tick_generated(second);
      }
      g_cpu.R[15] = 0x08000402;
      runtime_set_insn_trace(0);
      runtime_set_force_interp_hook(nullptr);
      g_runtime_trace_switches = 0;  // read above, all off
      runtime_generated_floors_refresh(&g_runtime_fast);
      seen[as_run] = observe(result, c.get(), entries0, log0, syncs0);
      seen[as_run].pump_counter = seen[as_run].watchdog_counter = 0;
    }
    EXPECT_EQ(began, k.begins) << k.s.name;
    EXPECT_EQ(differences(seen[1], seen[0]), "") << k.s.name;
  }
}

// The bound a run's begin allows for each access is the console's longest
// access time: no region, width or order takes longer, and one takes as long.
TEST_F(GeneratedFastPath, StraightRunAccessBoundIsTheLongestAccess) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  uint32_t longest = 0;
  for (uint32_t region = 0; region < 16; ++region)
    for (uint32_t width : {1u, 2u, 4u})
      for (int sequential = 0; sequential < 2; ++sequential) {
        const uint32_t cycles = runtime_fast::mem_cycles(region << 24, width, sequential);
        EXPECT_LE(cycles, RUNTIME_RUN_READ_MOST) << "region " << region << " width " << width;
        longest = std::max(longest, cycles);
      }
  EXPECT_EQ(longest, RUNTIME_RUN_READ_MOST);
}

// A read in a run's fast copy takes plain memory inline; a read anywhere else
// charges the run so far before it reads (an I/O read brings the hardware up
// to the clock) and marks the run broken, after which reads charge nothing.
TEST_F(GeneratedFastPath, StraightRunReadsChargeTheRunBeforeTheyLeavePlainMemory) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  bus_write_u32(0x02000010, 0xCAFEF00D);
  ASSERT_EQ(bus_read_u32(0x02000010), 0xCAFEF00Du);  // the full routine reads the watch settings once
  uint32_t broken = 0, sum = 5;
  const uint64_t clock0 = g_runtime_clock;
  EXPECT_EQ(runtime_fast::run_read<4>(0x02000010, broken, sum), 0xCAFEF00Du);
  EXPECT_EQ(runtime_fast::run_read<1>(0x03000000, broken, sum), 0u);
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(sum, 5u);
  EXPECT_EQ(g_runtime_clock, clock0);

  const uint32_t dispstat = runtime_fast::run_read<2>(gba::kIoBase + gba::kDispstat, broken, sum);
  EXPECT_EQ(dispstat, bus_read_u16(gba::kIoBase + gba::kDispstat));
  EXPECT_EQ(broken, 1u);
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(g_runtime_clock, clock0 + 5);

  sum = 3;
  EXPECT_EQ(runtime_fast::run_read<4>(0x02000010, broken, sum), 0xCAFEF00Du);
  EXPECT_EQ(sum, 3u);
  EXPECT_EQ(g_runtime_clock, clock0 + 5);
}

// A store in a run's fast copy goes to plain memory inline and charges
// nothing; a store to I/O charges the run so far first (the I/O block sees
// the clock of its instruction) and breaks the run. A store's trace event
// in the run records the clock plus the run's sum.
TEST_F(GeneratedFastPath, StraightRunStoresChargeTheRunBeforeTheyLeavePlainMemory) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  bus_write_u32(0x02000000, 0);  // the full routine reads the watch settings once
  runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000100, 0, 0, 0);  // and the first event the stop switches
  uint32_t broken = 0, sum = 7;
  const uint64_t clock0 = g_runtime_clock;
  const uint64_t syncs0 = g_runtime_hw_syncs;
  runtime_fast::run_write<4>(0x02000020, 0x12345678u, broken, sum);
  runtime_fast::run_write<1>(0x03000011, 0xABu, broken, sum);
  runtime_fast::run_write<2>(0x05000002, 0x7FFFu, broken, sum);
  EXPECT_EQ(bus_read_u32(0x02000020), 0x12345678u);
  EXPECT_EQ(bus_read_u8(0x03000011), 0xABu);
  EXPECT_EQ(bus_read_u16(0x05000002), 0x7FFFu);
  EXPECT_EQ(g_runtime_hw_syncs - syncs0, 3u + 1u);  // three stores, the palette read
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(sum, 7u);
  EXPECT_EQ(g_runtime_clock, clock0);

  RuntimeTraceEvent events[2];
  runtime_run_trace_event_generated(&sum, RUNTIME_TRACE_MEM_WRITE, 0x08000100u, 0x02000020u, 1u, 4u);
  ASSERT_EQ(runtime_trace_copy(events, 1), 1u);
  const RuntimeTraceEvent& e = events[0];
  EXPECT_EQ(e.cycles, clock0 + 7);
  EXPECT_EQ(e.pc, 0x08000100u);
  EXPECT_EQ(g_runtime_clock, clock0);
  // A run with its registers in locals hands them to the event.
  runtime_run_trace_event_regs_generated(&sum, RUNTIME_TRACE_MEM_WRITE, 0x08000102u, 0x02000024u, 2u, 4u,
                                         0x6000001Fu, 10, 11, 12, 13, 14, 15, 16, 17, 18);
  ASSERT_EQ(runtime_trace_copy(events, 2), 2u);
  const RuntimeTraceEvent& f = events[1];
  EXPECT_EQ(f.cycles, clock0 + 7);
  EXPECT_EQ(f.cpsr, 0x6000001Fu);
  EXPECT_EQ(std::vector<uint32_t>({f.r0, f.r1, f.r2, f.r3, f.r4, f.r5, f.r12, f.sp, f.lr}),
            std::vector<uint32_t>({10, 11, 12, 13, 14, 15, 16, 17, 18}));

  // Timer 0's reload: an I/O store.
  runtime_fast::run_write<2>(gba::kIoBase + gba::kTm0cntL, 0x1234u, broken, sum);
  EXPECT_EQ(broken, 1u);
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(g_runtime_clock, clock0 + 7);
  sum = 2;
  runtime_fast::run_write<4>(0x02000024, 5u, broken, sum);
  EXPECT_EQ(bus_read_u32(0x02000024), 5u);
  EXPECT_EQ(sum, 2u);
  EXPECT_EQ(g_runtime_clock, clock0 + 7);
}

// A 1 KiB cartridge of a byte pattern, on the console's bus.
std::vector<uint8_t> insert_patterned_cartridge(RuntimeConsole& c) {
  std::vector<uint8_t> rom(0x400);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + 3);
  c.bus->rom = rom.data();
  c.bus->rom_size = rom.size();
  c.bus->mapper.configure(rom.data(), rom.size());
  return rom;
}

// The inline read agrees with the full routine at every region's edges
// (value, synchronisations, the CPU context of the access), for each
// width: the cartridge and work RAM are tested before the other regions.
TEST_F(GeneratedFastPath, InlineReadsAgreeWithTheFullRoutineAtRegionEdges) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  const std::vector<uint8_t> rom = insert_patterned_cartridge(c);
  for (uint32_t i = 0; i < 16; ++i) {
    bus_write_u32(0x02000000 + 4 * i, 0x01010101u * i);
    bus_write_u32(0x0203FFC0 + 4 * i, 0x02020202u * i);
    bus_write_u32(0x03007FC0 + 4 * i, 0x03030303u * i);
  }
  ASSERT_EQ(bus_read_u32(0x02000000), 0u);  // the full routine reads the watch settings once
  ASSERT_EQ(g_runtime_mem_rare.read, 0u);    // so the inline reads below take their own path
  g_cpu.R[15] = 0x08000200;
  g_cpu.cpsr |= CPSR_T_BIT;
  const uint32_t edges[] = {0x01FFFFFC, 0x02000000, 0x0203FFFC, 0x0203FFFF, 0x02FFFFFC, 0x03000000, 0x03007FFC,
                            0x03007FFF, 0x03FFFFFC, 0x04000004, 0x050003FC, 0x06017FFC, 0x070003FC, 0x07FFFFFC,
                            0x08000000, 0x080000BC, 0x080000C0, 0x080000CA, 0x080000CC, 0x080003FC, 0x080003FF,
                            0x08000400, 0x0A000010, 0x0CFFFFFC, 0x0C000010, 0x0D000000, 0x0E000000, 0x0FFFFFFC};
  for (const uint32_t addr : edges) {
    for (const uint32_t width : {1u, 2u, 4u}) {
      SCOPED_TRACE(testing::Message() << std::hex << "0x" << addr << " width " << width);
      const uint32_t at = addr & ~(width - 1u);
      c.bus->cpu_pc = 0;
      c.bus->cpu_thumb = 0;
      uint64_t syncs0 = g_runtime_hw_syncs;
      const uint32_t fast = width == 1   ? runtime_fast::bus_read<1>(at)
                            : width == 2 ? runtime_fast::bus_read<2>(at)
                                         : runtime_fast::bus_read<4>(at);
      const uint64_t fast_syncs = g_runtime_hw_syncs - syncs0;
      const uint32_t fast_pc = c.bus->cpu_pc, fast_thumb = c.bus->cpu_thumb, fast_bios = c.bus->cpu_in_bios;
      c.bus->cpu_pc = 0;
      c.bus->cpu_thumb = 0;
      syncs0 = g_runtime_hw_syncs;
      const uint32_t full = width == 1 ? ::bus_read_u8(at) : width == 2 ? ::bus_read_u16(at) : ::bus_read_u32(at);
      EXPECT_EQ(fast, full);
      EXPECT_EQ(fast_syncs, g_runtime_hw_syncs - syncs0);
      EXPECT_EQ(fast_pc, c.bus->cpu_pc);
      EXPECT_EQ(fast_thumb, c.bus->cpu_thumb);
      EXPECT_EQ(fast_bios, c.bus->cpu_in_bios);
    }
  }
}

// A run's plain read or store that charges its own wait cycles adds exactly
// what runtime_mem_cycles gives for its address, width and order, whenever
// it is made, and nothing when it leaves the access to the full routine.
TEST_F(GeneratedFastPath, PlainAccessesChargeTheCyclesOfTheirRegion) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  const std::vector<uint8_t> rom = insert_patterned_cartridge(c);
  ASSERT_EQ(bus_read_u32(0x02000000), 0u);  // the full routine reads the watch settings once
  ASSERT_EQ(bus_read_u32(0x03000000), 0u);
  bus_write_u32(0x02000000, 0);  // and the store watch
  int made = 0, left = 0;
  for (uint32_t region = 0; region < 16; ++region) {
    for (const uint32_t offset : {0x0u, 0xC4u, 0x3FCu, 0x7FFCu, 0x17FFCu, 0x3FFFCu}) {
      const uint32_t addr = (region << 24) | offset;
      for (const uint32_t width : {1u, 2u, 4u}) {
        for (const uint32_t seq : {0u, 1u}) {
          SCOPED_TRACE(testing::Message() << std::hex << "0x" << addr << " width " << width << " seq " << seq);
          const uint32_t want = runtime_mem_cycles(addr, width, static_cast<int>(seq));
          const auto check = [&](auto access) {
            uint32_t cyc = 7, v = 0;
            const bool ok = access(&v, &cyc);
            EXPECT_EQ(cyc, ok ? 7 + want : 7u);
            ++(ok ? made : left);
            return v;
          };
          const auto read = [&](auto w_tag, auto col_tag) {
            constexpr uint32_t W = decltype(w_tag)::value;
            constexpr int Col = decltype(col_tag)::value;
            check([&](uint32_t* v, uint32_t* cyc) { return runtime_fast::run_plain_read<W, Col>(0, 0x08000100u, 1u, addr, v, cyc); });
            check([&](uint32_t* v, uint32_t* cyc) { return runtime_fast::run_plain_read_pc<W, Col>(0, 0x08000102u, addr, v, cyc); });
            uint32_t before = 0;
            if (runtime_fast::run_plain_read<W>(0, 0x08000100u, 1u, addr, &before)) {
              // The same value back: the store changes nothing but its count.
              check([&](uint32_t*, uint32_t* cyc) { return runtime_fast::run_plain_write<W, Col>(0, addr, before, cyc); });
            }
            uint32_t cyc = 7, v = 0;
            EXPECT_FALSE((runtime_fast::run_plain_read<W, Col>(1, 0x08000100u, 1u, addr, &v, &cyc)));
            EXPECT_EQ(cyc, 7u) << "a broken run";
          };
          using runtime_fast::cycle_column;
          if (width == 1 && seq == 0) read(std::integral_constant<uint32_t, 1>{}, std::integral_constant<int, cycle_column(1, 0)>{});
          if (width == 1 && seq == 1) read(std::integral_constant<uint32_t, 1>{}, std::integral_constant<int, cycle_column(1, 1)>{});
          if (width == 2 && seq == 0) read(std::integral_constant<uint32_t, 2>{}, std::integral_constant<int, cycle_column(2, 0)>{});
          if (width == 2 && seq == 1) read(std::integral_constant<uint32_t, 2>{}, std::integral_constant<int, cycle_column(2, 1)>{});
          if (width == 4 && seq == 0) read(std::integral_constant<uint32_t, 4>{}, std::integral_constant<int, cycle_column(4, 0)>{});
          if (width == 4 && seq == 1) read(std::integral_constant<uint32_t, 4>{}, std::integral_constant<int, cycle_column(4, 1)>{});
        }
      }
    }
  }
  EXPECT_GT(made, 100);
  EXPECT_GT(left, 100);
}

// A cartridge read takes the plain path exactly past the header and the
// GPIO window (offset 0xCC on) and while it stays inside the image, in
// every mirror and for every width; with no image configured, never.
TEST_F(GeneratedFastPath, InlineCartridgeReadsArePlainPastTheHeaderAndInsideTheImage) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  const std::vector<uint8_t> rom = insert_patterned_cartridge(c);
  ASSERT_EQ(bus_read_u32(0x02000000), 0u);  // reads the watch settings once
  int plain = 0;
  for (const uint32_t mirror : {0x08000000u, 0x0A000000u, 0x0C000000u}) {
    for (uint32_t offset = 0; offset < rom.size() + 8; ++offset) {
      SCOPED_TRACE(testing::Message() << std::hex << "0x" << (mirror + offset));
      const auto want = [&](uint32_t width) { return offset >= 0xCC && offset + width <= rom.size(); };
      uint32_t v = 0;
      const bool got = runtime_fast::run_plain_read<1>(0, 0x08000100u, 1u, mirror + offset, &v);
      ASSERT_EQ(got, want(1));
      if (got) {
        EXPECT_EQ(v, rom[offset]);
        ++plain;
      }
      if (offset % 2 == 0) {
        ASSERT_EQ(runtime_fast::run_plain_read<2>(0, 0x08000100u, 1u, mirror + offset, &v), want(2));
        if (want(2)) {
          EXPECT_EQ(v, ::bus_read_u16(mirror + offset));
        }
      }
      if (offset % 4 == 0) {
        ASSERT_EQ(runtime_fast::run_plain_read<4>(0, 0x08000100u, 1u, mirror + offset, &v), want(4));
        if (want(4)) {
          EXPECT_EQ(v, ::bus_read_u32(mirror + offset));
        }
      }
    }
  }
  EXPECT_EQ(plain, 3 * static_cast<int>(rom.size() - 0xCC));
  EXPECT_NE(runtime_fast::run_block_read(0x08000100u, 1u, 0x080000CC, 4), nullptr);
  EXPECT_EQ(runtime_fast::run_block_read(0x08000100u, 1u, 0x080000C8, 4), nullptr);
  c.bus->mapper.configure(nullptr, rom.size());
  c.bus->rom = nullptr;
  uint32_t v = 0;
  EXPECT_FALSE(runtime_fast::run_plain_read<4>(0, 0x08000100u, 1u, 0x08000100, &v));
  EXPECT_EQ(runtime_fast::run_block_read(0x08000100u, 1u, 0x08000100, 4), nullptr);
}

// A mapper cartridge's reads are the mapper's: the inline read agrees with
// the full routine inside and past its pages, with the mapper on and after a
// state load that turns it off.
TEST_F(GeneratedFastPath, InlineReadsOfAMapperCartridgeAgreeWithTheFullRoutine) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  std::vector<uint8_t> rom(MatrixMapper::kWindowSize + 0x1000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  rom[0xAC] = 'M';
  c.bus->rom = rom.data();
  c.bus->rom_size = rom.size();
  c.bus->mapper.configure(rom.data(), rom.size());
  ASSERT_EQ(c.bus->mapper.enabled, 1u);
  ASSERT_EQ(bus_read_u32(0x02000000), 0u);  // reads the watch settings once
  const auto agree = [&] {
    for (const uint32_t addr : {0x08000000u, 0x08001000u, 0x08001FFCu, 0x08002000u, 0x09FFFFFCu}) {
      SCOPED_TRACE(testing::Message() << std::hex << "0x" << addr);
      EXPECT_EQ(runtime_fast::bus_read<4>(addr), ::bus_read_u32(addr));
      EXPECT_EQ(runtime_fast::bus_read<2>(addr), ::bus_read_u16(addr));
      EXPECT_EQ(runtime_fast::bus_read<1>(addr + 1), ::bus_read_u8(addr + 1));
    }
  };
  agree();
  std::vector<uint8_t> on_state, off_state;
  c.bus->mapper.save_state(on_state);
  MatrixMapper off;
  off.save_state(off_state);  // saved with the mapper off: loads as off
  ByteReader off_in{off_state.data(), off_state.data() + off_state.size()};
  c.bus->mapper.load_state(off_in);
  ASSERT_EQ(c.bus->mapper.enabled, 0u);
  agree();
  ByteReader on_in{on_state.data(), on_state.data() + on_state.size()};
  c.bus->mapper.load_state(on_in);
  ASSERT_EQ(c.bus->mapper.enabled, 1u);
  agree();
}

// A run's block load or store takes the whole block inline exactly when each
// of its words would take the plain path of run_plain_read (run_plain_write)
// and the words lie side by side in one of the console's arrays; it then
// reads (stores) what the words would, counts the same synchronisations and
// leaves the same CPU context. Blocks of plain words that a mirror's wrap or
// the VRAM's repeated stretch splits, and blocks that touch the cartridge's
// header or GPIO window, its end, I/O or a watched store, are left to the
// word-by-word blocks.
TEST_F(GeneratedFastPath, StraightRunBlocksAgreeWithTheirWords) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  const std::vector<uint8_t> rom = insert_patterned_cartridge(c);
  bus_write_u32(0x02000000, 0);  // the full routines read the watch settings once
  ASSERT_EQ(bus_read_u32(0x02000000), 0u);
  struct Case {
    const char* what;
    uint32_t addr, count;
    bool read, store;  // whether the block is taken inline
  };
  const Case cases[] = {
      {"EWRAM", 0x02000100, 4, true, true},
      {"EWRAM across its mirror's wrap", 0x0203FFF8, 4, false, false},
      {"IWRAM up to its end", 0x03007FF0, 4, true, true},
      {"IWRAM across its mirror's wrap", 0x03007FF4, 4, false, false},
      {"palette", 0x050003F0, 4, true, true},
      {"VRAM up to a stretch's end", 0x06017FF8, 2, true, true},
      {"VRAM into the repeated stretch", 0x06017FFC, 2, false, false},
      {"OAM", 0x070003FC, 1, true, true},
      {"cartridge header", 0x080000B8, 2, false, false},
      {"cartridge into the GPIO window", 0x080000BC, 2, false, false},
      {"cartridge after the GPIO window", 0x080000CC, 1, true, false},
      {"cartridge up to its end", 0x080003F8, 2, true, false},
      {"cartridge past its end", 0x080003FC, 2, false, false},
      {"I/O", 0x04000000, 1, false, false},
      {"BIOS", 0x00000000, 1, false, false},
      {"across two regions", 0x02FFFFFC, 2, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The words one by one, from a context that differs from the block's.
    c.bus->cpu_pc = 0;
    c.bus->cpu_thumb = 0;
    uint64_t syncs0 = g_runtime_hw_syncs;
    bool all_plain = true;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < k.count; ++i) {
      uint32_t v = 0;
      all_plain = all_plain && runtime_fast::run_plain_read<4>(0, 0x08000120u, 1u, k.addr + 4 * i, &v);
      words.push_back(v);
    }
    const uint64_t word_syncs = g_runtime_hw_syncs - syncs0;
    const uint32_t word_pc = c.bus->cpu_pc;
    // A run's later reads take the same path and read the same words,
    // naming only their PC: the instruction set stays as the first read set it.
    for (uint32_t i = 0; i < k.count; ++i) {
      uint32_t whole = 0, v = 0;
      const uint64_t s0 = g_runtime_hw_syncs;
      const bool plain = runtime_fast::run_plain_read<4>(0, 0x08000120u, 1u, k.addr + 4 * i, &whole);
      const uint64_t s1 = g_runtime_hw_syncs;
      const uint8_t thumb = c.bus->cpu_thumb, in_bios = c.bus->cpu_in_bios;
      c.bus->cpu_pc = 0;
      EXPECT_EQ(runtime_fast::run_plain_read_pc<4>(0, 0x08000124u, k.addr + 4 * i, &v), plain) << i;
      EXPECT_EQ(g_runtime_hw_syncs - s1, s1 - s0) << i;
      EXPECT_EQ(c.bus->cpu_pc, plain ? 0x08000124u : 0u) << i;
      if (plain) {
        EXPECT_EQ(v, whole) << i;
      }
      EXPECT_EQ(c.bus->cpu_thumb, thumb) << i;
      EXPECT_EQ(c.bus->cpu_in_bios, in_bios) << i;
      EXPECT_FALSE(runtime_fast::run_plain_read_pc<4>(1, 0x08000124u, k.addr + 4 * i, &v)) << "a broken run";
    }
    // The words' wait cycles, one non-sequential access and then
    // sequential ones, as the block charges them when it takes them.
    uint32_t word_cycles = 0;
    for (uint32_t i = 0; i < k.count; ++i) word_cycles += runtime_mem_cycles(k.addr + 4 * i, 4, i != 0);
    uint32_t cyc = 3;
    EXPECT_EQ(runtime_fast::run_block_read(0x08000120u, 1u, k.addr, k.count, &cyc) != nullptr, k.read);
    EXPECT_EQ(cyc, k.read ? 3 + word_cycles : 3u);
    cyc = 3;
    EXPECT_EQ(runtime_fast::run_block_write(k.addr, k.count, &cyc) != nullptr, k.store);
    EXPECT_EQ(cyc, k.store ? 3 + word_cycles : 3u);
    c.bus->cpu_pc = 0;
    c.bus->cpu_thumb = 0;
    syncs0 = g_runtime_hw_syncs;
    const uint8_t* block = runtime_fast::run_block_read(0x08000120u, 1u, k.addr, k.count);
    EXPECT_EQ(block != nullptr, k.read);
    if (block) {
      EXPECT_TRUE(all_plain);
      for (uint32_t i = 0; i < k.count; ++i) EXPECT_EQ(runtime_fast::run_block_word(block, 4 * i), words[i]) << i;
      EXPECT_EQ(g_runtime_hw_syncs - syncs0, word_syncs);
      EXPECT_EQ(c.bus->cpu_pc, word_pc);
      EXPECT_EQ(c.bus->cpu_thumb, 1);
    } else {
      EXPECT_EQ(g_runtime_hw_syncs, syncs0);  // a refused block leaves no trace
    }

    uint8_t* target = runtime_fast::run_block_write(k.addr, k.count);
    EXPECT_EQ(target != nullptr, k.store);
    if (target) {
      syncs0 = g_runtime_hw_syncs;
      for (uint32_t i = 0; i < k.count; ++i) runtime_fast::run_block_store(target, 4 * i, 0xA5000000u + i);
      EXPECT_EQ(g_runtime_hw_syncs - syncs0, k.count);
      for (uint32_t i = 0; i < k.count; ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(runtime_fast::run_plain_read<4>(0, 0x08000120u, 1u, k.addr + 4 * i, &v));
        EXPECT_EQ(v, 0xA5000000u + i) << i;
      }
    }
  }
  // A watched store, and a store path that needs the full routine, refuse.
  gba::detail::g_write_watch_lo = 0x02000108;
  gba::detail::g_write_watch_span = 4;
  EXPECT_EQ(runtime_fast::run_block_write(0x02000100, 4), nullptr);
  EXPECT_NE(runtime_fast::run_block_write(0x02000100, 2), nullptr);
  gba::detail::g_write_watch_span = 0;
  g_runtime_mem_rare.write = 1;
  EXPECT_EQ(runtime_fast::run_block_write(0x02000100, 2), nullptr);
  g_runtime_mem_rare.write = 0;
  g_runtime_mem_rare.read = 1;
  EXPECT_EQ(runtime_fast::run_block_read(0x08000120u, 1u, 0x02000100, 2), nullptr);
  g_runtime_mem_rare.read = 0;
}

// A block store's events and words in one call leave the ring, the memory,
// the synchronisations and the run's sum as its words' events and stores
// one by one do, the ring's wrap included.
TEST_F(GeneratedFastPath, BlockStoreEventsInOneCallAgreeWithTheirWords) {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  bus_write_u32(0x02000000, 0);  // the full routines read the watch and stop settings once
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0, 0x02000000, 0, 4);
  ASSERT_EQ(g_runtime_trace_switches, 0u);
  const auto ring = [] {
    std::vector<RuntimeTraceEvent> events(RUNTIME_TRACE_RING_SIZE);
    events.resize(runtime_trace_copy(events.data(), RUNTIME_TRACE_RING_SIZE));
    return events;
  };
  const auto memory = [&] { return std::vector<uint8_t>(c.bus->iwram, c.bus->iwram + 0x40); };
  const uint32_t values[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  // Up to the ring's end and over it.
  for (const uint32_t fill : {0u, RUNTIME_TRACE_RING_SIZE - 2u - 1u}) {
    SCOPED_TRACE(fill);
    for (uint32_t i = 0; i < fill; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, i, 0, 0, 0);
    const uint64_t cursor = g_runtime_trace_cursor, syncs = g_runtime_hw_syncs;
    uint32_t sum = 9;
    uint8_t* block = runtime_fast::run_block_write(0x03000010, 4);
    ASSERT_NE(block, nullptr);
    for (uint32_t k = 0; k < 4; ++k) {
      runtime_run_trace_event_regs_generated(&sum, RUNTIME_TRACE_MEM_WRITE, 0x08000200u, 0x03000010u + 4 * k, values[k],
                                             4u, 0x3Fu, 1, 2, 3, 4, 5, 6, 12, 0x03007F00u, 0x08000301u);
      runtime_fast::run_block_store(block, 4 * k, values[k]);
    }
    const std::vector<RuntimeTraceEvent> words = ring();
    const std::vector<uint8_t> stored = memory();
    const uint64_t word_syncs = g_runtime_hw_syncs - syncs;
    std::memset(c.bus->iwram, 0, 0x40);
    g_runtime_trace_cursor = cursor;
    const uint64_t syncs1 = g_runtime_hw_syncs;
    runtime_fast::run_block_store_events(&sum, RUNTIME_TRACE_MEM_WRITE, 0x08000200u, 0x03000010u, block, 0x3Fu, 1, 2,
                                         3, 4, 5, 6, 12, 0x03007F00u, 0x08000301u, values[0], values[1], values[2],
                                         values[3]);
    EXPECT_EQ(sum, 9u);
    EXPECT_EQ(g_runtime_hw_syncs - syncs1, word_syncs);
    EXPECT_EQ(memory(), stored);
    const std::vector<RuntimeTraceEvent> whole = ring();
    ASSERT_EQ(whole.size(), words.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      const RuntimeTraceEvent &a = whole[i], &b = words[i];
      EXPECT_TRUE(a.seq == b.seq && a.cycles == b.cycles && a.kind == b.kind && a.pc == b.pc && a.cpsr == b.cpsr &&
                  a.addr == b.addr && a.value == b.value && a.aux == b.aux && a.r0 == b.r0 && a.r1 == b.r1 &&
                  a.r2 == b.r2 && a.r3 == b.r3 && a.r4 == b.r4 && a.r5 == b.r5 && a.r12 == b.r12 && a.sp == b.sp &&
                  a.lr == b.lr)
          << i;
    }
  }
}

}  // namespace
