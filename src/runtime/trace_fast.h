/* The runtime trace ring as generated code appends to it: the event record,
 * the ring and the inline append that `runtime_trace_event` and the header
 * generated code is compiled with share.
 *
 * The ring stores an event as one 64-byte record, a cache line of its own,
 * that every append writes whole: the sequence number is not stored (the
 * copy and the dump derive it from the append count) and the kind and aux
 * share a word (every kind is below 256, every aux below 2^24: an access
 * width, a call-stack operation, an interrupt depth). The register snapshot
 * is two block copies out of `g_cpu`. Readers see `RuntimeTraceEvent`, the
 * record with every field spelt out, through `runtime_trace_copy`.
 *
 * An append ends with one test of `g_runtime_trace_switches`, which is
 * non-zero until the stop switches are read and afterwards only while one
 * of them is on; the switches themselves run out of line.
 *
 * Plain C11 that also compiles as C++. */
#ifndef ASHGROVE_RUNTIME_TRACE_FAST_H
#define ASHGROVE_RUNTIME_TRACE_FAST_H

#include <stddef.h>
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

/* One event as the ring holds it (see above). */
typedef struct RuntimeTraceRecord {
  uint32_t r0, r1, r2, r3, r4, r5;
  uint64_t cycles;
  uint32_t r12, sp, lr;
  uint32_t cpsr;
  uint32_t kind_aux; /* kind in bits 0-7, aux above */
  uint32_t pc;
  uint32_t addr;
  uint32_t value;
} RuntimeTraceRecord;

#define RUNTIME_TRACE_RING_SIZE 4096u
#define RUNTIME_TRACE_KIND_AUX(kind, aux) (((kind) & 0xFFu) | ((aux) << 8))

extern RuntimeTraceRecord g_runtime_trace_ring[RUNTIME_TRACE_RING_SIZE];
/* Bytes of records appended since the last runtime reset, 64 per event
 * (runtime_trace_appended gives the count): the next record lies at this
 * offset modulo the ring's bytes, the ring holds min(count, size) events.
 * Kept in bytes so that an append adds a constant and masks, and its
 * stores address the ring with no scaling. */
extern uint64_t g_runtime_trace_cursor;
#define RUNTIME_TRACE_RING_BYTES (RUNTIME_TRACE_RING_SIZE * 64u)
/* Non-zero: the stop switches are unread, or at least one is on. */
extern uint32_t g_runtime_trace_switches;
extern uint64_t g_runtime_clock;

/* Reads the stop switches on first use and applies those that are on. */
void runtime_trace_apply_switches(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);

/* Events appended since the last runtime reset. */
RUNTIME_FAST_INLINE uint64_t runtime_trace_appended(void) { return g_runtime_trace_cursor / 64u; }

/* The next record, counted as appended. */
RUNTIME_FAST_INLINE RuntimeTraceRecord* runtime_trace_next_record(void) {
  const uint64_t at = g_runtime_trace_cursor;
  g_runtime_trace_cursor = at + 64u;
  return (RuntimeTraceRecord*)((unsigned char*)g_runtime_trace_ring + (at & (RUNTIME_TRACE_RING_BYTES - 1u)));
}

/* The append with the clock as given, stop switches left to the caller.
 * The snapshot is copied in two blocks that run over into the next fields
 * (r0..r7 over the clock, r12..r15 over the CPSR), which the stores after
 * them fill. */
RUNTIME_FAST_INLINE void runtime_trace_record_at(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                                 uint32_t aux, uint64_t cycles) {
  RuntimeTraceRecord* e = runtime_trace_next_record();
  memcpy(&e->r0, &g_cpu.R[0], 8 * sizeof(uint32_t));
  memcpy(&e->r12, &g_cpu.R[12], 4 * sizeof(uint32_t));
  e->cycles = cycles;
  e->cpsr = g_cpu.cpsr;
  e->kind_aux = RUNTIME_TRACE_KIND_AUX(kind, aux);
  e->pc = pc;
  e->addr = addr;
  e->value = value;
}

RUNTIME_FAST_INLINE void runtime_trace_event_at(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                                uint32_t aux, uint64_t cycles) {
  runtime_trace_record_at(kind, pc, addr, value, aux, cycles);
  if (__builtin_expect(g_runtime_trace_switches != 0, 0)) runtime_trace_apply_switches(kind, pc, addr, value, aux);
}

RUNTIME_FAST_INLINE void runtime_trace_event_inline(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                              uint32_t aux) {
  runtime_trace_event_at(kind, pc, addr, value, aux, g_runtime_clock);
}

#ifdef __cplusplus
}
static_assert(sizeof(RuntimeTraceRecord) == 64, "a trace record is one cache line");
static_assert(offsetof(RuntimeTraceRecord, cycles) == 6 * sizeof(uint32_t) &&
                  offsetof(RuntimeTraceRecord, cpsr) == offsetof(RuntimeTraceRecord, r12) + 3 * sizeof(uint32_t),
              "the snapshot's block copies run over into the clock and the CPSR");
#endif

#endif
