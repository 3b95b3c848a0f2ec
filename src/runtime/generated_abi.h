/* The runtime as generated functions see it: the one header every generated
 * guest function is compiled with. It declares exactly the globals and entry
 * points that generated text may name, with C linkage, and the few inline
 * definitions the text relies on. Plain C that also compiles as C++: the
 * generated functions are built as C++ ahead of time and must stay valid C
 * for self-heal's C compiler.
 *
 * The runtime's own headers declare the same names for the runtime's side;
 * a test includes both in one unit so that any disagreement fails to build.
 *
 * The text calls runtime_tick and runtime_should_yield by name. A unit of
 * generated functions defines GENERATED_ABI_FAST_PATHS before this header to
 * turn both names into the clock's inline fast paths for generated code
 * (runtime_tick_generated, runtime_should_yield_generated), which call the
 * full routines only when a rare condition may hold; the names then stand
 * for the fast paths to the end of the unit, so runtime sources leave it
 * unset.
 * The same switch turns the trace append, dispatch, the call-return stack's
 * push and return test, and (in C++, where the console's type is known) the
 * guest memory routines and runtime_mem_cycles into inline fast paths
 * (trace_fast.h, dispatch_fast.h, call_stack_fast.h, memory_fast.h).
 * A unit that binds any of these names to a definition of its own (a macro
 * defined before this header) keeps it. */
#ifndef ASHGROVE_RUNTIME_GENERATED_ABI_H
#define ASHGROVE_RUNTIME_GENERATED_ABI_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* g_cpu, CPSR_N_BIT .. CPSR_T_BIT, cpsr_c, arm_cond_passes, the flag setters,
 * PSR transfers, user-bank access and exception return. */
#include "runtime/cpu_state.h"
/* runtime_tick_inline, runtime_should_yield_inline and the words they read. */
#include "runtime/clock_fast.h"
/* The other inline fast paths. */
#include "runtime/call_stack_fast.h"
#include "runtime/dispatch_fast.h"
#include "runtime/trace_fast.h"
/* The memory fast paths reach the console's arrays through its C++20
 * type; other units keep the calls. */
#if defined(GENERATED_ABI_FAST_PATHS) && defined(__cplusplus) && __cplusplus >= 202002L
#define GENERATED_ABI_MEMORY_FAST_PATHS 1
#include "runtime/memory_fast.h"
#include "runtime/run_read_context.h"
#endif

#ifdef __cplusplus
/* The C++ side of the trace kinds below. */
#include "runtime/trace.h"
#else
/* Trace kinds the text names (values of RuntimeTraceKind). */
enum { RUNTIME_TRACE_DISPATCH = 1, RUNTIME_TRACE_MEM_WRITE = 4, RUNTIME_TRACE_BRANCH = 5 };
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RuntimeFnEntryHook)(uint32_t pc);
typedef int (*RuntimeAluImmHook)(uint32_t pc, uint32_t imm, uint32_t* value);

/* Non-zero only between a dispatch to a label and the first statement of the
 * label's function, which reads and clears it. */
extern uint32_t g_runtime_resume_pc;
/* Observer of function entries; null when empty, last writer wins. */
extern RuntimeFnEntryHook g_runtime_fn_entry_hook;
/* Non-zero: call runtime_insn_fp before every instruction. */
extern int g_runtime_insn_trace;
/* Override of ALU immediates at listed sites; read only by
 * runtime_thumb_alu_immediate. */
extern RuntimeAluImmHook g_runtime_alu_imm_hook;

/* Which entries the observer in g_runtime_fn_entry_hook has any use for.
 * An observer chain whose members each react to a few known entry PCs
 * says so through runtime_fn_entry_filter_install (fn_entry_filter.h): the
 * filter then holds those PCs for that hook (`owner`), and generated code
 * skips the call at every other entry. While the slot holds any other
 * pointer than `owner`, or while `wide` is non-zero (an observer that needs
 * every entry for a while), every entry is observed. The bits are hashed:
 * a set bit may belong to another PC, a clear bit proves that no member of
 * the chain reacts to the PC. */
#define RUNTIME_FN_ENTRY_FILTER_WORDS 1024u
typedef struct RuntimeFnEntryFilter {
  RuntimeFnEntryHook owner;
  uint32_t wide;
  /* `owner` while `wide` is zero, else null: the observer the bits stand
   * for now, so that an entry makes one compare before the bit. */
  RuntimeFnEntryHook filtered;
  uint64_t bits[RUNTIME_FN_ENTRY_FILTER_WORDS];
} RuntimeFnEntryFilter;
extern RuntimeFnEntryFilter g_runtime_fn_entry_filter;

static inline uint32_t runtime_fn_entry_filter_bit(uint32_t pc) {
  pc &= ~1u;
  return ((pc >> 1) ^ (pc >> 17)) & (RUNTIME_FN_ENTRY_FILTER_WORDS * 64u - 1u);
}

/* A store's trace event in a straight run's fast copy: the clock the
 * event records is the clock plus the cycles the run has summed so far
 * (where the ticks one by one would have left it). A run begins only while
 * no stop switch is on or unread (runtime_run_begin_generated), and the
 * switches once read stay, so its events apply none. */
RUNTIME_FAST_INLINE void runtime_run_trace_event_generated(uint32_t* sum, uint32_t kind, uint32_t pc, uint32_t addr,
                                                           uint32_t value, uint32_t aux) {
  runtime_trace_record_at(kind, pc, addr, value, aux, g_runtime_clock + *sum);
}

/* The same for a run whose registers and CPSR live in locals: the event's
 * snapshot comes from the values given (the run begins only while no stop
 * switch is on or unread, see runtime_run_begin_generated). */
RUNTIME_FAST_INLINE void runtime_run_trace_record_regs(RuntimeTraceRecord* e, uint64_t cycles, uint32_t kind,
                                                       uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux,
                                                       uint32_t psr, uint32_t r0, uint32_t r1, uint32_t r2,
                                                       uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r12,
                                                       uint32_t sp, uint32_t lr) {
  e->r0 = r0;
  e->r1 = r1;
  e->r2 = r2;
  e->r3 = r3;
  e->r4 = r4;
  e->r5 = r5;
  e->cycles = cycles;
  e->r12 = r12;
  e->sp = sp;
  e->lr = lr;
  e->cpsr = psr;
  e->kind_aux = RUNTIME_TRACE_KIND_AUX(kind, aux);
  e->pc = pc;
  e->addr = addr;
  e->value = value;
}

RUNTIME_FAST_INLINE void runtime_run_trace_event_regs_generated(uint32_t* sum, uint32_t kind, uint32_t pc,
                                                                uint32_t addr, uint32_t value, uint32_t aux,
                                                                uint32_t psr, uint32_t r0, uint32_t r1, uint32_t r2,
                                                                uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r12,
                                                                uint32_t sp, uint32_t lr) {
  runtime_run_trace_record_regs(runtime_trace_next_record(), g_runtime_clock + *sum, kind, pc, addr, value, aux, psr,
                                r0, r1, r2, r3, r4, r5, r12, sp, lr);
}

/* An event of the call and return paths, which come right after the code
 * has written registers back to `g_cpu` one word at a time: the snapshot
 * is read a word at a time as well, which takes each value from the store
 * (or, where the compiler sees it, from the register it was stored from),
 * where the ring's block copy would wait for the stores to reach the cache
 * before it could read them in one. The record is the same. */
RUNTIME_FAST_INLINE void runtime_trace_record_words_at(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                                       uint32_t aux, uint64_t cycles) {
  runtime_run_trace_record_regs(runtime_trace_next_record(), cycles, kind, pc, addr, value, aux, g_cpu.cpsr, g_cpu.R[0],
                                g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[4], g_cpu.R[5], g_cpu.R[12], g_cpu.R[13],
                                g_cpu.R[14]);
}

/* runtime_call_push_return_fast_at and runtime_call_should_return_inline
 * with their events so recorded. */
RUNTIME_FAST_INLINE int runtime_call_push_return_words_at(uint32_t return_pc, uint64_t cycles) {
  uint32_t pushed;
  if (__builtin_expect(!runtime_call_push_step(return_pc, &pushed), 0)) return 0;
  runtime_trace_record_words_at(7u /* call */, return_pc, return_pc, pushed, 1u /* push */, cycles);
  return 1;
}

RUNTIME_FAST_INLINE int runtime_call_should_return_words(uint32_t pc) {
  const uint32_t at = pc & ~1u;
  uint32_t depth;
  if (__builtin_expect(runtime_call_top_returns(at, &depth), 1)) {
    runtime_trace_record_words_at(7u /* call */, at, at, depth, 2u /* match at the top */, g_runtime_clock);
    g_runtime_call_depth = depth - 1u;
    return 1;
  }
  return runtime_call_should_return(pc);
}

/* The entry observer's call as the filter allows it. The slot is compared
 * with the filter's observer first: that one compare and the bit are the
 * whole test while a filtered chain observes (an empty slot with no filter
 * passes it too, its bits all clear, or goes on to the null test). */
RUNTIME_FAST_INLINE void runtime_fn_entry_observe(uint32_t pc) {
  const RuntimeFnEntryHook hook = g_runtime_fn_entry_hook;
  const RuntimeFnEntryFilter* f = &g_runtime_fn_entry_filter;
  if (__builtin_expect(hook == f->filtered, 1)) {
    const uint32_t bit = runtime_fn_entry_filter_bit(pc);
    if (((f->bits[bit / 64u] >> (bit % 64u)) & 1u) == 0u) return;
  }
  if (hook) hook(pc);
}

/* Dispatch, calls and returns. */
void runtime_dispatch(uint32_t target);
void runtime_dispatch_with_exchange(uint32_t target);
void runtime_call_push_return(uint32_t return_pc);
int runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);

/* Clock and yield. */
void runtime_tick(uint32_t cycles);
bool runtime_should_yield(void);
uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, int sequential);
uint32_t runtime_mul_cycles(uint32_t multiplier, int is_signed, uint32_t base);
void runtime_idle_backedge(uint32_t loop_pc);

/* Software interrupt: R15 already holds the return address. */
void runtime_swi(uint32_t comment);

/* Diagnostics. */
void runtime_insn_fp(void);
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
/* Stops the program at an instruction the generator could not lower. */
void runtime_unimplemented_op(const char* what, uint32_t pc) __attribute__((noreturn));

/* Guest memory. 16- and 32-bit loads come aligned; stores carry the CPU's
 * address (the console aligns it except on the save bus); values in the low
 * bits. */
uint32_t bus_read_u8(uint32_t addr);
uint32_t bus_read_u16(uint32_t addr);
uint32_t bus_read_u32(uint32_t addr);
void bus_write_u8(uint32_t addr, uint32_t value);
void bus_write_u16(uint32_t addr, uint32_t value);
void bus_write_u32(uint32_t addr, uint32_t value);

/* Mod hooks at the entry of hooked functions: non-zero when a hook did the
 * function's work and left R15 where the guest goes on. */
int gba_mod_function_entry(uint32_t pc, int thumb, GbaCpuState* cpu);

/* The function-hook registry's filter over the entry PCs of hooks ever
 * switched on: a clear bit proves that no enabled hook has the PC (bits are
 * only ever set, before the hook's enabled flag). */
#define FUNCTION_HOOK_FILTER_WORDS 1024u
extern uint64_t g_function_hook_filter[FUNCTION_HOOK_FILTER_WORDS];

static inline uint32_t function_hook_filter_bit(uint32_t pc) {
  return ((pc >> 1) ^ (pc >> 17)) & (FUNCTION_HOOK_FILTER_WORDS * 64u - 1u);
}

static inline int function_hook_filter_may_hold(uint32_t pc) {
  const uint32_t bit = function_hook_filter_bit(pc & ~1u);
  return (int)((__atomic_load_n(&g_function_hook_filter[bit / 64u], __ATOMIC_ACQUIRE) >> (bit % 64u)) & 1u);
}

/* The entry check as generated code makes it: the registry only where the
 * filter may hold the PC. */
RUNTIME_FAST_INLINE int gba_mod_function_entry_inline(uint32_t pc, int thumb, GbaCpuState* cpu) {
  if (!function_hook_filter_may_hold(pc)) return 0;
  return gba_mod_function_entry(pc, thumb, cpu);
}

/* The union of the two filters above, the function-hook registry's and
 * the entry observer's (the same hash, the same number of words), for
 * entries that make both checks: a clear bit proves that neither has any
 * use for the PC. A registry bit is set here right after the registry's own
 * (before the hook's enabled flag); an observer's install sets its bits and
 * clears only bits that neither filter holds. */
extern uint64_t g_runtime_fn_entry_any[FUNCTION_HOOK_FILTER_WORDS];

/* A hooked function's two entry checks, the registry's then the
 * observer's, as generated code makes them: while the union's bit is clear
 * and the observer slot holds the filter's observer (see
 * runtime_fn_entry_observe), neither can do anything, and one word and one
 * compare tell; otherwise both run as they stand. Non-zero: a hook did the
 * function's work (the observer is then not called, as the text's early
 * return leaves it). */
RUNTIME_FAST_INLINE int runtime_fn_entry_checks_inline(uint32_t pc, int thumb) {
  const uint32_t bit = function_hook_filter_bit(pc & ~1u);
  const uint64_t word = __atomic_load_n(&g_runtime_fn_entry_any[bit / 64u], __ATOMIC_ACQUIRE);
  if (__builtin_expect(((word >> (bit % 64u)) & 1u) == 0 &&
                           g_runtime_fn_entry_hook == g_runtime_fn_entry_filter.filtered,
                       1))
    return 0;
  if (gba_mod_function_entry_inline(pc, thumb, &g_cpu)) return 1;
  runtime_fn_entry_observe(pc);
  return 0;
}

/* The immediate to use for the ALU instruction at pc. */
static inline uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t imm) {
  uint32_t value = imm;
  if (g_runtime_alu_imm_hook && g_runtime_alu_imm_hook(pc, imm, &value)) return value;
  return imm;
}

#ifdef __cplusplus
}
#endif

#ifdef GENERATED_ABI_FAST_PATHS
#ifndef runtime_tick
#define runtime_tick(cycles) runtime_tick_generated(cycles)
#define GENERATED_ABI_LEAN_TICK 1
#endif
#ifndef runtime_should_yield
#define runtime_should_yield() runtime_should_yield_generated()
#define GENERATED_ABI_LEAN_YIELD 1
#endif
#ifndef runtime_trace_event
#define runtime_trace_event(kind, pc, addr, value, aux) runtime_trace_event_inline(kind, pc, addr, value, aux)
#endif
#ifndef gba_mod_function_entry
#define gba_mod_function_entry(pc, thumb, cpu) gba_mod_function_entry_inline(pc, thumb, cpu)
#endif
#ifndef runtime_fn_entry_checks
#define runtime_fn_entry_checks(pc, thumb) runtime_fn_entry_checks_inline(pc, thumb)
#endif
#ifndef runtime_dispatch
#define runtime_dispatch(target) runtime_dispatch_inline(target)
#endif
#ifndef runtime_dispatch_with_exchange
#define runtime_dispatch_with_exchange(target) runtime_dispatch_with_exchange_inline(target)
#endif
#ifndef runtime_call_push_return
#define runtime_call_push_return(return_pc) runtime_call_push_return_inline(return_pc)
#endif
#ifndef runtime_call_should_return
#define runtime_call_should_return(pc) runtime_call_should_return_words(pc)
#endif
#ifdef GENERATED_ABI_MEMORY_FAST_PATHS
#ifndef bus_read_u8
#define bus_read_u8(addr) runtime_fast::bus_read<1>(addr)
#define GENERATED_ABI_LEAN_READ_U8 1
#endif
#ifndef bus_read_u16
#define bus_read_u16(addr) runtime_fast::bus_read<2>(addr)
#define GENERATED_ABI_LEAN_READ_U16 1
#endif
#ifndef bus_read_u32
#define bus_read_u32(addr) runtime_fast::bus_read<4>(addr)
#define GENERATED_ABI_LEAN_READ_U32 1
#endif
#ifndef bus_write_u8
#define bus_write_u8(addr, value) runtime_fast::bus_write<1>(addr, value)
#endif
#ifndef bus_write_u16
#define bus_write_u16(addr, value) runtime_fast::bus_write<2>(addr, value)
#endif
#ifndef bus_write_u32
#define bus_write_u32(addr, value) runtime_fast::bus_write<4>(addr, value)
#endif
#ifndef runtime_mem_cycles
#define runtime_mem_cycles(addr, width, sequential) runtime_fast::mem_cycles(addr, width, sequential)
#define GENERATED_ABI_LEAN_MEMORY 1
#endif
#endif
/* Units of generated functions (GENERATED_ABI_ENTRY_FILTER, C++) read the
 * entry observer's slot through the filter: the text's
 * "if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(pc);" comes to
 * runtime_fn_entry_observe, which makes the slot's null test itself. */
#if defined(GENERATED_ABI_ENTRY_FILTER) && defined(__cplusplus) && !defined(g_runtime_fn_entry_hook)
namespace runtime_fast {
struct FnEntryObserver {
  explicit constexpr operator bool() const { return true; }
  void operator()(uint32_t pc) const { runtime_fn_entry_observe(pc); }
};
inline constexpr FnEntryObserver fn_entry_observer{};
}  // namespace runtime_fast
#define g_runtime_fn_entry_hook runtime_fast::fn_entry_observer
#endif
/* A straight run's fast copy only where the tick, the yield check and the
 * memory routines are the lean ones it stands in for (see
 * runtime_run_begin_generated). */
#if defined(GENERATED_ABI_LEAN_TICK) && defined(GENERATED_ABI_LEAN_YIELD) && defined(GENERATED_ABI_LEAN_MEMORY) && \
    defined(GENERATED_ABI_LEAN_READ_U8) && defined(GENERATED_ABI_LEAN_READ_U16) &&                      \
    defined(GENERATED_ABI_LEAN_READ_U32) && !defined(runtime_run_begin)
#define runtime_run_begin(fixed, reads) runtime_run_begin_generated(fixed, reads)
#define runtime_run_end(cycles) runtime_run_end_generated(cycles)
/* A run's closing call pushes its return before the run's cycles (`sum`)
 * are on the clock: the common push records the clock as if they were, and
 * the full routine gets them charged first (sum then 0); the charge of the
 * run and the call's own cycles follows as one. */
RUNTIME_FAST_INLINE void runtime_run_call_push_generated(uint32_t return_pc, uint32_t* sum) {
  if (__builtin_expect(runtime_call_push_return_words_at(return_pc, g_runtime_clock + *sum), 1)) return;
  runtime_run_end_generated(*sum);
  *sum = 0u;
  (runtime_call_push_return)(return_pc);
}
#define runtime_run_call_push(return_pc, sum) runtime_run_call_push_generated(return_pc, &(sum))
#define runtime_run_read_u8(broken, sum, addr) runtime_fast::run_read<1>(addr, broken, sum)
#define runtime_run_read_u16(broken, sum, addr) runtime_fast::run_read<2>(addr, broken, sum)
#define runtime_run_read_u32(broken, sum, addr) runtime_fast::run_read<4>(addr, broken, sum)
#define runtime_run_write_u8(broken, sum, addr, value) runtime_fast::run_write<1>(addr, value, broken, sum)
#define runtime_run_write_u16(broken, sum, addr, value) runtime_fast::run_write<2>(addr, value, broken, sum)
#define runtime_run_write_u32(broken, sum, addr, value) runtime_fast::run_write<4>(addr, value, broken, sum)
#define runtime_run_trace_event(sum, kind, pc, addr, value, aux) \
  runtime_run_trace_event_generated(&(sum), kind, pc, addr, value, aux)
/* A run's closing branch or call records its events after the run's
 * charge, with the switches the gate found clear. */
#define runtime_run_closer_event(kind, pc, addr, value, aux) \
  runtime_trace_record_words_at(kind, pc, addr, value, aux, g_runtime_clock)
#define runtime_run_plain_read_u8(broken, pc, thumb, addr, out) runtime_fast::run_plain_read<1>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_u16(broken, pc, thumb, addr, out) runtime_fast::run_plain_read<2>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_u32(broken, pc, thumb, addr, out) runtime_fast::run_plain_read<4>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_pc_later_cyc_u8(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<1, runtime_fast::cycle_column(width, seq), false>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_pc_later_cyc_u16(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<2, runtime_fast::cycle_column(width, seq), false>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_pc_later_cyc_u32(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<4, runtime_fast::cycle_column(width, seq), false>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_pc_later_u8(broken, pc, thumb, addr, out) \
  runtime_fast::run_plain_read<1, -1, false>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_pc_later_u16(broken, pc, thumb, addr, out) \
  runtime_fast::run_plain_read<2, -1, false>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_pc_later_u32(broken, pc, thumb, addr, out) \
  runtime_fast::run_plain_read<4, -1, false>(broken, pc, thumb, addr, out)
#define runtime_run_plain_read_quiet_u8(broken, addr, out) runtime_fast::run_plain_read_quiet<1>(broken, addr, out)
#define runtime_run_plain_read_quiet_u16(broken, addr, out) runtime_fast::run_plain_read_quiet<2>(broken, addr, out)
#define runtime_run_plain_read_quiet_u32(broken, addr, out) runtime_fast::run_plain_read_quiet<4>(broken, addr, out)
#define runtime_run_plain_read_quiet_cyc_u8(broken, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_quiet<1, runtime_fast::cycle_column(width, seq)>(broken, addr, out, &(cyc))
#define runtime_run_plain_read_quiet_cyc_u16(broken, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_quiet<2, runtime_fast::cycle_column(width, seq)>(broken, addr, out, &(cyc))
#define runtime_run_plain_read_quiet_cyc_u32(broken, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_quiet<4, runtime_fast::cycle_column(width, seq)>(broken, addr, out, &(cyc))
#define runtime_run_plain_read_pc_u8(broken, pc, addr, out) runtime_fast::run_plain_read_pc<1>(broken, pc, addr, out)
#define runtime_run_plain_read_pc_u16(broken, pc, addr, out) runtime_fast::run_plain_read_pc<2>(broken, pc, addr, out)
#define runtime_run_plain_read_pc_u32(broken, pc, addr, out) runtime_fast::run_plain_read_pc<4>(broken, pc, addr, out)
#define runtime_run_plain_write_u8(broken, addr, value) runtime_fast::run_plain_write<1>(broken, addr, value)
#define runtime_run_plain_write_u16(broken, addr, value) runtime_fast::run_plain_write<2>(broken, addr, value)
#define runtime_run_plain_write_u32(broken, addr, value) runtime_fast::run_plain_write<4>(broken, addr, value)
#define runtime_run_trace_event_regs(sum, kind, pc, addr, value, aux, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr) \
  runtime_run_trace_event_regs_generated(&(sum), kind, pc, addr, value, aux, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr)
#define runtime_run_read_rest_u8(broken, sum, addr) runtime_fast::run_read_rest<1>(addr, broken, sum)
#define runtime_run_read_rest_u16(broken, sum, addr) runtime_fast::run_read_rest<2>(addr, broken, sum)
#define runtime_run_read_rest_u32(broken, sum, addr) runtime_fast::run_read_rest<4>(addr, broken, sum)
#define runtime_run_write_rest_u8(broken, sum, addr, value) runtime_fast::run_write_rest<1>(addr, value, broken, sum)
#define runtime_run_write_rest_u16(broken, sum, addr, value) runtime_fast::run_write_rest<2>(addr, value, broken, sum)
#define runtime_run_write_rest_u32(broken, sum, addr, value) runtime_fast::run_write_rest<4>(addr, value, broken, sum)
#define runtime_run_block_word(block, offset) runtime_fast::run_block_word(block, offset)
#define runtime_run_block_store(block, offset, value) runtime_fast::run_block_store(block, offset, value)
/* The plain accesses and block transfers that also add their wait cycles
 * (runtime_mem_cycles(addr, width, seq) for an access, the words' cycles for
 * a block) to `cyc` when they succeed. */
#define runtime_run_plain_read_cyc_u8(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<1, runtime_fast::cycle_column(width, seq)>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_cyc_u16(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<2, runtime_fast::cycle_column(width, seq)>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_cyc_u32(broken, pc, thumb, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read<4, runtime_fast::cycle_column(width, seq)>(broken, pc, thumb, addr, out, &(cyc))
#define runtime_run_plain_read_pc_cyc_u8(broken, pc, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_pc<1, runtime_fast::cycle_column(width, seq)>(broken, pc, addr, out, &(cyc))
#define runtime_run_plain_read_pc_cyc_u16(broken, pc, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_pc<2, runtime_fast::cycle_column(width, seq)>(broken, pc, addr, out, &(cyc))
#define runtime_run_plain_read_pc_cyc_u32(broken, pc, addr, out, cyc, width, seq) \
  runtime_fast::run_plain_read_pc<4, runtime_fast::cycle_column(width, seq)>(broken, pc, addr, out, &(cyc))
#define runtime_run_plain_write_cyc_u8(broken, addr, value, cyc, width, seq) \
  runtime_fast::run_plain_write<1, runtime_fast::cycle_column(width, seq)>(broken, addr, value, &(cyc))
#define runtime_run_plain_write_cyc_u16(broken, addr, value, cyc, width, seq) \
  runtime_fast::run_plain_write<2, runtime_fast::cycle_column(width, seq)>(broken, addr, value, &(cyc))
#define runtime_run_plain_write_cyc_u32(broken, addr, value, cyc, width, seq) \
  runtime_fast::run_plain_write<4, runtime_fast::cycle_column(width, seq)>(broken, addr, value, &(cyc))
#define runtime_run_block_read_cyc(pc, thumb, addr, count, cyc) \
  runtime_fast::run_block_read(pc, thumb, addr, count, &(cyc))
#define runtime_run_block_write_cyc(addr, count, cyc) runtime_fast::run_block_write(addr, count, &(cyc))
/* A block store's events and words in one call (run_block_store.h): the
 * address of its first word, the place run_block_write gave, the events'
 * snapshot, then the words in order. */
#include "runtime/run_block_store.h"
#define runtime_run_block_store_events(sum, kind, pc, addr, block, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr, ...) \
  runtime_fast::run_block_store_events(&(sum), kind, pc, addr, block, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr,  \
                                       __VA_ARGS__)
#endif
#endif

/* Elsewhere a straight run's fast copy is never entered: every instruction
 * ticks and checks through whatever the unit binds those names to. */
#ifndef runtime_run_begin
#define runtime_run_begin(fixed, reads) 0u
#define runtime_run_end(cycles) ((void)(cycles))
#define runtime_run_call_push(return_pc, sum) ((void)(sum), runtime_call_push_return(return_pc))
#define runtime_run_read_u8(broken, sum, addr) bus_read_u8(addr)
#define runtime_run_read_u16(broken, sum, addr) bus_read_u16(addr)
#define runtime_run_read_u32(broken, sum, addr) bus_read_u32(addr)
#define runtime_run_write_u8(broken, sum, addr, value) bus_write_u8(addr, value)
#define runtime_run_write_u16(broken, sum, addr, value) bus_write_u16(addr, value)
#define runtime_run_write_u32(broken, sum, addr, value) bus_write_u32(addr, value)
#define runtime_run_trace_event(sum, kind, pc, addr, value, aux) runtime_trace_event(kind, pc, addr, value, aux)
#define runtime_run_closer_event(kind, pc, addr, value, aux) runtime_trace_event(kind, pc, addr, value, aux)
#define runtime_run_plain_read_u8(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_u16(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_u32(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_pc_later_u8(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_pc_later_u16(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_pc_later_u32(broken, pc, thumb, addr, out) 0
#define runtime_run_plain_read_pc_later_cyc_u8(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_later_cyc_u16(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_later_cyc_u32(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_quiet_u8(broken, addr, out) 0
#define runtime_run_plain_read_quiet_u16(broken, addr, out) 0
#define runtime_run_plain_read_quiet_u32(broken, addr, out) 0
#define runtime_run_plain_read_quiet_cyc_u8(broken, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_quiet_cyc_u16(broken, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_quiet_cyc_u32(broken, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_u8(broken, pc, addr, out) 0
#define runtime_run_plain_read_pc_u16(broken, pc, addr, out) 0
#define runtime_run_plain_read_pc_u32(broken, pc, addr, out) 0
#define runtime_run_plain_write_u8(broken, addr, value) 0
#define runtime_run_plain_write_u16(broken, addr, value) 0
#define runtime_run_plain_write_u32(broken, addr, value) 0
#define runtime_run_trace_event_regs(sum, kind, pc, addr, value, aux, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr) \
  runtime_trace_event(kind, pc, addr, value, aux)
#define runtime_run_read_rest_u8(broken, sum, addr) bus_read_u8(addr)
#define runtime_run_read_rest_u16(broken, sum, addr) bus_read_u16(addr)
#define runtime_run_read_rest_u32(broken, sum, addr) bus_read_u32(addr)
#define runtime_run_write_rest_u8(broken, sum, addr, value) bus_write_u8(addr, value)
#define runtime_run_write_rest_u16(broken, sum, addr, value) bus_write_u16(addr, value)
#define runtime_run_write_rest_u32(broken, sum, addr, value) bus_write_u32(addr, value)
#define runtime_run_block_word(block, offset) ((void)(block), 0u)
#define runtime_run_block_store(block, offset, value) ((void)(block), (void)(value))
#define runtime_run_plain_read_cyc_u8(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_cyc_u16(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_cyc_u32(broken, pc, thumb, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_cyc_u8(broken, pc, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_cyc_u16(broken, pc, addr, out, cyc, width, seq) 0
#define runtime_run_plain_read_pc_cyc_u32(broken, pc, addr, out, cyc, width, seq) 0
#define runtime_run_plain_write_cyc_u8(broken, addr, value, cyc, width, seq) 0
#define runtime_run_plain_write_cyc_u16(broken, addr, value, cyc, width, seq) 0
#define runtime_run_plain_write_cyc_u32(broken, addr, value, cyc, width, seq) 0
#define runtime_run_block_read_cyc(pc, thumb, addr, count, cyc) ((const uint8_t*)0)
#define runtime_run_block_write_cyc(addr, count, cyc) ((uint8_t*)0)
#define runtime_run_block_store_events(sum, kind, pc, addr, block, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr, ...) \
  ((void)(block))
#endif

/* Elsewhere a hooked entry's two checks are the two statements they stand
 * for, bound to whatever the unit binds their names to. */
#ifndef runtime_fn_entry_checks
#define runtime_fn_entry_checks(pc, thumb) \
  (gba_mod_function_entry(pc, thumb, &g_cpu) ? 1 : ((g_runtime_fn_entry_hook ? g_runtime_fn_entry_hook(pc) : (void)0), 0))
#endif

/* What every instruction's block begins and ends with in the programs'
 * generated code, as one line each: R15 names the instruction, the yield
 * check (true: return now, the instruction has not run) and the
 * instruction trace; at the end R15 names where the guest goes on and the
 * instruction's cycles are charged. They stand for exactly those
 * statements, bound to whatever the unit binds the names to. */
RUNTIME_FAST_INLINE bool runtime_insn_begin(uint32_t pc) {
  g_cpu.R[15] = pc;
  if (runtime_should_yield()) return true;
  if (g_runtime_insn_trace) runtime_insn_fp();
  return false;
}

RUNTIME_FAST_INLINE void runtime_insn_end(uint32_t next, uint32_t cycles) {
  g_cpu.R[15] = next;
  runtime_tick(cycles);
}

/* The same two out of line, for the blocks that run only when a straight
 * run's copy does not (a resume, a run that cannot begin): the compiler
 * expands the yield check and the tick inline once per run instead of once
 * per instruction, which keeps a large cartridge's compile short. */
#if defined(GENERATED_ABI_MEMORY_FAST_PATHS) && !defined(runtime_cold_insn_begin)
[[gnu::noinline, gnu::cold]] static inline bool runtime_cold_insn_begin(uint32_t pc) { return runtime_insn_begin(pc); }
/* The cycles come first, where the full tick it may go on to wants them. */
[[gnu::noinline, gnu::cold]] static inline void runtime_cold_insn_charge(uint32_t cycles, uint32_t next) {
  runtime_insn_end(next, cycles);
}
RUNTIME_FAST_INLINE void runtime_cold_insn_end(uint32_t next, uint32_t cycles) { runtime_cold_insn_charge(cycles, next); }
#elif !defined(runtime_cold_insn_begin)
#define runtime_cold_insn_begin(pc) runtime_insn_begin(pc)
#define runtime_cold_insn_end(next, cycles) runtime_insn_end(next, cycles)
#endif

/* Accesses and store events kept out of line, for the blocks that run only
 * when a straight run's copy does not (a resume, a run that cannot begin,
 * an access that left plain memory): the compiler then expands the memory
 * fast paths once, in the copy. */
#if defined(GENERATED_ABI_MEMORY_FAST_PATHS) && !defined(runtime_cold_read_u8)
[[gnu::noinline, gnu::cold]] static inline void runtime_trace_event_cold(uint32_t kind, uint32_t pc, uint32_t addr,
                                                                         uint32_t value, uint32_t aux) {
  runtime_trace_event(kind, pc, addr, value, aux);
}
#define runtime_cold_read_u8(addr) runtime_fast::bus_read_cold<1>(addr)
#define runtime_cold_read_u16(addr) runtime_fast::bus_read_cold<2>(addr)
#define runtime_cold_read_u32(addr) runtime_fast::bus_read_cold<4>(addr)
#define runtime_cold_write_u8(addr, value) runtime_fast::bus_write_cold<1>(addr, value)
#define runtime_cold_write_u16(addr, value) runtime_fast::bus_write_cold<2>(addr, value)
#define runtime_cold_write_u32(addr, value) runtime_fast::bus_write_cold<4>(addr, value)
#elif !defined(runtime_cold_read_u8)
#define runtime_trace_event_cold(kind, pc, addr, value, aux) runtime_trace_event(kind, pc, addr, value, aux)
#define runtime_cold_read_u8(addr) bus_read_u8(addr)
#define runtime_cold_read_u16(addr) bus_read_u16(addr)
#define runtime_cold_read_u32(addr) bus_read_u32(addr)
#define runtime_cold_write_u8(addr, value) bus_write_u8(addr, value)
#define runtime_cold_write_u16(addr, value) bus_write_u16(addr, value)
#define runtime_cold_write_u32(addr, value) bus_write_u32(addr, value)
#endif

#endif
