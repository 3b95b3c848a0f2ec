/* Condition tests, flag setters, register-specified shifts, PSR transfers,
 * user-bank access, exception return and the mode bank swap on `g_cpu`.
 *
 * Plain C: generated code and self-heal overlays are compiled against this
 * header as C11 as well as C++. The condition test and the flag setters are
 * inline here (generated code calls them at most once per instruction); the
 * runtime also holds one external definition of each, so their addresses can
 * go into the overlay callback table. */
#ifndef ASHGROVE_RUNTIME_CPU_STATE_H
#define ASHGROVE_RUNTIME_CPU_STATE_H

#include <stdint.h>

#include "runtime/gba_cpu_state.h"

#define CPSR_I_BIT (1u << 7)
#define CPSR_F_BIT (1u << 6)
#define CPSR_MODE_MASK 0x1Fu
#define CPSR_FLAGS_MASK 0xF0000000u

#define ARM_MODE_USER 0x10u
#define ARM_MODE_FIQ 0x11u
#define ARM_MODE_IRQ 0x12u
#define ARM_MODE_SVC 0x13u
#define ARM_MODE_ABORT 0x17u
#define ARM_MODE_UNDEFINED 0x1Bu
#define ARM_MODE_SYSTEM 0x1Fu

#ifdef __cplusplus
extern "C" {
#endif

/* The IRQ depth at which the last exception return out of IRQ mode happened;
 * the interrupt entry owns it and clears it for each handler it runs. */
extern uint32_t g_runtime_iret_depth;
/* IRQ nesting depth, 0 outside a handler (owned by the interrupt entry). */
extern uint32_t g_runtime_irq_depth;

/* Bank index of a mode: FIQ 1, IRQ 2, SVC 3, ABT 4, UND 5, anything else
 * (user, system, invalid values) 0. */
extern const uint8_t g_runtime_bank_index[11];

inline uint32_t runtime_bank_index(uint32_t mode) {
  mode &= CPSR_MODE_MASK;
  return (mode >= 0x11u && mode <= 0x1Bu) ? g_runtime_bank_index[mode - 0x11u] : 0u;
}

/* The C flag as 0 or 1. */
inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }

/* The same tests and flag updates on a CPSR value held elsewhere (a
 * straight run's copy of it): the new value is returned. */
inline int arm_psr_cond_passes(uint32_t f, uint32_t cond) {
  const uint32_t n = (f >> 31) & 1u, z = (f >> 30) & 1u, c = (f >> 29) & 1u, v = (f >> 28) & 1u;
  switch (cond & 15u) {
    case 0: return (int)z;
    case 1: return (int)!z;
    case 2: return (int)c;
    case 3: return (int)!c;
    case 4: return (int)n;
    case 5: return (int)!n;
    case 6: return (int)v;
    case 7: return (int)!v;
    case 8: return (int)(c && !z);
    case 9: return (int)(!c || z);
    case 10: return (int)(n == v);
    case 11: return (int)(n != v);
    case 12: return (int)(!z && n == v);
    case 13: return (int)(z || n != v);
    case 14: return 1;
    default: return 0;
  }
}

/* The condition test on the live CPSR. */
inline int arm_cond_passes(uint32_t cond) { return arm_psr_cond_passes(g_cpu.cpsr, cond); }

inline void arm_set_nz(uint32_t result) {
  g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | (result & CPSR_N_BIT) |
               (result == 0u ? CPSR_Z_BIT : 0u);
}

inline void arm_set_nzc_logic(uint32_t result, uint32_t carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | (result & CPSR_N_BIT) |
               (result == 0u ? CPSR_Z_BIT : 0u) | (carry != 0u ? CPSR_C_BIT : 0u);
}

/* Writes N, Z, C, V in one store; every other CPSR bit is kept. */
inline void arm_set_nzcv_bits(uint32_t result, uint32_t carry, uint32_t overflow) {
  g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_FLAGS_MASK) | (result & CPSR_N_BIT) |
               (result == 0u ? CPSR_Z_BIT : 0u) | (carry ? CPSR_C_BIT : 0u) |
               (overflow ? CPSR_V_BIT : 0u);
}

inline void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
  arm_set_nzcv_bits(result, result < a, ((~(a ^ b) & (a ^ result)) >> 31) & 1u);
}

inline void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + (uint64_t)b + (uint64_t)carry_in;
  arm_set_nzcv_bits(result, (uint32_t)(sum >> 32) & 1u, ((~(a ^ b) & (a ^ result)) >> 31) & 1u);
}

inline void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
  arm_set_nzcv_bits(result, a >= b, (((a ^ b) & (a ^ result)) >> 31) & 1u);
}

inline void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + (uint64_t)(~b) + (uint64_t)carry_in;
  arm_set_nzcv_bits(result, (uint32_t)(sum >> 32) & 1u, (((a ^ b) & (a ^ result)) >> 31) & 1u);
}

/* A straight run's flags, kept apart from the rest of its CPSR copy so that
 * a flag nothing reads costs nothing: N is bit 31 of n, Z is set when z is
 * 0, C and V are 0 or 1. */
static inline uint32_t arm_run_psr(uint32_t psr, uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
  return (psr & ~CPSR_FLAGS_MASK) | (n & CPSR_N_BIT) | (z == 0u ? CPSR_Z_BIT : 0u) | (c << 29) | (v << 28);
}

/* The same where the run has written only the flags in `written` (a
 * constant): the others are still `psr`'s, whatever their locals hold. */
static inline uint32_t arm_run_psr_part(uint32_t psr, uint32_t written, uint32_t n, uint32_t z, uint32_t c,
                                        uint32_t v) {
  return (psr & ~written) | ((written & CPSR_N_BIT) ? (n & CPSR_N_BIT) : 0u) |
         ((written & CPSR_Z_BIT) && z == 0u ? CPSR_Z_BIT : 0u) | ((written & CPSR_C_BIT) ? (c << 29) : 0u) |
         ((written & CPSR_V_BIT) ? (v << 28) : 0u);
}

static inline int arm_run_cond_passes(uint32_t n, uint32_t z, uint32_t c, uint32_t v, uint32_t cond) {
  return arm_psr_cond_passes(arm_run_psr(0u, n, z, c, v), cond);
}

static inline void arm_run_set_nz(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t result) {
  (void)c;
  (void)v;
  *n = result;
  *z = result;
}

static inline void arm_run_set_nzc_logic(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t result,
                                         uint32_t carry) {
  (void)v;
  *n = result;
  *z = result;
  *c = carry != 0u ? 1u : 0u;
}

static inline void arm_run_set_nzcv_bits(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t result,
                                         uint32_t carry, uint32_t overflow) {
  *n = result;
  *z = result;
  *c = carry != 0u ? 1u : 0u;
  *v = overflow != 0u ? 1u : 0u;
}

static inline void arm_run_set_nzcv_add(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t a, uint32_t b,
                                        uint32_t result) {
  arm_run_set_nzcv_bits(n, z, c, v, result, result < a, ((~(a ^ b) & (a ^ result)) >> 31) & 1u);
}

static inline void arm_run_set_nzcv_adc(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t a, uint32_t b,
                                        uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + (uint64_t)b + (uint64_t)carry_in;
  arm_run_set_nzcv_bits(n, z, c, v, result, (uint32_t)(sum >> 32) & 1u, ((~(a ^ b) & (a ^ result)) >> 31) & 1u);
}

static inline void arm_run_set_nzcv_sub(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t a, uint32_t b,
                                        uint32_t result) {
  arm_run_set_nzcv_bits(n, z, c, v, result, a >= b, (((a ^ b) & (a ^ result)) >> 31) & 1u);
}

static inline void arm_run_set_nzcv_sbc(uint32_t* n, uint32_t* z, uint32_t* c, uint32_t* v, uint32_t a, uint32_t b,
                                        uint32_t carry_in, uint32_t result) {
  const uint64_t sum = (uint64_t)a + (uint64_t)(~b) + (uint64_t)carry_in;
  arm_run_set_nzcv_bits(n, z, c, v, result, (uint32_t)(sum >> 32) & 1u, (((a ^ b) & (a ^ result)) >> 31) & 1u);
}

/* Register-specified shifts; C is written only when set_carry is non-zero. */
uint32_t shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry);

/* PSR transfers. field_mask: c 1, x 2, s 4, f 8. */
uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t field_mask);
void runtime_msr_spsr(uint32_t value, uint32_t field_mask);

/* User-bank registers for LDM/STM with the S bit (n taken modulo 16). */
uint32_t runtime_read_user_reg(uint32_t n);
void runtime_write_user_reg(uint32_t n, uint32_t value);

/* CPSR := SPSR of the current mode with the bank swap, then R15 = pc; only
 * R15 = pc in user and system mode. Leaving IRQ mode sets the iret marker. */
void runtime_exception_return(uint32_t pc);
/* The same CPSR restore without touching R15 or the iret marker. */
void runtime_restore_cpsr_from_spsr(void);
/* Sets the iret marker to the current IRQ depth when mode is IRQ. */
void runtime_mark_iret(uint32_t mode);

/* Moves R8..R14 between the live registers and the banks for a change from
 * mode old_mode to new_mode; does not write the CPSR. */
void runtime_bank_swap(uint32_t old_mode, uint32_t new_mode);

#ifdef __cplusplus
}
#endif

#endif
