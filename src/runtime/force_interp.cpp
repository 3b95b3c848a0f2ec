#include "runtime/force_interp.h"

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"

namespace {

// The interpreter's loads and stores go through the same routines as
// generated code, so I/O reads see caught-up hardware and writes start DMA.
class GuestAccessBus final : public armv4t::Bus {
 public:
  uint8_t read8(uint32_t address) override { return static_cast<uint8_t>(bus_read_u8(address)); }
  uint16_t read16(uint32_t address) override { return static_cast<uint16_t>(bus_read_u16(address)); }
  uint32_t read32(uint32_t address) override { return bus_read_u32(address); }
  void write8(uint32_t address, uint8_t value) override { bus_write_u8(address, value); }
  void write16(uint32_t address, uint16_t value) override { bus_write_u16(address, value); }
  void write32(uint32_t address, uint32_t value) override { bus_write_u32(address, value); }
  int access_cycles(uint32_t address, uint8_t size, bool sequential) override {
    gba::GbaBus* bus = g_current_bus;
    return bus ? bus->access_cycles(address, size, sequential) : 1;
  }
};

GuestAccessBus g_access_bus;

}  // namespace

extern "C" void force_interp_step(void) {
  gba::GbaBus* bus = g_current_bus;
  if (!bus) return;
  const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
  const uint32_t pc = g_cpu.R[15] & (thumb ? ~1u : ~3u);
  g_cpu.R[15] = pc;
  if (gba_mod_function_entry(pc, thumb ? 1 : 0, &g_cpu)) return;
  if (runtime_should_yield_inline()) return;
  // Without a BIOS image its vectors are served in place, as dispatch does.
  if (pc <= 0x3FFF && g_runtime_bios_vector_hook) {
    g_runtime_bios_vector_hook(pc);
    return;
  }

  // The fetch is not a data access: no read hook, watch or trace sees it.
  bus->cpu_pc = pc;
  bus->cpu_in_bios = pc <= 0x3FFF;
  bus->cpu_thumb = thumb ? 1 : 0;
  armv4t::DecodedInsn insn;
  uint32_t raw;
  if (thumb) {
    raw = bus->read16(pc);
    insn = armv4t::decode_thumb(static_cast<uint16_t>(raw), pc);
  } else {
    raw = bus->read32(pc);
    insn = armv4t::decode_arm(raw, pc);
  }

  armv4t::CpuState s;
  armv4t::cpu_to_interp(g_cpu, s);
  const uint32_t old_mode = g_cpu.cpsr & CPSR_MODE_MASK;
  int cycles = 1;
  const armv4t::StepStatus status = armv4t::interpret_step(s, g_access_bus, insn, &cycles);
  switch (status) {
    case armv4t::StepStatus::Continue:
    case armv4t::StepStatus::Branched:
      armv4t::cpu_from_interp(s, g_cpu);
      break;
    case armv4t::StepStatus::ExceptionReturn:
      armv4t::cpu_from_interp(s, g_cpu);
      // Lets an interrupt handler running as a nested loop see its return.
      runtime_mark_iret(old_mode);
      break;
    case armv4t::StepStatus::SoftwareInterrupt:
      runtime_tick_inline(static_cast<uint32_t>(cycles));
      g_cpu.R[15] = pc + (thumb ? 2u : 4u);
      runtime_swi(thumb ? (raw & 0xFFu) : (raw & 0xFFFFFFu));
      return;
    case armv4t::StepStatus::Undefined:
      runtime_fatal(32, "force-interp: undefined instruction 0x%08X at 0x%08X\n", raw, pc);
    case armv4t::StepStatus::NotImplemented:
      runtime_fatal(32, "force-interp: the interpreter does not execute 0x%08X at 0x%08X\n", raw, pc);
  }
  runtime_tick_inline(static_cast<uint32_t>(cycles));
}
