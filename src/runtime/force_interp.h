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
