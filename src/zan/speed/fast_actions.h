// Faster actions: the battle map's waits shortened without changing the
// game's results. Six costly routines run with the console's clock held (the
// runtime's cycle budget), the enemy's decision, its shown move and the
// walking step are repeated within a frame, and strike and spell animations
// run two guest frames per presented frame while the sound driver keeps its
// pace.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Once per process (later calls return at once).
void fast_actions_install();

// The function-entry observer, in front of the slot's previous occupant
// (always called afterwards with the same PC).
void fast_actions_on_call(uint32_t pc);

// The repeated calls' hook (both hook PCs) and the sound driver's per-frame
// routine; non-zero: the guest routine is skipped.
int fast_actions_quick_row(uint32_t pc, int thumb, GbaCpuState* cpu);
int fast_attack_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// For another hook on the sound routine: skips it (PC = LR, 1) on the frames
// fast attack skips, else 0.
int fast_attack_skip_call(GbaCpuState* cpu);

// One repeated call.
struct QuickRow {
  uint32_t hook_pc;
  uint32_t resume_pc;
  uint32_t watch_pc;  // the routine whose r0 at entry is remembered
  const char* hook;
  uint32_t flag;
  uint8_t game_byte;
  int repeats;  // at least 1
  const char* override_variable;
  const char* label;
  uint32_t entry_r0;
  int pass_count;
  unsigned long passes_with_repeats;
  unsigned long extra_calls;
};
// The three rows (rows 1 and 2 share one hook).
const QuickRow& fast_actions_row(int row);

struct FastActionsCounters {
  unsigned long holds = 0, touched_io = 0, tripped = 0;
  uint64_t held_cycles = 0;
};
FastActionsCounters fast_actions_counters();
bool fast_actions_holding();

// Tests: forget the installation, the hold, the rows' counts and the
// fast-attack state, and take the observer out of the entry slot.
void fast_actions_reset_for_test();

}  // namespace zan
