// One guest instruction through the reference interpreter, for runs where
// every instruction is interpreted (QUILLON_FORCE_INTERP) and for the PCs the
// force-interpret hook claims.
#pragma once

extern "C" {
// Interprets the instruction at R15: the function-hook check, the yield check,
// the instruction itself with its memory accesses through the guest access
// routines, SWI entry, exception return and the cycle tick.
void force_interp_step(void);
}

#include <cstdint>

// The run loop's counters that every force-interpreted step updates.
struct ForceInterpRunCounters {
  uint64_t* steps;             // +1 per instruction
  uint64_t* frame_after_step;  // set to *frame after each instruction
  const uint64_t* frame;       // the console's frame counter
  const uint8_t* quit;         // non-zero: stop before the next instruction
};

// Runs force_interp_step over and over while each instruction would take its
// common path (no yield, stop or restart request, no halt, no mod function,
// no instruction trace, no self-heal result waiting, outside the BIOS), with
// one interpreter state kept from one instruction to the next. Returns the
// number of instructions run; 0 when the first one needs the full step. A
// restart PC set by the last instruction is left for the caller.
uint64_t force_interp_run(const ForceInterpRunCounters& counters);
