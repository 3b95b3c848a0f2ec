/* Inline fast paths of the call-return stack's push and return test, for
 * the header generated code is compiled with.
 *
 * The common push (below the abort threshold and the high-water mark, no
 * watched PC) and the common return (the top entry above the floor is the
 * PC, no watched PC) are done here, trace event included; everything else,
 * misses among them, runs the full routines out of line. The call stack
 * keeps `g_runtime_call_fast` current when it reads its settings, when the
 * high-water mark rises and when the trace ring's stop switches are read;
 * while one is on, nothing goes inline, so the inline events apply none.
 *
 * Plain C11 that also compiles as C++. */
#ifndef ASHGROVE_RUNTIME_CALL_STACK_FAST_H
#define ASHGROVE_RUNTIME_CALL_STACK_FAST_H

#include <stdint.h>

#include "runtime/trace_fast.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimeCallFast {
  uint32_t push_limit; /* pushes below this depth may go inline (the abort threshold or the high-water mark, the lower);
                          0 until the settings are read, while a PC is watched or while a trace stop switch is on or
                          unread */
  uint32_t plain;      /* 1 once the settings are read, no PC is watched and no trace stop switch is on or unread */
  uint32_t return_floor; /* g_runtime_call_floor while `plain`, else ~0u: the inline return's one floor compare also
                            sends it out of line whenever it may not go inline (runtime_call_floor_set) */
} RuntimeCallFast;

extern RuntimeCallFast g_runtime_call_fast;
extern uint32_t g_runtime_call_stack[];
extern uint32_t g_runtime_call_depth;
extern uint32_t g_runtime_call_floor;

void runtime_call_push_return(uint32_t return_pc);
int runtime_call_should_return(uint32_t pc);

/* The common push with its event at the clock given; 0 where it is not
 * the common one (nothing done). */
/* The common push's step on the stack, without its event: 1 with the new
 * depth in *pushed, or 0 where it is not the common one (nothing done). */
RUNTIME_FAST_INLINE int runtime_call_push_step(uint32_t return_pc, uint32_t* pushed) {
  const uint32_t depth = g_runtime_call_depth;
  if (__builtin_expect(depth < g_runtime_call_fast.push_limit, 1)) {
    *pushed = depth + 1u;
    g_runtime_call_stack[depth] = return_pc & ~1u;
    g_runtime_call_depth = depth + 1u;
    return 1;
  }
  return 0;
}

/* Whether the inline return may pop: the return address at the top above
 * the floor; the depth in *depth. */
RUNTIME_FAST_INLINE int runtime_call_top_returns(uint32_t at, uint32_t* depth) {
  const uint32_t d = g_runtime_call_depth;
  *depth = d;
  return d > g_runtime_call_fast.return_floor && g_runtime_call_stack[d - 1u] == at;
}

RUNTIME_FAST_INLINE int runtime_call_push_return_fast_at(uint32_t return_pc, uint64_t cycles) {
  uint32_t pushed;
  if (__builtin_expect(!runtime_call_push_step(return_pc, &pushed), 0)) return 0;
  runtime_trace_record_at(7u /* call */, return_pc, return_pc, pushed, 1u /* push */, cycles);
  return 1;
}

RUNTIME_FAST_INLINE void runtime_call_push_return_inline(uint32_t return_pc) {
  if (__builtin_expect(runtime_call_push_return_fast_at(return_pc, g_runtime_clock), 1)) return;
  runtime_call_push_return(return_pc);
}

RUNTIME_FAST_INLINE int runtime_call_should_return_inline(uint32_t pc) {
  const uint32_t at = pc & ~1u;
  uint32_t depth;
  if (__builtin_expect(runtime_call_top_returns(at, &depth), 1)) {
    runtime_trace_record_at(7u /* call */, at, at, depth, 2u /* match at the top */, g_runtime_clock);
    g_runtime_call_depth = depth - 1u;
    return 1;
  }
  return runtime_call_should_return(pc);
}

#ifdef __cplusplus
}
#endif

#endif
