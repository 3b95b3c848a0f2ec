#include "runtime/interp_bridge.h"

#include <vector>

#include "console/bus.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/miss_fallback.h"
#include "runtime/miss_report.h"
#include "runtime/yield.h"
#include "tools/function_hooks.h"
// The hook check of every interpreted instruction tests the registry's filter
// inline first, as generated code does.
#include "runtime/generated_abi.h"

extern "C" {

int dispatch_miss(uint32_t target) {
  const uint32_t pc = target & ~1u;
  const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  dispatch_miss_note(pc, thumb);
  if (self_heal_request(pc, static_cast<uint8_t>(thumb))) {
    if (const int ran = self_heal_try_call(pc, thumb)) return ran;
  }
  return self_heal_bridge(pc, thumb, 0, 0);
}

int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget) {
  gba::GbaBus* bus = current_bus();
  if (!bus)
    runtime_fatal(kBridgeTraceDepth, "runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n",
                  pc);
  const bool caller_budget = budget != 0;
  if (!caller_budget) budget = kBridgeDefaultBudget;
  const uint32_t depth = runtime_call_depth();

  // Inside a call the bridge ends only at the return address the native
  // caller waits for; at top level LR is the best guess, and a static entry
  // ends it sooner.
  uint32_t stop;
  bool in_irq = false;
  if (stop_pc) {
    stop = stop_pc & ~1u;
  } else {
    if (depth > 0) {
      stop = runtime_call_stack_data()[depth - 1] & ~1u;
    } else {
      stop = g_cpu.R[14] & ~1u;
      dispatch_miss_note_toplevel(pc, stop);
    }
    in_irq = g_runtime_irq_depth != 0;
  }
  // With no native caller to return to, the bridge goes back to the runner
  // whenever the yield check asks, like generated code; no budget applies.
  const bool top_level = !stop_pc && depth == 0 && !in_irq;
  std::vector<uint32_t> saved;
  if (depth > 0) saved.assign(runtime_call_stack_data(), runtime_call_stack_data() + depth);

  armv4t::CpuState state;
  armv4t::cpu_to_interp(g_cpu, state);
  state.r[15] = pc;
  state.thumb = thumb != 0;
  if (thumb) state.flags |= armv4t::kFlagT;
  else state.flags &= static_cast<uint8_t>(~armv4t::kFlagT);
  // From here on g_cpu and the state agree at every instruction boundary.
  armv4t::cpu_from_interp(state, g_cpu);

  uint64_t steps = 0;
  bool handled = false;
  for (;;) {
    if (gba_mod_function_entry_inline(g_cpu.R[15], state.thumb ? 1 : 0, &g_cpu)) {
      handled = true;
      break;
    }
    if (top_level) {
      // This path runs changed code too, so the stale-code trap stays off.
      bool full = false;
      g_runtime_no_stale_check = 1;
      const bool yield = runtime_should_yield_inline_full(&full);
      g_runtime_no_stale_check = 0;
      if (yield) break;
      // The full check's callbacks may have moved the CPU.
      if (full) armv4t::cpu_to_interp(g_cpu, state);
    }
    // The bus itself is the data bus: the bridge's accesses skip the guest
    // memory routines (and with them watches and read hooks).
    // SWI entry and interrupts taken inside the tick may have moved g_cpu.
    if (interp_bridge_step(state, *bus, true, pc)) armv4t::cpu_to_interp(g_cpu, state);
    const uint32_t t = state.r[15] & ~1u;
    ++steps;
    if (!in_irq && t == stop) break;
    if (in_irq || depth == 0) {
      if (t != pc && (runtime_has_static_entry(state.r[15], state.thumb ? 1 : 0) ||
                      self_heal_has_current(t, state.thumb ? 1 : 0)))
        break;
      // With the BIOS served by the vector hook (no-BIOS and high-level
      // modes), dispatch answers BIOS PCs through that hook, so they are
      // hand-over points too; interpreting the empty BIOS would run away.
      if (t <= 0x3FFFu && g_runtime_bios_vector_hook) break;
    }
    if (steps > budget && !top_level) {
      // The state and g_cpu agree here.
      runtime_generated_gates_refresh();
      if (caller_budget) return 0;
      runtime_fatal(kBridgeTraceDepth,
                    "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
                    "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
                    pc, static_cast<unsigned long long>(kBridgeDefaultBudget), stop, g_cpu.R[15]);
    }
  }

  // The bridge's own accesses went straight to the console: generated code's
  // gates follow what they did.
  runtime_generated_gates_refresh();
  dispatch_miss_add_interpreted(pc, steps);
  bus->cpu_in_bios = g_cpu.R[15] <= 0x3FFF;
  const bool returned_through_caller = !in_irq && depth > 0;
  if (handled) {
    // The mod function did the routine's work, its return included.
    if (returned_through_caller) runtime_call_stack_restore(saved.data(), depth - 1);
    return 1;
  }
  const uint32_t cur = runtime_call_depth();
  if (returned_through_caller) {
    // Pops the entry the bridged code returned through, as a native return would.
    if (cur > depth - 1) runtime_call_stack_restore(saved.data(), depth - 1);
  } else if (cur > depth) {
    runtime_call_stack_restore(saved.data(), depth);
  }
  return 1;
}

}  // extern "C"
