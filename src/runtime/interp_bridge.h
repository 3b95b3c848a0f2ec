// The interpreter bridge: runs guest code that has no native code through
// the reference interpreter until native code can take over again.
//
// - dispatch_miss: the last resort of runtime_dispatch; records the miss,
//   asks self-heal, otherwise bridges.
// - self_heal_bridge: interprets from a PC to the return address the
//   innermost native caller waits for, to a PC with a static entry or an
//   installed healed entry, or to an entry a mod function handles. Bridged
//   code with no native caller (top level, outside interrupts) also returns
//   when the yield check asks, as generated code does, so that a main loop
//   running from RAM goes back to the runner once a frame instead of
//   running into the instruction budget.
// - force_interp_step: one instruction at R15, for fully interpreted runs and
//   the PCs the force-interpret hook claims.
//
// Handing back is safe at any instruction boundary because g_cpu always holds
// the whole guest state and native callers check R15 after a dispatch.
#pragma once
#include <cstdint>

#include "armv4t/cpu.h"

namespace gba {
class GbaBus;
}

constexpr uint64_t kBridgeDefaultBudget = 200000000;
constexpr uint32_t kBridgeTraceDepth = 96;

extern "C" {
// target: bit 0 ignored; the mode is the CPSR T bit.
int dispatch_miss(uint32_t target);
// pc even; stop_pc 0 = choose; budget 0 = kBridgeDefaultBudget (running out
// of it is then fatal). 1: stopped at a hand-over point; 0: a given budget ran out.
int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget);
void force_interp_step(void);
}

// One interpreted instruction on a state equal to g_cpu: fetch through the
// console bus (decoded once per PC while its bytes stay the same), execute
// with data accesses through the console bus itself, then SWI entry,
// exception-return marking and the cycle charge. On return g_cpu holds the
// result; true when an SWI or the full tick (an interrupt entry) may have
// moved g_cpu past the state, which must then be read again.
// `bridge_start_pc` names the bridged miss in the fatal message; the force
// step passes `from_bridge` false.
bool interp_bridge_step(armv4t::CpuState& state, gba::GbaBus& bus, bool from_bridge, uint32_t bridge_start_pc);
