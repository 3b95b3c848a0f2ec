// Idle-loop elision: a polling loop whose passes leave every register, the
// CPSR and the hardware untouched, and take the same number of cycles each
// time, cannot change anything before the next hardware event. After two
// identical passes of equal length, the third jumps the clock over as many
// whole passes as fit before that event.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "console/io_registers.h"
#include "runtime/clock.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/yield.h"

extern "C" uint64_t g_runtime_idle_vcount_skips;
uint64_t g_runtime_idle_vcount_skips = 0;

namespace {

struct IdleSite {
  uint32_t r[15];
  uint32_t cpsr;
  uint64_t clock;
  uint64_t syncs;
  uint64_t catch_ups;
  uint64_t period;
  int32_t streak;
  uint8_t period_valid;
  uint8_t snapshot_valid;
};

struct IdleCounters {
  uint64_t skip_ops = 0;
  uint64_t iterations = 0;
  uint64_t cycles = 0;
};

std::unordered_map<uint32_t, IdleSite>& sites() {
  static auto* map = new std::unordered_map<uint32_t, IdleSite>();  // kept for the process's life
  return *map;
}
IdleCounters s_counters;
bool s_exit_line_registered = false;

void print_exit_line() {
  if (s_counters.cycles == 0) return;
  std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
               static_cast<unsigned long long>(s_counters.iterations),
               static_cast<unsigned long long>(s_counters.cycles),
               static_cast<unsigned long long>(s_counters.skip_ops), sites().size());
  std::fflush(stderr);
}

bool read_elision_switch() {
  const bool on = env_switch("QUILLON_IDLE_ELISION", EnvSwitch::OnUnlessZero);
  if (on && !s_exit_line_registered) {
    s_exit_line_registered = true;
    std::atexit(print_exit_line);
  }
  return on;
}

// Read at program start.
bool s_elision_on = read_elision_switch();

bool vcount_spin_elision_on() {
  static const bool on = env_switch("QUILLON_VCOUNT_SPIN_ELISION", EnvSwitch::OnUnlessZero);
  return on;
}

// The loop's first instruction read an I/O register covering VCOUNT's byte.
bool is_vcount_spin(uint32_t loop_pc) {
  const RuntimeIoRead& last = g_runtime_last_io_read;
  return last.pc == loop_pc && last.addr <= gba::kIoBase + gba::kVcount && last.width != 0 &&
         static_cast<uint64_t>(last.addr) + last.width > gba::kIoBase + gba::kVcount;
}

}  // namespace

void runtime_idle_read_settings() { s_elision_on = read_elision_switch(); }
bool runtime_idle_elision_on() { return s_elision_on; }

RuntimeIdleStats runtime_idle_stats() {
  return RuntimeIdleStats{s_counters.skip_ops, s_counters.iterations, s_counters.cycles, g_runtime_idle_vcount_skips,
                          sites().size()};
}

extern "C" void runtime_idle_backedge(uint32_t loop_pc) {
  if (!s_elision_on || g_runtime_cycles_frozen || g_runtime_budget_armed) return;
  IdleSite& s = sites().try_emplace(loop_pc, IdleSite{}).first->second;
  const bool vspin = vcount_spin_elision_on() && is_vcount_spin(loop_pc);

  bool repeats = false;
  if (s.snapshot_valid) {
    bool same_syncs = g_runtime_hw_syncs == s.syncs;
    if (!same_syncs && vspin) {
      // The VCOUNT read itself counts once, together with the catch-up of
      // the hardware that read asked for.
      const uint64_t own = g_runtime_hw_syncs - (g_runtime_catch_up_steps - s.catch_ups);
      same_syncs = own == s.syncs || own == s.syncs + 1;
    }
    repeats = g_cpu.cpsr == s.cpsr && std::memcmp(g_cpu.R, s.r, sizeof(s.r)) == 0 && same_syncs &&
              g_runtime_clock != s.clock;
  }

  if (repeats) {
    const uint64_t d = g_runtime_clock - s.clock;
    if (s.period_valid && s.period == d) {
      s.streak = static_cast<int32_t>(static_cast<uint32_t>(s.streak) + 1u);
      if (s.streak > 0 && static_cast<int64_t>(d) < g_runtime_deadline) {
        const uint64_t n = static_cast<uint64_t>(g_runtime_deadline - 1) / d;
        const uint64_t skipped = d * n;
        ++s_counters.skip_ops;
        s_counters.iterations += n;
        s_counters.cycles += skipped;
        g_runtime_clock += skipped;
        g_runtime_deadline -= static_cast<int64_t>(skipped);
        if (vspin) {
          ++g_runtime_idle_vcount_skips;
          runtime_yield_refresh_fast();  // the watchdog sees a sign of life
        }
      }
    } else {
      s.period = d;
      s.period_valid = 1;
      s.streak = 0;
    }
  } else {
    s.period_valid = 0;
    s.streak = 0;
  }

  std::memcpy(s.r, g_cpu.R, sizeof(s.r));
  s.cpsr = g_cpu.cpsr;
  s.clock = g_runtime_clock;
  s.syncs = g_runtime_hw_syncs;
  s.catch_ups = g_runtime_catch_up_steps;
  s.snapshot_valid = 1;
}
