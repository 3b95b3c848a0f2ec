/* The guest CPU's register file: one process-wide record, `g_cpu`.
 * Generated code reads and writes its members by name, so the layout is part
 * of the contract with generated code; its 180-byte image (fields in this
 * order, little-endian, no padding) is also the "CPU0" save-state payload.
 * Plain C so that generated code compiles as C11 too. */
#ifndef ASHGROVE_RUNTIME_GBA_CPU_STATE_H
#define ASHGROVE_RUNTIME_GBA_CPU_STATE_H

#include <stdint.h>

typedef struct GbaCpuState {
  uint32_t R[16];          /* r0..r15 of the current mode; R[15] is the guest PC */
  uint32_t cpsr;           /* N31 Z30 C29 V28 I7 F6 T5, mode bits 0-4 */
  uint32_t r13_bank[6];    /* saved SP per bank index */
  uint32_t r14_bank[6];    /* saved LR per bank index */
  uint32_t spsr_bank[6];   /* SPSR per bank index; slot 0 belongs to no exception mode */
  uint32_t usr_r8_r12[5];  /* r8..r12 of non-FIQ modes, valid while in FIQ mode */
  uint32_t fiq_r8_r12[5];  /* r8..r12 of FIQ mode, valid while not in FIQ mode */
} GbaCpuState;

#define CPSR_N_BIT (1u << 31)
#define CPSR_Z_BIT (1u << 30)
#define CPSR_C_BIT (1u << 29)
#define CPSR_V_BIT (1u << 28)
#define CPSR_T_BIT (1u << 5)

#ifdef __cplusplus
extern "C" {
#endif
extern GbaCpuState g_cpu;
#ifdef __cplusplus
}
static_assert(sizeof(GbaCpuState) == 180, "CPU0 image is 180 bytes");
#endif

#endif
