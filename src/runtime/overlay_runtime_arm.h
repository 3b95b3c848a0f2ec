/* The runtime as a self-heal overlay sees it. Every overlay source includes
 * this header first; it is the only file an overlay is compiled with, so it
 * stands alone (an installation ships a copy in its toolchain folder).
 *
 * The program exports nothing: an overlay reaches the runtime only through
 * the table `GbaOverlayCallbacks`, which the program hands to overlay_init.
 * Below the table, every runtime name that generated text uses is mapped to
 * its slot of `g_ovl`, so the same text compiles here as in the program.
 *
 * Plain C that also compiles as C++: g++ builds overlays as C++, tcc as C.
 *
 * The runtime includes this header with OVERLAY_RUNTIME_TABLE_ONLY defined,
 * to get the table without the name mapping. */
#ifndef ASHGROVE_OVERLAY_RUNTIME_ARM_H
#define ASHGROVE_OVERLAY_RUNTIME_ARM_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The guest CPU record, as the runtime lays it out (180 bytes). A unit that
 * already has the runtime's own declaration keeps it. */
#ifndef ASHGROVE_RUNTIME_GBA_CPU_STATE_H
#define ASHGROVE_RUNTIME_GBA_CPU_STATE_H
typedef struct GbaCpuState {
  uint32_t R[16];
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr_bank[6];
  uint32_t usr_r8_r12[5];
  uint32_t fiq_r8_r12[5];
} GbaCpuState;
#define CPSR_N_BIT (1u << 31)
#define CPSR_Z_BIT (1u << 30)
#define CPSR_C_BIT (1u << 29)
#define CPSR_V_BIT (1u << 28)
#define CPSR_T_BIT (1u << 5)
#endif

/* Version of the table layout; an overlay's overlay_abi returns it. */
#define GBA_OVERLAY_ABI 4u

/* 47 slots of 8 bytes. Slot 0 is the version and 4 zero bytes; slots 1-4
 * and 44 point at the runtime's variables; the rest at its functions, with
 * the signatures generated code calls them by. */
typedef struct GbaOverlayCallbacks {
  uint32_t abi;
  uint32_t abi_reserved;
  GbaCpuState* cpu;
  int* insn_trace;
  uint64_t* clock;
  uint32_t* stop_pc;
  uint32_t (*bus_read_u32)(uint32_t addr);
  uint32_t (*bus_read_u16)(uint32_t addr);
  uint32_t (*bus_read_u8)(uint32_t addr);
  void (*bus_write_u32)(uint32_t addr, uint32_t value);
  void (*bus_write_u16)(uint32_t addr, uint32_t value);
  void (*bus_write_u8)(uint32_t addr, uint32_t value);
  int (*arm_cond_passes)(uint32_t cond);
  uint32_t (*shift_lsl)(uint32_t value, uint32_t amount, uint32_t set_carry);
  uint32_t (*shift_lsr)(uint32_t value, uint32_t amount, uint32_t set_carry);
  uint32_t (*shift_asr)(uint32_t value, uint32_t amount, uint32_t set_carry);
  uint32_t (*shift_ror)(uint32_t value, uint32_t amount, uint32_t set_carry);
  void (*arm_set_nz)(uint32_t result);
  void (*arm_set_nzc_logic)(uint32_t result, uint32_t carry);
  void (*arm_set_nzcv_add)(uint32_t a, uint32_t b, uint32_t result);
  void (*arm_set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
  void (*arm_set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t result);
  void (*arm_set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
  void (*runtime_dispatch)(uint32_t target);
  void (*runtime_dispatch_with_exchange)(uint32_t target);
  void (*runtime_call_push_return)(uint32_t return_pc);
  int (*runtime_call_should_return)(uint32_t pc);
  void (*runtime_call_cancel_return)(uint32_t return_pc);
  void (*runtime_tick)(uint32_t cycles);
  bool (*runtime_should_yield)(void);
  uint32_t (*runtime_mem_cycles)(uint32_t addr, uint32_t width, int sequential);
  uint32_t (*runtime_mul_cycles)(uint32_t multiplier, int is_signed, uint32_t base);
  void (*runtime_swi)(uint32_t comment);
  void (*runtime_irq)(uint32_t pc);
  uint32_t (*runtime_mrs_cpsr)(void);
  uint32_t (*runtime_mrs_spsr)(void);
  void (*runtime_msr_cpsr)(uint32_t value, uint32_t field_mask);
  void (*runtime_msr_spsr)(uint32_t value, uint32_t field_mask);
  uint32_t (*runtime_read_user_reg)(uint32_t reg);
  void (*runtime_write_user_reg)(uint32_t reg, uint32_t value);
  void (*runtime_exception_return)(uint32_t pc);
  void (*runtime_restore_cpsr_from_spsr)(void);
  void (*runtime_insn_fp)(void);
  void (*runtime_trace_event)(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
  void (*runtime_unimplemented_op)(const char* what, uint32_t pc); /* does not return */
  void (**entry_hook)(uint32_t entry_pc);
  void (*runtime_idle_backedge)(uint32_t loop_pc);
  int (*gba_mod_function_entry)(uint32_t pc, int thumb, GbaCpuState* cpu);
} GbaOverlayCallbacks;

#ifdef __cplusplus
static_assert(sizeof(void*) != 8 || sizeof(GbaOverlayCallbacks) == 376, "47 slots of 8 bytes");
#else
typedef char gba_overlay_callbacks_size_check[(sizeof(void*) != 8 || sizeof(GbaOverlayCallbacks) == 376) ? 1 : -1];
#endif

#ifndef OVERLAY_RUNTIME_TABLE_ONLY

/* The table this overlay received; the overlay source defines it. */
extern const GbaOverlayCallbacks* g_ovl;

#define g_cpu (*g_ovl->cpu)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_fn_entry_hook (*g_ovl->entry_hook)

#define bus_read_u32 (g_ovl->bus_read_u32)
#define bus_read_u16 (g_ovl->bus_read_u16)
#define bus_read_u8 (g_ovl->bus_read_u8)
#define bus_write_u32 (g_ovl->bus_write_u32)
#define bus_write_u16 (g_ovl->bus_write_u16)
#define bus_write_u8 (g_ovl->bus_write_u8)
#define arm_cond_passes (g_ovl->arm_cond_passes)
#define shift_lsl (g_ovl->shift_lsl)
#define shift_lsr (g_ovl->shift_lsr)
#define shift_asr (g_ovl->shift_asr)
#define shift_ror (g_ovl->shift_ror)
#define arm_set_nz (g_ovl->arm_set_nz)
#define arm_set_nzc_logic (g_ovl->arm_set_nzc_logic)
#define arm_set_nzcv_add (g_ovl->arm_set_nzcv_add)
#define arm_set_nzcv_adc (g_ovl->arm_set_nzcv_adc)
#define arm_set_nzcv_sub (g_ovl->arm_set_nzcv_sub)
#define arm_set_nzcv_sbc (g_ovl->arm_set_nzcv_sbc)
#define runtime_dispatch (g_ovl->runtime_dispatch)
#define runtime_dispatch_with_exchange (g_ovl->runtime_dispatch_with_exchange)
#define runtime_call_push_return (g_ovl->runtime_call_push_return)
#define runtime_call_should_return (g_ovl->runtime_call_should_return)
#define runtime_call_cancel_return (g_ovl->runtime_call_cancel_return)
#define runtime_tick (g_ovl->runtime_tick)
#define runtime_should_yield (g_ovl->runtime_should_yield)
#define runtime_mem_cycles (g_ovl->runtime_mem_cycles)
#define runtime_mul_cycles (g_ovl->runtime_mul_cycles)
#define runtime_swi (g_ovl->runtime_swi)
#define runtime_irq (g_ovl->runtime_irq)
#define runtime_mrs_cpsr (g_ovl->runtime_mrs_cpsr)
#define runtime_mrs_spsr (g_ovl->runtime_mrs_spsr)
#define runtime_msr_cpsr (g_ovl->runtime_msr_cpsr)
#define runtime_msr_spsr (g_ovl->runtime_msr_spsr)
#define runtime_read_user_reg (g_ovl->runtime_read_user_reg)
#define runtime_write_user_reg (g_ovl->runtime_write_user_reg)
#define runtime_exception_return (g_ovl->runtime_exception_return)
#define runtime_restore_cpsr_from_spsr (g_ovl->runtime_restore_cpsr_from_spsr)
#define runtime_insn_fp (g_ovl->runtime_insn_fp)
#define runtime_trace_event (g_ovl->runtime_trace_event)
#define runtime_unimplemented_op (g_ovl->runtime_unimplemented_op)
#define runtime_idle_backedge (g_ovl->runtime_idle_backedge)
#define gba_mod_function_entry (g_ovl->gba_mod_function_entry)

/* Trace kinds the text names. */
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

/* The overlay's own resume PC: nothing ever sets it, so an overlay function
 * always starts at its entry. */
static uint32_t g_runtime_resume_pc = 0;

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }

/* Overlays get no ALU-immediate override sites. */
static inline uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t immediate) {
  (void)pc;
  return immediate;
}

#endif /* OVERLAY_RUNTIME_TABLE_ONLY */

#endif
