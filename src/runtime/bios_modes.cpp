// BIOS modes, the direct-boot state and the no-BIOS mode's emulation of the
// interrupt vector (0x18), its return stub (0x138) and the BIOS addresses
// its interrupt waits stand at.
#include <cstdio>

#include "runtime/bios.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/fatal.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/yield.h"

namespace {

// The opcodes the recompiled BIOS would leave in the latch at each point:
// the instruction two words past the last one it executed there.
constexpr uint32_t kLatchAfterBoot = 0xE129F000;       // MSR CPSR_fc, R0
constexpr uint32_t kLatchAfterIrqEntry = 0xE25EF004;   // SUBS PC, LR, #4
constexpr uint32_t kLatchAfterIrqReturn = 0xE55EC002;  // LDRB R12, [LR, #-2]
constexpr uint32_t kLatchAfterSwi = 0xE3A02004;        // MOV R2, #4

constexpr uint32_t kIrqReturnStub = 0x138;
constexpr uint32_t kIrqHandlerMirror = 0x03FFFFFC;

// Goes on at R15. In a run where every instruction is interpreted the
// caller's interpreting loop takes R15 from here; dispatching would run the
// handler natively (or self-heal it) in the middle of that run.
void continue_at_r15() {
  if (g_runtime_force_interp_all) return;
  runtime_dispatch(g_cpu.R[15]);
}

// STMDB SP!, {R0-R3, R12, R14} as the BIOS's interrupt stub does it.
void emulate_irq_entry() {
  runtime_tick(3);  // the branch at 0x18
  const uint32_t kept[6] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12], g_cpu.R[14]};
  const uint32_t base = g_cpu.R[13] - 24;
  uint32_t count = 1;
  for (uint32_t i = 0; i < 6; ++i) {
    count += runtime_mem_cycles(base + 4 * i, 4, i != 0);
    bus_write_u32(base + 4 * i, kept[i]);
  }
  g_cpu.R[13] = base;
  runtime_tick(count);
  g_cpu.R[0] = 0x04000000;
  runtime_tick(1);
  g_cpu.R[14] = kIrqReturnStub;
  runtime_tick(1);
  const uint32_t handler = bus_read_u32(kIrqHandlerMirror);
  runtime_tick(runtime_mem_cycles(kIrqHandlerMirror, 4, 0) + 4);
  runtime_set_bios_latch(kLatchAfterIrqEntry);
  // LDR PC enters ARM state whatever bit 0 says; T is already clear here.
  g_cpu.R[15] = handler & ~1u;
  continue_at_r15();
}

// LDMIA SP!, {R0-R3, R12, R14}; SUBS PC, LR, #4.
void emulate_irq_return() {
  const uint32_t base = g_cpu.R[13];
  uint32_t count = 2;
  uint32_t words[6];
  for (uint32_t i = 0; i < 6; ++i) {
    count += runtime_mem_cycles(base + 4 * i, 4, i != 0);
    words[i] = bus_read_u32(base + 4 * i);
  }
  g_cpu.R[13] = base + 24;
  for (int i = 0; i < 4; ++i) g_cpu.R[i] = words[i];
  g_cpu.R[12] = words[4];
  g_cpu.R[14] = words[5];
  runtime_tick(count);
  const uint32_t target = g_cpu.R[14] - 4;
  runtime_tick(3);
  runtime_set_bios_latch(kLatchAfterIrqReturn);
  const uint32_t mode = g_cpu.cpsr & CPSR_MODE_MASK;
  if (mode == ARM_MODE_USER || mode == ARM_MODE_SYSTEM) {
    // No SPSR to return to: SUBS acts as a plain flag-setting subtraction.
    arm_set_nzcv_sub(g_cpu.R[14], 4, target);
    g_cpu.R[15] = target & ~3u;
    continue_at_r15();
    return;
  }
  runtime_exception_return(target);
}

}  // namespace

extern "C" {

uint32_t g_bios_mode = 0;

void set_bios_mode(BiosMode mode) {
  g_bios_mode = static_cast<uint32_t>(mode);
  switch (mode) {
    case BIOS_MODE_HLE:
      g_runtime_swi_hook = bios_hle_swi;
      g_runtime_bios_vector_hook = nullptr;
      break;
    case BIOS_MODE_NO_BIOS:
      g_runtime_swi_hook = bios_hle_swi_strict;
      g_runtime_bios_vector_hook = bios_hle_irq_vector;
      break;
    default:
      g_runtime_swi_hook = nullptr;
      g_runtime_bios_vector_hook = nullptr;
      break;
  }
}

BiosMode bios_mode(void) { return static_cast<BiosMode>(g_bios_mode); }

const char* bios_mode_name(BiosMode mode) {
  switch (mode) {
    case BIOS_MODE_LLE: return "LLE (recompiled BIOS)";
    case BIOS_MODE_HLE: return "HLE (with LLE fallback)";
    case BIOS_MODE_NO_BIOS: return "HLE, no BIOS (experimental)";
    default: return "unknown";
  }
}

void bios_reset_direct_boot(uint32_t pc) {
  bios_reset_registers(pc);
  bus_write_u32(0x03007FFC, 0);
  // The start-up sequence leaves BG2 and BG3 with the identity transform;
  // bitmap modes and affine backgrounds that never set it rely on that.
  bios_reset_affine_identity();
  if (g_bios_mode == BIOS_MODE_NO_BIOS) runtime_set_bios_latch(kLatchAfterBoot);
}

void bios_hle_irq_vector(uint32_t pc) {
  if (pc == 0x18) {
    emulate_irq_entry();
    return;
  }
  if (pc == kIrqReturnStub) {
    emulate_irq_return();
    return;
  }
  // A wait's address is an instruction boundary where the frame's host work
  // may look. The interpreting loop checks before every step; dispatch, the
  // way generated code arrives here, does not, so the check is made here
  // before the wait's next check runs. On a yield R15 stays at the wait.
  if (!g_runtime_force_interp_all && bios_hle_is_wait(pc) && runtime_should_yield()) return;
  switch (bios_hle_wait_step(pc)) {
    case BiosWaitStep::kWaiting: return;
    case BiosWaitStep::kDone:
      // The SWI that started the wait has completed.
      runtime_set_bios_latch(kLatchAfterSwi);
      continue_at_r15();
      return;
    case BiosWaitStep::kNotAWait: break;
  }
  bios_hle_fatal("BIOS address", pc);
}

int bios_hle_swi_strict(uint8_t swi_number, uint8_t comment_low) {
  if (!bios_hle_swi(swi_number, comment_low) && !bios_hle_system_swi(swi_number)) bios_hle_fatal("SWI", swi_number);
  runtime_set_bios_latch(kLatchAfterSwi);
  return 1;
}

void bios_hle_fatal(const char* what, uint32_t value) {
  runtime_fatal(32,
                "[quillon:bios] no-BIOS mode cannot continue: %s 0x%02X has no built-in replacement (caller PC "
                "0x%08X). Run with a BIOS dump.\n",
                what, value, g_cpu.R[15]);
}

}  // extern "C"
