/* The runtime trace ring as generated code appends to it: the event record,
 * the ring and the inline append that `runtime_trace_event` and the header
 * generated code is compiled with share.
 *
 * An append is a fixed-size store into the ring (the register snapshot as
 * two block copies) and one test of `g_runtime_trace_switches`, which is
 * non-zero until the stop switches are read and afterwards only while one
 * of them is on; the switches themselves run out of line.
 *
 * Plain C11 that also compiles as C++. */
#ifndef ASHGROVE_RUNTIME_TRACE_FAST_H
#define ASHGROVE_RUNTIME_TRACE_FAST_H

#include <stdint.h>
#include <string.h>

#include "runtime/fast_inline.h"
#include "runtime/gba_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimeTraceEvent {
  uint32_t seq; /* 1-based since the last runtime reset */
  uint64_t cycles;
  uint32_t kind;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t addr;
  uint32_t value;
  uint32_t aux;
  uint32_t r0, r1, r2, r3, r4, r5, r12, sp, lr;
} RuntimeTraceEvent;

#define RUNTIME_TRACE_RING_SIZE 4096u

extern RuntimeTraceEvent g_runtime_trace_ring[RUNTIME_TRACE_RING_SIZE];
/* Events appended since the last runtime reset: the next slot is this count
 * modulo the ring size, the ring holds min(count, size) events. */
extern uint64_t g_runtime_trace_appended;
/* Non-zero: the stop switches are unread, or at least one is on. */
extern uint32_t g_runtime_trace_switches;
extern uint64_t g_runtime_clock;

/* Reads the stop switches on first use and applies those that are on. */
void runtime_trace_apply_switches(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);

/* The append with the clock as given. */
RUNTIME_FAST_INLINE void runtime_trace_event_at(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                                uint32_t aux, uint64_t cycles) {
  const uint64_t n = g_runtime_trace_appended++;
  RuntimeTraceEvent* e = &g_runtime_trace_ring[n & (RUNTIME_TRACE_RING_SIZE - 1u)];
  e->seq = (uint32_t)(n + 1u);
  e->cycles = cycles;
  e->kind = kind;
  e->pc = pc;
  e->cpsr = g_cpu.cpsr;
  e->addr = addr;
  e->value = value;
  e->aux = aux;
  memcpy(&e->r0, &g_cpu.R[0], 6 * sizeof(uint32_t));
  memcpy(&e->r12, &g_cpu.R[12], 3 * sizeof(uint32_t));
  if (__builtin_expect(g_runtime_trace_switches != 0, 0)) runtime_trace_apply_switches(kind, pc, addr, value, aux);
}

RUNTIME_FAST_INLINE void runtime_trace_event_inline(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                              uint32_t aux) {
  runtime_trace_event_at(kind, pc, addr, value, aux, g_runtime_clock);
}

#ifdef __cplusplus
}
#endif

#endif
