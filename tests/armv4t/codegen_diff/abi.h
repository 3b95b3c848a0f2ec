/* The runtime as the differential test's generated code sees it. The text is
 * the generator's own, unchanged; only the names of the runtime entry points
 * it calls are bound to test-local definitions (tick counting, the flat test
 * bus, recorded dispatches), so nothing of the real clock, bus or dispatch
 * is linked in. The PSR, bank and exception-return routines stay the
 * runtime's own: they are part of what the generated text relies on.
 * Plain C: the generated units are compiled as C. */
#ifndef ASHGROVE_TESTS_CODEGEN_DIFF_ABI_H
#define ASHGROVE_TESTS_CODEGEN_DIFF_ABI_H

#define runtime_tick cgd_tick
#define runtime_should_yield cgd_should_yield
#define runtime_mem_cycles cgd_mem_cycles
#define runtime_mul_cycles cgd_mul_cycles
#define runtime_idle_backedge cgd_idle_backedge
#define runtime_dispatch cgd_dispatch
#define runtime_dispatch_with_exchange cgd_dispatch_with_exchange
#define runtime_call_push_return cgd_call_push_return
#define runtime_call_should_return cgd_call_should_return
#define runtime_call_cancel_return cgd_call_cancel_return
#define runtime_swi cgd_swi
#define runtime_insn_fp cgd_insn_fp
#define g_runtime_insn_trace cgd_insn_trace
#define runtime_trace_event cgd_trace_event
#define runtime_unimplemented_op cgd_unimplemented_op
#define bus_read_u8 cgd_bus_read_u8
#define bus_read_u16 cgd_bus_read_u16
#define bus_read_u32 cgd_bus_read_u32
#define bus_write_u8 cgd_bus_write_u8
#define bus_write_u16 cgd_bus_write_u16
#define bus_write_u32 cgd_bus_write_u32
#define gba_mod_function_entry cgd_mod_function_entry
#define g_runtime_resume_pc cgd_resume_pc
#define g_runtime_fn_entry_hook cgd_fn_entry_hook
#define g_runtime_alu_imm_hook cgd_alu_imm_hook

#include "runtime/generated_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*CgdFn)(void);

/* One generated instruction: its address, bits, state and function. */
typedef struct CgdEntry {
  uint32_t pc;
  uint32_t raw;
  uint8_t thumb;
  uint8_t alu_site; /* the immediate is read through the override hook */
  CgdFn fn;
} CgdEntry;

typedef struct CgdSet {
  const char* name;
  const CgdEntry* entries;
  uint32_t count;
} CgdSet;

/* Filled by the generated index unit. */
extern const CgdSet* const cgd_stream_sets[];  /* random streams, null-terminated */
extern const CgdSet* const cgd_rom_sets[];     /* one per guest program, null-terminated */
extern const CgdSet cgd_edge_set;              /* the hand-picked cases, in list order */

#ifdef __cplusplus
}
#endif

#endif
