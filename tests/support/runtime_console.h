// A published console (bus and graphics unit) for tests of the clock, the
// yield check and interrupt entry, and a reset of the runtime's state around
// it. Fake "generated functions" go into small dispatch tables.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/force_interp.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/yield.h"

namespace test_support {

// Puts every clock, yield and interrupt variable back to its start value.
inline void reset_runtime_state() {
  set_current_bus(nullptr);
  set_current_ppu(nullptr);
  g_cpu = GbaCpuState{};
  g_cpu.cpsr = 0x1F;  // system mode, ARM, interrupts enabled
  g_runtime_clock = 0;
  g_vblank_starts = 0;
  g_runtime_deadline = 1;
  runtime_pending_set(0);
  g_runtime_in_hardware_step = 0;
  g_runtime_last_io_read = RuntimeIoRead{0, 0, 0};
  g_runtime_woke_from_halt = 0;
  g_runtime_cycles_frozen = 0;
  g_runtime_frozen_cycles = 0;
  g_runtime_budget_armed = 0;
  g_runtime_budget_limit = 0;
  g_runtime_budget_used = 0;
  g_runtime_budget_hits = 0;
  g_runtime_unwind_request = 0;
  g_excursion_request = 0;
  runtime_set_stop_request(0);
  runtime_set_stop_pc(0);
  g_runtime_restart_pc = 0;
  g_runtime_no_stale_check = 0;
  g_runtime_present_in_place_unwinds = 0;
  g_runtime_irq_depth = 0;
  g_runtime_iret_depth = 0;
  g_runtime_swi_hook = nullptr;
  runtime_set_force_interp_hook(nullptr);
  g_runtime_force_interp_all = 0;
  g_runtime_interp_step = force_interp_step;
  g_runtime_fast.pump_counter = 0;
  runtime_host_pump_reset_for_test();
  runtime_set_vblank_callback(nullptr);
  runtime_set_stall_present(nullptr);
  runtime_set_frame_callback(nullptr);
  runtime_set_host_pump(nullptr);
  runtime_call_truncate(0);
  runtime_call_floor_set(0);
  g_runtime_call_base = 0;
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  runtime_yield_reset_for_test();
  runtime_clock_refresh_fast();
}

struct RuntimeConsole {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu{new gba::Ppu()};

  RuntimeConsole() {
    ppu->reset();
    ppu->init();
    bus->io.ppu = ppu.get();
    set_current_bus(bus.get());
    set_current_ppu(ppu.get());
    runtime_sched_reset();
  }
  ~RuntimeConsole() {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
  }
  gba::Io& io() { return bus->io; }
  // IME on and the given IE bits enabled; IF raised with `flags`.
  void pend_irq(uint16_t enable, uint16_t flags) {
    io().set_reg16(gba::kIe, enable);
    io().set_reg16(gba::kIf, flags);
    io().regs[gba::kIme] = 1;
  }
};

// A sorted dispatch table built at run time.
struct FakeTable {
  std::vector<DispatchEntry> entries;
  void add(uint32_t pc, bool thumb, void (*fn)(void)) {
    entries.push_back(DispatchEntry{pc, static_cast<uint8_t>(thumb), 0, 0, fn});
  }
};

}  // namespace test_support
