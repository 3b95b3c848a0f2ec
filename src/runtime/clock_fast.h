/* Inline fast paths of `runtime_tick` and `runtime_should_yield`, for the
 * header that generated code is compiled with.
 *
 * Both routines keep a long, exactly ordered list of rare checks. The
 * runtime keeps one word per routine that is non-zero whenever any of those
 * rare conditions may hold (frozen cycles, a cycle budget, no console, the
 * cycle probe; requests, stop PC, restart PC, interrupt depth, a new frame,
 * the watchdog's sign of life, the force-interpret hook, the instruction
 * trace), and refreshes it whenever one of them changes: the switches,
 * hooks and requests are written only through their setters, which do. While
 * the word is zero, the few conditions that change on their own every
 * instruction (the deadline, the host-pump and watchdog counters, DMA
 * stalls, a pending interrupt or halt wake, a halt, a BIOS PC) are tested
 * here; anything else goes to the full routine out of line.
 *
 * Generated code runs a leaner pair (runtime_tick_generated,
 * runtime_should_yield_generated) that reads summary words instead of the
 * console's live state: `gen_tick` (the tick's rare word, a DMA stall not
 * yet charged, an enabled request while halted), `gen_irq` (CPSR_I_BIT while
 * an enabled request is flagged with IME on) and `gen_yield` (the yield
 * check's rare word, with RUNTIME_YIELD_HALTED while the console is halted),
 * and tests the first two, and all three, as floors under the deadline (see
 * RuntimeFastPath). The runtime refreshes
 * them wherever that state can change under generated code: every store and
 * synchronising read in the I/O page, every full tick and yield check,
 * scheduler resets, console changes, the setters and the end of interpreted
 * runs (runtime_generated_gates_refresh). The host pump and the hang
 * watchdog are polled at hardware events instead of being counted per tick
 * and per check (runtime_tick_generated_slow).
 *
 * Plain C11 that also compiles as C++. */
#ifndef ASHGROVE_RUNTIME_CLOCK_FAST_H
#define ASHGROVE_RUNTIME_CLOCK_FAST_H

#include <stdint.h>
#include <string.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/fast_inline.h"
#include "runtime/gba_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimeFastPath {
  uint32_t tick_rare;        /* non-zero: runtime_tick must run in full */
  uint32_t yield_rare;       /* non-zero: runtime_should_yield must run in full */
  uint32_t pump_counter;     /* host-pump tick counter (checked every 16,384 ticks) */
  uint32_t pump_step;        /* 1 while a host pump is installed, else 0 */
  uint32_t watchdog_counter; /* hang-watchdog check counter (every 1,048,576 checks) */
  uint32_t watchdog_step;    /* 1 while the watchdog counts, else 0 */
  const uint8_t* io_regs;    /* the current console's I/O register image */
  const uint32_t* dma_stolen; /* the current console's DMA-stolen cycles */
  const uint8_t* halted;     /* the current console's halt flag */
  uint32_t gen_tick;         /* generated code's tick gate (see above) */
  uint32_t gen_irq;          /* CPSR_I_BIT: an enabled request with IME on */
  uint32_t gen_yield;        /* generated code's yield gate: yield_rare, RUNTIME_YIELD_HALTED */
  /* The same gates as floors under the deadline, so that generated code
   * tests one compare: 0 while the gates are clear, INT64_MAX while any is
   * set (no deadline is above it). `gen_tick_floor` stands for gen_tick and
   * gen_irq, `gen_run_floor` for those, gen_yield and the trace ring's stop
   * switches (g_runtime_trace_switches). A set gen_irq sends
   * every tick to the full routine, even with CPSR.I set, which then takes
   * its own exact path; an enabled request with IME on stays flagged only
   * until the guest acknowledges it. */
  int64_t gen_tick_floor;
  int64_t gen_run_floor;
} RuntimeFastPath;

/* The bit of `gen_yield` that stands for a halted console (yield_rare's own
 * bits are below it). */
#define RUNTIME_YIELD_HALTED 0x80000000u

extern RuntimeFastPath g_runtime_fast;
extern uint64_t g_runtime_clock;
extern int64_t g_runtime_deadline;
extern int (*g_runtime_force_interp_hook)(uint32_t pc, int thumb);
extern int g_runtime_insn_trace;
/* Non-zero while the trace ring's stop switches are unread or one is on. */
extern uint32_t g_runtime_trace_switches;

/* The full routines. */
void runtime_tick(uint32_t cycles);
bool runtime_should_yield(void);
/* Generated code's way into the full tick: polls the host pump and the hang
 * watchdog at hardware events, then runs runtime_tick. */
void runtime_tick_generated_slow(uint32_t cycles);
/* Recomputes gen_tick, gen_irq and gen_yield from the console. */
void runtime_generated_gates_refresh(void);

/* The floors from the gate words and the stop-switch word; every writer of
 * those calls it. */
RUNTIME_FAST_INLINE void runtime_generated_floors_refresh(RuntimeFastPath* f) {
  const uint32_t tick = f->gen_tick | f->gen_irq;
  f->gen_tick_floor = tick != 0 ? INT64_MAX : 0;
  f->gen_run_floor = (tick | f->gen_yield | g_runtime_trace_switches) != 0 ? INT64_MAX : 0;
}

/* The tick; true when it ran the full routine (which may have entered an
 * interrupt and so changed g_cpu). */
RUNTIME_FAST_INLINE bool runtime_tick_inline_full(uint32_t cycles) {
  RuntimeFastPath* f = &g_runtime_fast;
  if (__builtin_expect(f->tick_rare == 0, 1)) {
    if (cycles == 0) return false;
    const uint32_t pump = f->pump_counter + f->pump_step;
    const int64_t left = g_runtime_deadline - (int64_t)cycles;
    uint32_t ie_if;
    memcpy(&ie_if, f->io_regs + 0x200, 4); /* IE low half, IF high half */
    /* An enabled request either enters the interrupt (IME on, CPSR.I
     * clear) or ends a halt; both are the full routine's. */
    const uint32_t requested = ie_if & (ie_if >> 16) & 0xFFFFu;
    if (__builtin_expect(left > 0 && (((pump & 0x3FFFu) | (f->pump_step ^ 1u)) != 0) && *f->dma_stolen == 0 &&
                             (!requested ||
                              ((!(f->io_regs[0x208] & 1u) || (g_cpu.cpsr & 0x80u)) && *f->halted == 0)),
                         1)) {
      f->pump_counter = pump;
      g_runtime_clock += cycles;
      g_runtime_deadline = left;
      return false;
    }
  }
  runtime_tick(cycles);
  return true;
}

RUNTIME_FAST_INLINE void runtime_tick_inline(uint32_t cycles) { (void)runtime_tick_inline_full(cycles); }

/* The yield check; *full (may be null) is set when it ran the full routine,
 * whose callbacks may have changed g_cpu. */
RUNTIME_FAST_INLINE bool runtime_should_yield_inline_full(bool* full) {
  RuntimeFastPath* f = &g_runtime_fast;
  if (__builtin_expect(f->yield_rare == 0, 1)) {
    const uint32_t checks = f->watchdog_counter + f->watchdog_step;
    if (__builtin_expect(g_cpu.R[15] > 0x3FFFu && *f->halted == 0 &&
                             (((checks & 0xFFFFFu) | (f->watchdog_step ^ 1u)) != 0),
                         1)) {
      f->watchdog_counter = checks;
      return false;
    }
  }
  if (full) *full = true;
  return runtime_should_yield();
}

RUNTIME_FAST_INLINE bool runtime_should_yield_inline(void) { return runtime_should_yield_inline_full(0); }

/* The lean tick; true when it ran the full routine. Exact for code whose
 * guest accesses all go through the memory routines (generated code and the
 * force-interpreted step), which keep the gates current. */
RUNTIME_FAST_INLINE bool runtime_tick_generated_full(uint32_t cycles) {
  if (cycles == 0) return false;
  const int64_t left = g_runtime_deadline - (int64_t)cycles;
  if (__builtin_expect(left > g_runtime_fast.gen_tick_floor, 1)) {
    g_runtime_clock += cycles;
    g_runtime_deadline = left;
    return false;
  }
  runtime_tick_generated_slow(cycles);
  return true;
}

RUNTIME_FAST_INLINE void runtime_tick_generated(uint32_t cycles) { (void)runtime_tick_generated_full(cycles); }

/* One word and the PC (a constant where generated text calls it). The word
 * covers the instruction-trace switch, which generated text tests right
 * after the yield check: on this path the compiler knows it is clear. */
RUNTIME_FAST_INLINE bool runtime_should_yield_generated(void) {
  if (__builtin_expect(g_runtime_fast.gen_yield == 0 && g_cpu.R[15] > 0x3FFFu, 1)) {
    if (g_runtime_insn_trace) __builtin_unreachable();
    return false;
  }
  return runtime_should_yield();
}

/* A straight run of generated instructions (registers, flags and memory
 * reads only, no call out, outside the BIOS) may charge its cycles once at
 * its end when, at its first instruction, the lean tick and yield check
 * above would take their common path at every one of its instructions: no
 * gate set, no instruction trace, no force-interpret hook, no trace-ring
 * stop switch on or unread (the run floor stands for all of these), and more
 * cycles left to the next hardware event than the run can charge (`fixed`
 * cycles plus at most RUNTIME_RUN_READ_MOST for each of its `reads`, the
 * run's memory accesses). Nothing the
 * run does can change those words and nothing reads the clock between its
 * instructions, so the sum charged at the end leaves the clock, deadline and
 * pending count where the ticks one by one would have left them. A read
 * that leaves plain memory may observe the clock: it charges the run so far
 * first and ends the run (runtime_fast::run_read). */
/* The console's longest access: a 32-bit cartridge access that is not
 * sequential (gba::GbaBus::access_cycles). */
#define RUNTIME_RUN_READ_MOST 8u

RUNTIME_FAST_INLINE uint32_t runtime_run_begin_generated(uint32_t fixed, uint32_t reads) {
  const int64_t most = (int64_t)fixed + (int64_t)reads * RUNTIME_RUN_READ_MOST;
  return g_runtime_deadline - most > g_runtime_fast.gen_run_floor ? 1u : 0u;
}

RUNTIME_FAST_INLINE void runtime_run_end_generated(uint32_t cycles) {
  g_runtime_clock += cycles;
  g_runtime_deadline -= (int64_t)cycles;
}

#ifdef __cplusplus
}
#endif

#endif
