// The guest cycle clock and the hardware scheduler: `runtime_tick` charges an
// instruction's cycles, the hardware (graphics, sound, timers, serial port)
// runs in one batch when the earliest hardware event is due, and interrupts
// are delivered here. The inline fast path for generated code is in
// clock_fast.h; clock_link.h declares the catch-up and resync calls the
// memory access routines make.
#pragma once
#include <cstdint>

#include "runtime/clock_fast.h"
#include "runtime/clock_link.h"

namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba

extern "C" {
extern uint64_t g_runtime_clock;
extern int64_t g_runtime_deadline;
extern uint8_t g_runtime_in_hardware_step;
extern uint64_t g_vblank_starts;
extern uint32_t g_runtime_woke_from_halt;
// Halts the clock has seen begin (a halt meets a full tick before it ends):
// the hang watchdog's sign of life between two of its checks.
extern uint64_t g_runtime_halt_entries;
extern uint64_t g_runtime_frozen_cycles;
extern int g_runtime_budget_armed;
extern uint64_t g_runtime_budget_limit;
extern uint64_t g_runtime_budget_used;
extern uint32_t g_runtime_budget_hits;

uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, int sequential);
uint32_t runtime_mul_cycles(uint32_t multiplier, int is_signed, uint32_t base);

// Drop the pending cycles; with a console and graphics unit also clear the
// DMA-stolen cycles and recompute the deadline.
void runtime_sched_reset(void);

// Switches for the mod-state tools (frozen cycles) and the game layer (cycle
// budget). Write the switches through these: the fast path reads a summary
// word that they keep current.
void runtime_set_cycles_frozen(int frozen);
void runtime_budget_arm(uint64_t limit);  // limit 0 = no limit
void runtime_budget_disarm(void);

void runtime_idle_backedge(uint32_t loop_pc);
}

// min(graphics, timers, sound, serial next events), at least 1.
uint32_t runtime_next_event(gba::GbaBus& bus, gba::Ppu& ppu);
// Advance every device by `cycles` in event-sized steps.
void run_hardware(gba::GbaBus& bus, gba::Ppu& ppu, uint32_t cycles);
// A halted console's step: ticks of up to `budget` cycles in all, each to the
// next event of the graphics unit, timers or sound unit, until the halt ends
// or the budget is spent; returns the cycles charged. Same results as
// runtime_tick one event at a time, with one measure of the next events per
// event where the tick would only catch the devices up by one step.
uint32_t runtime_tick_halted(gba::GbaBus& bus, gba::Ppu& ppu, uint32_t budget);
// Take and account `Io::dma_stolen_cycles`; returns whether there were any.
bool runtime_account_dma_stall(gba::GbaBus& bus, gba::Ppu& ppu);
// Give the pending cycles to the hardware (no checks).
void runtime_flush_pending(gba::GbaBus& bus, gba::Ppu& ppu);

// Forget when the host pump last ran (the next check starts the reference
// time again); for tests.
void runtime_host_pump_reset_for_test();

// Refresh the fast-path words after a change of any condition they cover.
void runtime_clock_refresh_fast(void);
void runtime_yield_refresh_fast(void);
// The hang watchdog's time check for code that does not count its yield
// checks (generated code), called at some hardware events.
void runtime_watchdog_poll();

// Idle-loop elision counters.
struct RuntimeIdleStats {
  uint64_t skip_ops;
  uint64_t iterations;
  uint64_t cycles;
  uint64_t vcount_skips;
  size_t sites;
};
RuntimeIdleStats runtime_idle_stats();
// Reads QUILLON_IDLE_ELISION again (it is read at program start) and
// registers the exit line when on; for tests.
void runtime_idle_read_settings();
bool runtime_idle_elision_on();
// Hardware steps made by catch-ups (runtime_catch_up); the VCOUNT-spin test
// does not count the one its own read caused.
extern uint64_t g_runtime_catch_up_steps;
