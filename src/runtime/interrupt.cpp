/*
 * Carries out ARM exception entry on `g_cpu` for interrupts and SWIs. `enter_mode` does the shared
 * part: bank, SPSR and CPSR. `runtime_irq` then steps the handler in a loop of its own until the
 * iret marker equals its depth, a restart is requested or the step limit is reached. Interrupts
 * may nest, so each level saves the marker and the call floor and puts them back. `runtime_swi`
 * offers the call to the hook first and otherwise dispatches the BIOS vector once, without waiting
 * for the return.
 */
#include "runtime/interrupt.h"

#include <cstdio>

#include "console/io_registers.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/force_interp.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

extern "C" {
uint32_t g_runtime_irq_depth = 0;
uint32_t g_runtime_iret_depth = 0;
uint64_t g_runtime_irq_entries = 0;
uint64_t g_runtime_irq_max_depth = 0;
RuntimeSwiHook g_runtime_swi_hook = nullptr;
uint8_t g_runtime_force_interp_all = 0;
RuntimeInterpStepFn g_runtime_interp_step = force_interp_step;
}

namespace {

constexpr uint32_t kBankIrq = 2;
constexpr uint32_t kBankSvc = 3;

// One step of the handler: interpreted when the runner forces it or the
// force-interp hook claims the PC, else dispatched.
void handler_step(uint32_t pc, int thumb) {
  const bool interpret =
      g_runtime_force_interp_all || (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb));
  if (interpret && g_runtime_interp_step) {
    g_runtime_interp_step();
    return;
  }
  runtime_dispatch(g_cpu.R[15]);
}

// Exception entry: bank swap unless already in that bank, SPSR = old CPSR,
// the new mode with I set and ARM state, F and the flags kept.
void enter_mode(uint32_t mode, uint32_t bank) {
  // The old CPSR is read before the swap and stored in the slot of the new bank, where the
  // exception return looks for it.
  const uint32_t old = g_cpu.cpsr;
  if (runtime_bank_index(old) != bank) runtime_bank_swap(old & CPSR_MODE_MASK, mode);
  g_cpu.spsr_bank[bank] = old;
  g_cpu.cpsr = (old & ~0xFFu) | (old & CPSR_F_BIT) | CPSR_I_BIT | mode;
}

}  // namespace

extern "C" {

void runtime_irq(uint32_t ret) {
  // The depth is also this call's token: the loop below ends only when the iret marker equals it.
  // It is at least 1, so a marker of 0 means no return yet.
  const uint32_t depth = ++g_runtime_irq_depth;
  ++g_runtime_irq_entries;
  if (depth > g_runtime_irq_max_depth) g_runtime_irq_max_depth = depth;
  runtime_yield_refresh_fast();
  runtime_trace_irq_depth_check(depth, g_runtime_irq_entries, ret);

  // These are the registers a called routine may clobber under the ARM calling convention. The
  // host copy gives them back to the interrupted code even if the handler is abandoned.
  const uint32_t saved[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};
  const uint32_t src = bus_read_u16(gba::kIoBase + gba::kIe) & bus_read_u16(gba::kIoBase + gba::kIf);
  runtime_trace_event(RUNTIME_TRACE_IRQ, ret, src, g_cpu.cpsr, depth);
  irq_log_record(src, ret, g_cpu.cpsr, g_runtime_woke_from_halt);

  enter_mode(ARM_MODE_IRQ, kBankIrq);
  // An IRQ handler returns with SUBS PC, LR, #4, so LR must be 4 past the address to resume at, in
  // Thumb state too.
  g_cpu.R[14] = ret + 4;
  g_cpu.R[15] = 0x18;

  const uint32_t saved_iret = g_runtime_iret_depth;
  const uint32_t saved_floor = g_runtime_call_floor;
  g_runtime_iret_depth = 0;
  runtime_call_floor_set(runtime_call_depth());

  handler_step(0x18, 0);
  bool restarted = false;
  // The step above the loop is not counted down, and the loop stops before its last one, so
  // kIrqAbandonSteps is exactly the number of steps run before giving up.
  uint32_t countdown = kIrqAbandonSteps;
  while (g_runtime_iret_depth != depth) {
    if (g_runtime_restart_pc) {
      restarted = true;
      break;
    }
    if (--countdown == 0) {
      std::fprintf(stderr,
                   "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) "
                   "\xE2\x80\x94 abandoning\n",
                   depth, kIrqAbandonSteps, g_cpu.R[15], g_cpu.cpsr);
      runtime_trace_dump(160);
      break;
    }
    handler_step(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0);
  }

  // After a restart request the registers stay as they are; the interrupted code is not resumed
  // with its old values.
  if (!restarted) {
    g_cpu.R[0] = saved[0];
    g_cpu.R[1] = saved[1];
    g_cpu.R[2] = saved[2];
    g_cpu.R[3] = saved[3];
    g_cpu.R[12] = saved[4];
  }
  --g_runtime_irq_depth;
  g_runtime_iret_depth = saved_iret;
  runtime_call_floor_set(saved_floor);
  runtime_yield_refresh_fast();
}

void runtime_swi(uint32_t imm) {
  // R15 must already point past the SWI instruction, because it becomes the return address in LR.
  const uint32_t pc = g_cpu.R[15];
  const uint32_t old = g_cpu.cpsr;
  runtime_trace_event(RUNTIME_TRACE_SWI, pc, imm, old, 0);
  // The BIOS's interrupt check flags, read on every SWI.
  const uint32_t flags = bus_read_u32(0x03007FF8u);
  swi_log_record(imm, pc, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], flags);

  if (RuntimeSwiHook hook = g_runtime_swi_hook) {
    // A Thumb SWI has an 8-bit comment field, while ARM code keeps the BIOS call number in bits
    // 16-23 of its 24-bit field: ARM imm 0x060000 gives number 6 and low comment byte 0.
    const uint32_t number = (old & CPSR_T_BIT) ? (imm & 0xFFu) : ((imm >> 16) & 0xFFu);
    if (hook(static_cast<uint8_t>(number), static_cast<uint8_t>(imm & 0xFFu))) return;
  }

  enter_mode(ARM_MODE_SVC, kBankSvc);
  g_cpu.R[14] = pc;
  g_cpu.R[15] = 8;
  runtime_tick(3);
  runtime_dispatch(8);
}

}  // extern "C"
