#include "runtime/clock.h"

#include <algorithm>
#include <chrono>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/profile.h"
#include "runtime/state_fallback.h"
#include "runtime/yield.h"

namespace {
// What the fast path reads while no console is published.
const uint8_t kNoIoRegs[0x400] = {};
const uint32_t kNoDmaStall = 0;
const uint8_t kNotHalted = 0;

enum TickRare : uint32_t {
  kTickNoConsole = 1,
  kTickFrozen = 2,
  kTickBudget = 4,
  kTickProbe = 8,
};

struct HostPump {
  bool started = false;
  int64_t last_ns = 0;
} s_pump;

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The host pump runs at most every 8 ms; the first check only starts the
// reference time.
void host_pump_check() {
  const int64_t now = monotonic_ns();
  if (!s_pump.started) {
    s_pump.started = true;
    s_pump.last_ns = now;
  }
  if (now - s_pump.last_ns > 7999999) {
    s_pump.last_ns = now;
    g_runtime_host_pump();
  }
}

// Hardware events seen by generated code's slow tick.
uint32_t s_generated_events = 0;
}  // namespace

extern "C" {
uint64_t g_runtime_clock = 0;
int64_t g_runtime_deadline = 1;
int64_t g_runtime_pending_mark = 1;
uint8_t g_runtime_in_hardware_step = 0;
uint64_t g_runtime_hw_syncs = 0;
uint64_t g_vblank_starts = 0;
uint32_t g_runtime_woke_from_halt = 0;
uint64_t g_runtime_halt_entries = 0;
int g_runtime_cycles_frozen = 0;
uint64_t g_runtime_frozen_cycles = 0;
int g_runtime_budget_armed = 0;
uint64_t g_runtime_budget_limit = 0;
uint64_t g_runtime_budget_used = 0;
uint32_t g_runtime_budget_hits = 0;
RuntimeIoRead g_runtime_last_io_read = {0, 0, 0};

RuntimeFastPath g_runtime_fast = {
    kTickNoConsole, 1, 0, 0, 0, 0, kNoIoRegs, &kNoDmaStall, &kNotHalted, kTickNoConsole, 0, 1, INT64_MAX, INT64_MAX,
};
}

uint64_t g_runtime_catch_up_steps = 0;

namespace {
// Bits of gen_tick beyond the tick's own rare word.
constexpr uint32_t kGenDmaStall = 0x100;
constexpr uint32_t kGenWakeDue = 0x200;
}  // namespace

extern "C" void runtime_generated_gates_refresh(void) {
  RuntimeFastPath& f = g_runtime_fast;
  uint32_t tick = f.tick_rare;
  uint32_t irq = 0;
  uint32_t halted = 0;
  if (const gba::GbaBus* bus = g_current_bus) {
    const gba::Io& io = bus->io;
    const bool requested = (io.ie() & io.if_flags()) != 0;
    halted = io.halted != 0 ? 1u : 0u;
    if (io.dma_stolen_cycles != 0) tick |= kGenDmaStall;
    if (requested && halted) tick |= kGenWakeDue;
    if (requested && io.ime()) irq = CPSR_I_BIT;
  }
  f.gen_tick = tick;
  f.gen_irq = irq;
  f.gen_yield = f.yield_rare | (halted ? RUNTIME_YIELD_HALTED : 0u);
  runtime_generated_floors_refresh(&f);
}

void runtime_clock_refresh_fast() {
  RuntimeFastPath& f = g_runtime_fast;
  gba::GbaBus* bus = g_current_bus;
  uint32_t rare = 0;
  if (!bus || !g_current_ppu) rare |= kTickNoConsole;
  if (g_runtime_cycles_frozen) rare |= kTickFrozen;
  if (g_runtime_budget_armed) rare |= kTickBudget;
  if (g_cycprobe_window_hi != 0) rare |= kTickProbe;
  f.tick_rare = rare;
  f.pump_step = g_runtime_host_pump ? 1u : 0u;
  if (bus) {
    f.io_regs = bus->io.regs;
    f.dma_stolen = &bus->io.dma_stolen_cycles;
    f.halted = &bus->io.halted;
  } else {
    f.io_regs = kNoIoRegs;
    f.dma_stolen = &kNoDmaStall;
    f.halted = &kNotHalted;
  }
  runtime_generated_gates_refresh();
}

extern "C" void runtime_clock_console_changed(void) {
  runtime_clock_refresh_fast();
  runtime_yield_refresh_fast();
}

uint32_t runtime_next_event(gba::GbaBus& bus, gba::Ppu& ppu) {
  uint32_t m = ppu.cycles_to_event();
  m = std::min(m, bus.io.cycles_to_timer_event());
  m = std::min(m, bus.apu.cycles_to_event());
  m = std::min(m, bus.io.cycles_to_serial_event());
  return m == 0 ? 1 : m;
}

namespace {
void call_frame_callback() {
  if (g_runtime_frame_callback) g_runtime_frame_callback();
}

void render_line(gba::GbaBus& bus, gba::Ppu& ppu) {
  const uint32_t line = ppu.line;
  const uint16_t dispcnt = bus.io.read16(gba::kDispcnt);
  if (phase_prof_on()) {
    const int64_t start = monotonic_ns();
    gba::render_scanline(ppu, line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
    phase_prof_add(static_cast<uint64_t>(monotonic_ns() - start));
  } else {
    gba::render_scanline(ppu, line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
  }
}

// Advances every device by `step` cycles, which end at or before the next
// event of each.
inline void hardware_step(gba::GbaBus& bus, gba::Ppu& ppu, uint32_t step) {
  gba::Io& io = bus.io;
  bus.apu.step(step);
  io.step_timers(step);
  io.step_serial(step);
  const uint32_t ev = ppu.step(step, static_cast<uint16_t>(io.dispstat() >> 8));
  // The interrupt enables count as they are after the step.
  const uint16_t dispstat = io.dispstat();
  const bool vblank = (ev & 0x000000FFu) != 0;
  const bool hblank = (ev & 0x0000FF00u) != 0;
  const bool vmatch = (ev & 0x00FF0000u) != 0;
  const bool wrapped = (ev & 0xFF000000u) != 0;

  if (hblank && ppu.line <= 159) {
    render_line(bus, ppu);
    io.dma_trigger(2);
  }
  if (vblank) {
    ppu.compose_frame();
    ++g_vblank_starts;
    runtime_yield_refresh_fast();
    io.dma_trigger(1);
    if (wrapped) call_frame_callback();
    if (dispstat & gba::kDispstatVBlankIrq) io.raise_irq(gba::kIrqVBlank);
    if (hblank && (dispstat & gba::kDispstatHBlankIrq)) io.raise_irq(gba::kIrqHBlank);
  } else {
    if (wrapped) call_frame_callback();
    if (hblank && (dispstat & gba::kDispstatHBlankIrq)) io.raise_irq(gba::kIrqHBlank);
  }
  if (vmatch && (dispstat & gba::kDispstatVCountIrq)) io.raise_irq(gba::kIrqVCount);
}
}  // namespace

void run_hardware(gba::GbaBus& bus, gba::Ppu& ppu, uint32_t cycles) {
  const uint8_t saved = g_runtime_in_hardware_step;
  g_runtime_in_hardware_step = 1;
  ++g_runtime_hw_syncs;
  gba::Io& io = bus.io;
  uint32_t remaining = cycles;
  while (remaining) {
    uint32_t step = remaining;
    step = std::min(step, bus.apu.cycles_to_event());
    step = std::min(step, io.cycles_to_timer_event());
    step = std::min(step, io.cycles_to_serial_event());
    step = std::min(step, ppu.cycles_to_event());
    if (step == 0) step = 1;
    hardware_step(bus, ppu, step);
    remaining -= step;
  }
  g_runtime_in_hardware_step = saved;
}

void runtime_flush_pending(gba::GbaBus& bus, gba::Ppu& ppu) {
  const uint64_t pending = runtime_pending_cycles();
  runtime_pending_set(0);
  if (pending) run_hardware(bus, ppu, static_cast<uint32_t>(pending));
}

bool runtime_account_dma_stall(gba::GbaBus& bus, gba::Ppu& ppu) {
  const uint32_t stolen = bus.io.dma_stolen_cycles;
  bus.io.dma_stolen_cycles = 0;
  if (!stolen) return false;
  const uint64_t before = g_runtime_clock;
  g_runtime_clock += stolen;
  cycprobe("dma_steal", stolen, before, g_runtime_clock);
  if (g_runtime_in_hardware_step) {
    // run_hardware is further up the stack: the stall is given to the
    // hardware with the rest of the pending cycles.
    g_runtime_deadline -= stolen;
  } else {
    runtime_flush_pending(bus, ppu);
    run_hardware(bus, ppu, stolen);
    runtime_deadline_set(runtime_next_event(bus, ppu));
  }
  return true;
}

namespace {

// The halt now under way was counted.
bool s_halt_counted = false;

void tick_after_hardware(gba::GbaBus& bus, gba::Ppu& ppu);

void tick_full(uint32_t cycles) {
  if (g_runtime_cycles_frozen) {
    g_runtime_frozen_cycles += cycles;
    return;
  }
  if (g_runtime_budget_armed) {
    g_runtime_budget_used += cycles;
    // Guest time stands still while a budget runs.
    if (g_runtime_budget_limit == 0 || g_runtime_budget_used <= g_runtime_budget_limit) return;
    ++g_runtime_budget_hits;
    g_runtime_budget_armed = 0;
    runtime_clock_refresh_fast();
  }
  gba::GbaBus* bus = g_current_bus;
  gba::Ppu* ppu = g_current_ppu;
  if (!bus || !ppu || cycles == 0) return;

  RuntimeFastPath& f = g_runtime_fast;
  if (g_runtime_host_pump) {
    f.pump_step = 1;
    if ((++f.pump_counter & 0x3FFFu) == 0) host_pump_check();
  } else {
    f.pump_step = 0;
  }

  const uint64_t before = g_runtime_clock;
  g_runtime_clock += cycles;
  cycprobe("tick", cycles, before, g_runtime_clock);
  g_runtime_deadline -= cycles;
  if (g_runtime_deadline <= 0) {
    runtime_flush_pending(*bus, *ppu);
    runtime_deadline_set(runtime_next_event(*bus, *ppu));
  }
  tick_after_hardware(*bus, *ppu);
}

// The rest of a tick once the clock is charged and the hardware caught up:
// a DMA stall, the end of a halt, an interrupt.
void tick_after_hardware(gba::GbaBus& bus_ref, gba::Ppu& ppu_ref) {
  gba::GbaBus* bus = &bus_ref;
  gba::Ppu* ppu = &ppu_ref;
  if (bus->io.dma_stolen_cycles) runtime_account_dma_stall(*bus, *ppu);

  // A halt ends as soon as an enabled request is flagged, whatever IME and
  // CPSR.I say; those decide only whether the interrupt is then taken, else
  // the guest goes on after its halting store.
  bool woke = false;
  if (bus->io.halted && !s_halt_counted) {
    s_halt_counted = true;
    ++g_runtime_halt_entries;
  }
  if (bus->io.halted && (bus->io.ie() & bus->io.if_flags()) != 0) {
    woke = true;
    g_runtime_woke_from_halt = 1;
    bus->io.halted = 0;
    s_halt_counted = false;
    runtime_flush_pending(*bus, *ppu);
    const uint64_t at = g_runtime_clock;
    g_runtime_clock += 7;
    cycprobe("irq_wake", 7, at, g_runtime_clock);
    run_hardware(*bus, *ppu, 7);
    runtime_deadline_set(runtime_next_event(*bus, *ppu));
  }
  if (bus->io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT)) {
    if (!woke) g_runtime_woke_from_halt = 0;
    runtime_irq(g_cpu.R[15]);
  }
}


// The next events of the graphics unit, timers and sound unit (the halted
// step's own measure) and of the serial port.
struct NextEvents {
  uint32_t devices;
  uint32_t serial;
};

NextEvents next_events(gba::GbaBus& bus, gba::Ppu& ppu) {
  return {std::min({ppu.cycles_to_event(), bus.io.cycles_to_timer_event(), bus.apu.cycles_to_event()}),
          bus.io.cycles_to_serial_event()};
}

}  // namespace

uint32_t runtime_tick_halted(gba::GbaBus& console, gba::Ppu& display, uint32_t budget) {
  gba::GbaBus* bus = &console;
  gba::Ppu* ppu = &display;
  RuntimeFastPath& f = g_runtime_fast;
  const bool current = g_current_bus == bus && g_current_ppu == ppu;
  uint32_t charged = 0;
  // `next` is always measured on the devices as they are at the top of the
  // loop: the short path measures them for its deadline after its step, and
  // nothing else runs before the next round.
  NextEvents next = next_events(*bus, *ppu);
  for (;;) {
    uint32_t n = next.devices;
    if (n == 0 || n == 0xFFFFFFFFu) n = 1;
    const uint32_t m = std::min(budget, n);
    // The short path is the full tick's own sequence for a tick that ends on
    // the next event with nothing pending: the catch-up is then one step of
    // every device, and the deadline after it is the next step's measure.
    const bool pump = g_runtime_host_pump != nullptr;
    if (current && f.tick_rare == 0 && m == n && runtime_pending_cycles() == 0 && g_runtime_deadline == m &&
        next.serial >= n && bus->io.dma_stolen_cycles == 0 && s_halt_counted &&
        (!pump || ((f.pump_counter + 1) & 0x3FFFu) != 0)) {
      f.pump_step = pump ? 1u : 0u;
      f.pump_counter += f.pump_step;
      g_runtime_clock += m;
      const uint8_t saved = g_runtime_in_hardware_step;
      g_runtime_in_hardware_step = 1;
      ++g_runtime_hw_syncs;
      hardware_step(*bus, *ppu, m);
      g_runtime_in_hardware_step = saved;
      next = next_events(*bus, *ppu);
      const uint32_t deadline = std::min(next.devices, next.serial);
      runtime_deadline_set(deadline == 0 ? 1 : deadline);
      gba::Io& io = bus->io;
      if (io.dma_stolen_cycles != 0 || (io.ie() & io.if_flags()) != 0) {
        tick_after_hardware(*bus, *ppu);
        runtime_generated_gates_refresh();
        next = next_events(*bus, *ppu);
      }
    } else {
      runtime_tick(m);
      if (bus->io.halted && m != budget) next = next_events(*bus, *ppu);
    }
    charged += m;
    if (!bus->io.halted || m == budget) break;
    budget -= m;
  }
  runtime_generated_gates_refresh();
  return charged;
}

extern "C" {

void runtime_tick(uint32_t cycles) {
  tick_full(cycles);
  runtime_generated_gates_refresh();
}

// Generated code counts neither ticks nor yield checks: the host pump's
// time is read at every 16th hardware event it meets (a few thousand
// cycles), the hang watchdog's at every 1,024th.
void runtime_tick_generated_slow(uint32_t cycles) {
  if (g_runtime_deadline - static_cast<int64_t>(cycles) <= 0) {
    const uint32_t n = ++s_generated_events;
    if ((n & 15u) == 0 && g_runtime_host_pump && !g_runtime_cycles_frozen && g_current_bus && g_current_ppu)
      host_pump_check();
    if ((n & 1023u) == 0) runtime_watchdog_poll();
  }
  runtime_tick(cycles);
}

void runtime_sched_reset(void) {
  runtime_pending_set(0);
  gba::GbaBus* bus = g_current_bus;
  gba::Ppu* ppu = g_current_ppu;
  if (bus && ppu) {
    bus->io.dma_stolen_cycles = 0;
    runtime_deadline_set(runtime_next_event(*bus, *ppu));
  }
  runtime_generated_gates_refresh();
}

uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, int sequential) {
  gba::GbaBus* bus = g_current_bus;
  if (!bus) return 1;
  return static_cast<uint32_t>(bus->access_cycles(addr, static_cast<uint8_t>(width & 0xFF), sequential != 0));
}

uint32_t runtime_mul_cycles(uint32_t multiplier, int is_signed, uint32_t base) {
  uint32_t m = multiplier;
  // Signed multipliers terminate early on leading ones as well as zeros.
  if (is_signed && (m & 0x80000000u)) m = ~m;
  if ((m >> 8) == 0) return base + 1;
  if ((m >> 16) == 0) return base + 2;
  if ((m >> 24) == 0) return base + 3;
  return base + 4;
}

void runtime_set_cycles_frozen(int frozen) {
  g_runtime_cycles_frozen = frozen;
  runtime_clock_refresh_fast();
}

void runtime_budget_arm(uint64_t limit) {
  g_runtime_budget_limit = limit;
  g_runtime_budget_used = 0;
  g_runtime_budget_armed = 1;
  runtime_clock_refresh_fast();
}

void runtime_budget_disarm(void) {
  g_runtime_budget_armed = 0;
  runtime_clock_refresh_fast();
}

}  // extern "C"

void runtime_host_pump_reset_for_test() { s_pump = HostPump{}; }

bool runtime_ppu_timing(uint64_t* frame_count, uint32_t* vcount) {
  const gba::Ppu* ppu = g_current_ppu;
  if (!ppu) return false;
  if (frame_count) *frame_count = __atomic_load_n(&ppu->frame, __ATOMIC_RELAXED);
  if (vcount) *vcount = __atomic_load_n(&ppu->vcount, __ATOMIC_RELAXED);
  return true;
}
