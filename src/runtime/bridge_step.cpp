// The single interpreted instruction shared by the bridge and the force step,
// ForceInterpBus, and force_interp_step.
#include "console/bus.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"
#include "runtime/interp_bridge.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/profile.h"
#include "runtime/yield.h"
#include "tools/function_hooks.h"

uint8_t ForceInterpBus::read8(uint32_t address) { return static_cast<uint8_t>(bus_read_u8(address)); }
uint16_t ForceInterpBus::read16(uint32_t address) { return static_cast<uint16_t>(bus_read_u16(address)); }
uint32_t ForceInterpBus::read32(uint32_t address) { return bus_read_u32(address); }
void ForceInterpBus::write8(uint32_t address, uint8_t value) { bus_write_u8(address, value); }
void ForceInterpBus::write16(uint32_t address, uint16_t value) { bus_write_u16(address, value); }
void ForceInterpBus::write32(uint32_t address, uint32_t value) { bus_write_u32(address, value); }
int ForceInterpBus::access_cycles(uint32_t address, uint8_t size, bool sequential) {
  return bus_->access_cycles(address, size, sequential);
}

void interp_bridge_step(armv4t::CpuState& state, gba::GbaBus& bus, armv4t::Bus& data_bus, bool from_bridge,
                        uint32_t bridge_start_pc) {
  const uint32_t pc = state.r[15];
  const bool thumb = state.thumb;
  const uint32_t old_mode = state.mode;
  bus.cpu_in_bios = pc <= 0x3FFF;
  // Open-bus reads of the bridge's direct accesses name this instruction.
  bus.cpu_pc = pc;
  bus.cpu_thumb = thumb ? 1 : 0;
  if (g_runtime_insn_trace) runtime_insn_fp();

  // The fetch is not a data access: no watch, hook or trace sees it.
  const armv4t::DecodedInsn insn =
      thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
  int cycles = 1;
  const armv4t::StepStatus result = armv4t::interpret_step(state, data_bus, insn, &cycles);
  armv4t::cpu_from_interp(state, g_cpu);
  switch (result) {
    case armv4t::StepStatus::Undefined:
    case armv4t::StepStatus::NotImplemented: {
      const char* what = result == armv4t::StepStatus::Undefined ? "Undefined" : "NotImplemented";
      if (from_bridge) {
        runtime_fatal(kBridgeTraceDepth,
                      "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss "
                      "0x%08X. The reference interpreter cannot execute this op; add its lowering in "
                      "src/armv4t/interpreter.\n",
                      what, pc, bridge_start_pc);
      }
      runtime_fatal(kBridgeTraceDepth,
                    "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot "
                    "execute this op; add its lowering in src/armv4t/interpreter.\n",
                    what, pc);
    }
    case armv4t::StepStatus::SoftwareInterrupt:
      // runtime_swi charges the SWI entry itself.
      g_cpu.R[15] = pc + (thumb ? 2u : 4u);
      runtime_swi(insn.imm24);
      return;
    case armv4t::StepStatus::ExceptionReturn:
      // Lets an interrupt handler running as a nested loop see its return.
      runtime_mark_iret(old_mode);
      break;
    case armv4t::StepStatus::Continue:
    case armv4t::StepStatus::Branched:
      break;
  }
  g_cycprobe_source = from_bridge ? "bridge" : "finterp";
  runtime_tick(static_cast<uint32_t>(cycles));
  g_cycprobe_source = "gen";
}

extern "C" void force_interp_step(void) {
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  if (gba_mod_function_entry(g_cpu.R[15], thumb, &g_cpu)) return;
  // This path is the one that runs changed code, so the yield check must not
  // trap it as stale.
  g_runtime_no_stale_check = 1;
  const bool yield = runtime_should_yield();
  g_runtime_no_stale_check = 0;
  if (yield) return;
  // Without a BIOS image its vectors are served in place, as dispatch does.
  if (g_cpu.R[15] <= 0x3FFF && g_runtime_bios_vector_hook) {
    g_runtime_bios_vector_hook(g_cpu.R[15]);
    return;
  }

  armv4t::CpuState state;
  armv4t::cpu_to_interp(g_cpu, state);
  ForceInterpBus data_bus(bus);
  interp_bridge_step(state, *bus, data_bus, false, 0);

  const uint32_t pc = g_cpu.R[15];
  bus->cpu_in_bios = pc <= 0x3FFF;
  if (bus->io.halted && pc <= 0x3FFF) bus->bios_latch = bus->open_bus_value(pc, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0);
}
