// Interrupt and SWI entry: `runtime_irq` enters IRQ mode from inside
// `runtime_tick` and runs the handler to completion as a nested dispatch
// loop; `runtime_swi` hands a SWI to the high-level BIOS hook or enters SVC
// mode at the BIOS vector. Exception returns (cpu_state.h) end the nested loop
// through the iret marker.
#pragma once
#include <cstdint>

typedef int (*RuntimeSwiHook)(uint8_t swi_number, uint8_t comment_low);
typedef void (*RuntimeInterpStepFn)(void);

extern "C" {
extern uint32_t g_runtime_irq_depth;
extern uint32_t g_runtime_iret_depth;
extern uint64_t g_runtime_irq_entries;
extern uint64_t g_runtime_irq_max_depth;
// High-level BIOS call handler, non-zero = handled; null = SVC entry.
extern RuntimeSwiHook g_runtime_swi_hook;
// The runner's force-interpret-all flag (QUILLON_FORCE_INTERP).
extern uint8_t g_runtime_force_interp_all;
// Interprets the one instruction at R[15]: `force_interp_step` unless
// replaced. While empty, a step the flag or the force-interp hook claims is
// dispatched, and dispatch hands a claimed PC to the bridge itself.
extern RuntimeInterpStepFn g_runtime_interp_step;

void runtime_irq(uint32_t ret);
void runtime_swi(uint32_t imm);
}

constexpr uint32_t kIrqAbandonSteps = 4000000;
