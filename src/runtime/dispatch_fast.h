/* Inline fast path of `runtime_dispatch`, for the header generated code is
 * compiled with.
 *
 * Dispatch keeps a small direct-mapped cache of recent targets with a
 * static table entry (game code outside RAM and the BIOS, found while no
 * code mod is switched in). A target found there, with no force-interpret
 * hook, is entered here; anything else continues in the full routine after
 * the trace event. The cache is emptied whenever the tables or the
 * switched-in code mod change.
 *
 * Plain C11 that also compiles as C++. */
#ifndef ASHGROVE_RUNTIME_DISPATCH_FAST_H
#define ASHGROVE_RUNTIME_DISPATCH_FAST_H

#include <stdint.h>

#include "runtime/gba_cpu_state.h"
#include "runtime/trace_fast.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimeDispatchSlot {
  uint32_t key;     /* pc | Thumb flag */
  uint32_t reentry; /* the entry is a label inside its function */
  void (*fn)(void); /* null: the slot is empty */
} RuntimeDispatchSlot;

#define RUNTIME_DISPATCH_CACHE_SIZE 4096u

extern RuntimeDispatchSlot g_runtime_dispatch_cache[RUNTIME_DISPATCH_CACHE_SIZE];
extern uint32_t g_runtime_resume_pc;
extern int (*g_runtime_force_interp_hook)(uint32_t pc, int thumb);

/* runtime_dispatch after its trace event. */
void runtime_dispatch_traced(uint32_t target);

RUNTIME_FAST_INLINE RuntimeDispatchSlot* runtime_dispatch_slot(uint32_t pc) {
  return &g_runtime_dispatch_cache[(pc >> 1) & (RUNTIME_DISPATCH_CACHE_SIZE - 1u)];
}

RUNTIME_FAST_INLINE void runtime_dispatch_inline(uint32_t target) {
  const uint32_t pc = target & ~1u;
  runtime_trace_event_inline(1u /* dispatch */, pc, target, 0u, 0u);
  const RuntimeDispatchSlot* slot = runtime_dispatch_slot(pc);
  void (*fn)(void) = slot->fn;
  if (__builtin_expect(slot->key == (pc | ((g_cpu.cpsr >> 5) & 1u)) && fn && !g_runtime_force_interp_hook, 1)) {
    g_runtime_resume_pc = slot->reentry ? pc : 0u;
    fn();
    return;
  }
  runtime_dispatch_traced(target);
}

RUNTIME_FAST_INLINE void runtime_dispatch_with_exchange_inline(uint32_t target) {
  if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT;
  else g_cpu.cpsr &= ~CPSR_T_BIT;
  runtime_trace_event_inline(2u /* exchange */, target & ~1u, target, 0u, 0u);
  runtime_dispatch_inline(target);
}

#ifdef __cplusplus
}
#endif

#endif
