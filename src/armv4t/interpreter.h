// Reference interpreter: executes one decoded instruction on a CpuState
// through a Bus and reports what happened and what it cost, with ARM7TDMI
// timing (base count per kind, the bus's wait cycles, the multiplier's early
// termination, one cycle for a register-specified shift, two for a pipeline
// refill). It never enters an exception itself: SWI, undefined encodings and
// kinds it does not execute come back as a status with the state untouched.
#ifndef ASHGROVE_ARMV4T_INTERPRETER_H
#define ASHGROVE_ARMV4T_INTERPRETER_H

#include <cstdint>

#include "armv4t/bus.h"
#include "armv4t/cpu.h"
#include "armv4t/decoder.h"

namespace armv4t {

enum class StepStatus : uint8_t {
  Continue = 0,           // executed without writing R15 (or condition failed); R15 advanced
  Branched = 1,           // R15 written
  ExceptionReturn = 2,    // CPSR restored from the SPSR of the mode left
  SoftwareInterrupt = 3,  // SWI whose condition passed; nothing changed
  Undefined = 4,          // undefined encoding whose condition passed; nothing changed
  NotImplemented = 5,     // UND without the flag, BLX, kinds above 43; nothing changed
};

// Precondition: s.r[15] == insn.pc and insn was decoded in the state's
// instruction set. *cycles (when not null) receives the cost on every path.
StepStatus interpret_step(CpuState& s, Bus& bus, const DecodedInsn& insn, int* cycles);

// base + 1..4 by the multiplier's significant bytes (early termination).
uint32_t multiply_cycles(uint32_t multiplier, bool is_signed, uint32_t base);

// ARM condition 0..15 against a flags byte (kFlagN..kFlagV).
bool cond_passes(uint8_t cond, uint8_t flags);

// Shifter operand of data processing: value in bits 0-31, carry-out in bit 32.
uint64_t shifter_operand(const CpuState& s, const DecodedInsn& insn);

}  // namespace armv4t

#endif
