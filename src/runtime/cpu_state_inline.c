/* The one external definition of each inline routine of cpu_state.h, for
 * code compiled without inlining and for the overlay callback table. Built
 * as C11, which also keeps the header honest for generated C code. */
#include "runtime/cpu_state.h"

extern inline uint32_t runtime_bank_index(uint32_t mode);
extern inline uint32_t cpsr_c(void);
extern inline int arm_psr_cond_passes(uint32_t f, uint32_t cond);
extern inline int arm_cond_passes(uint32_t cond);
extern inline void arm_set_nz(uint32_t result);
extern inline void arm_set_nzc_logic(uint32_t result, uint32_t carry);
extern inline void arm_set_nzcv_bits(uint32_t result, uint32_t carry, uint32_t overflow);
extern inline void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
extern inline void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
extern inline void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
extern inline void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
