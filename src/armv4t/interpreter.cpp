/*
 * Wraps the step code of interpreter_step.h in ordinary functions, so callers share one
 * implementation with the fast forms.
 */
#include "armv4t/interpreter.h"

#include "armv4t/interpreter_step.h"

namespace armv4t {

bool cond_passes(uint8_t cond, uint8_t flags) { return step_detail::cond_passes_of(cond, flags); }

uint64_t shifter_operand(const CpuState& s, const DecodedInsn& d) { return step_detail::shifter_operand_of(s, d); }

uint32_t multiply_cycles(uint32_t multiplier, bool is_signed, uint32_t base) {
  return step_detail::multiply_cycles_of(multiplier, is_signed, base);
}

// Binds the shared step to Bus, whereas interpret_decoded runs it on its caller's bus type.
StepStatus interpret_step(CpuState& s, Bus& bus, const DecodedInsn& d, int* cycles) {
  return interpret_step_on(s, bus, d, cycles);
}

}  // namespace armv4t
