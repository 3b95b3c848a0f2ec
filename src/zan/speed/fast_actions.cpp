// Faster actions: the clock hold over six costly routines, the repeated
// enemy and walking calls, and fast attack.
#include "zan/speed/fast_actions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console/bus.h"
#include "host/host_globals.h"
#include "runtime/clock.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace zan {

namespace {

// 60 frames of 280,896 cycles: past this a hold lets time run again.
constexpr uint64_t kBudgetLimit = 0x1012B00;
constexpr double kFrameCycles = 280896.0;

const char* const kHeldNames[6] = {"cell pass A", "tile redraw", "reach map", "cell pass C", "cell pass B",
                                   "enemy choice"};

// The order is tied to the code: fast_actions_quick_row picks a row by number, and
// fast_actions_install registers only the first two, because the last two share one hook.
const QuickRow kRowTemplate[3] = {
    {rel::kQuickEnemyHook, rel::kQuickEnemyResume, rel::kQuickEnemyWatch, "zan.quick-enemy",
     static_cast<uint32_t>(FeatureFlag::quick_enemy), 0x02, 8, "ZAN_QUICK_ENEMY_X", "enemy decides", 0, 0, 0, 0},
    {rel::kFastWalkHook, rel::kFastWalkResume, rel::kFastWalkWatch, "zan.fast-walk",
     static_cast<uint32_t>(FeatureFlag::fast_walk), 0x15, 2, "ZAN_FAST_WALK_X", "walk", 0, 0, 0, 0},
    {rel::kFastWalkHook, rel::kFastWalkResume, rel::kFastWalkWatch, "zan.fast-walk",
     static_cast<uint32_t>(FeatureFlag::quick_enemy), 0x02, 4, "ZAN_QUICK_SHOW_X", "enemy shows its move", 0, 0, 0,
     0},
};

enum class Attack { none, strike, spell };

struct State {
  bool installed = false;
  bool check = false;
  bool log = false;
  bool repeats_armed = false;
  bool flag_asked = false;  // the entry hook has asked the settings once
  RuntimeFnEntryHook previous = nullptr;
  // The current hold: -1 when none.
  int held = -1;
  uint32_t hold_sp = 0;
  uint32_t hold_depth = 0;
  double hold_start_ms = 0;
  FastActionsCounters counters;
  QuickRow rows[3] = {kRowTemplate[0], kRowTemplate[1], kRowTemplate[2]};
  // Fast attack.
  bool strike_marker = false;
  bool spell_marker = false;
  Attack kind = Attack::none;
  uint32_t attack_frames = 0;
  bool skip = false;
};

State& state() {
  static State s;
  return s;
}

// Unset, empty, "0" and "01" all read as off, while "1" or "yes" reads as on.
bool on_unless_leading_zero(const char* name) {
  const char* text = env_text(name);
  return text && *text && *text != '0';
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void set_sound_off(bool off) {
  if (gba::GbaBus* bus = current_bus()) bus->apu.frozen = off ? 1 : 0;
}

// Does nothing when no hold runs. The armed flag has to be sampled before the disarm, because a
// flag that is already down is how a hold that reached its cycle limit is told from one that ended
// normally.
void end_hold() {
  State& s = state();
  if (s.held < 0) return;
  ++s.counters.holds;
  const bool still_armed = g_runtime_budget_armed != 0;
  runtime_budget_disarm();
  const uint64_t cycles = g_runtime_budget_used;
  s.counters.held_cycles += cycles;
  bool io = false;
  if (s.check) {
    access_record_start(0, g_runtime_irq_depth);
    io = access_record_has_io() != 0;
    access_record_stop();
  }
  const char* io_text = "";
  const char* cap_text = "";
  if (io) {
    ++s.counters.touched_io;
    io_text = " \xE2\x80\x94 TOUCHED I/O (not safe to hold the clock over)";
  }
  if (!still_armed) {
    ++s.counters.tripped;
    cap_text = " \xE2\x80\x94 CAP TRIPPED, time ran again";
  }
  const bool timed = s.log || s.check;
  if (timed || io || !still_armed) {
    std::fprintf(stderr, "fast_actions: %s %08X: %.2f frames (%llu cycles) skipped in %.1f ms%s%s\n",
                 kHeldNames[s.held], rel::kHeldRoutines[s.held], static_cast<double>(cycles) / kFrameCycles,
                 static_cast<unsigned long long>(cycles), timed ? now_ms() - s.hold_start_ms : 0.0, io_text,
                 cap_text);
    if (s.counters.holds % 50 == 0)
      std::fprintf(stderr, "fast_actions: %lu runs, %.1f frames skipped in all, %lu touched I/O, %lu tripped\n",
                   s.counters.holds, static_cast<double>(s.counters.held_cycles) / kFrameCycles,
                   s.counters.touched_io, s.counters.tripped);
  }
  s.held = -1;
}

void start_hold(int routine) {
  State& s = state();
  s.held = routine;
  s.hold_sp = g_cpu.R[13];
  s.hold_depth = g_runtime_irq_depth;
  runtime_budget_arm(kBudgetLimit);
  if (s.log || s.check) s.hold_start_ms = now_ms();
  if (s.check) {
    access_record_stop();
    access_record_start(1, g_runtime_irq_depth);
  }
}

int held_routine_of(uint32_t pc) {
  for (int i = 0; i < 6; ++i)
    if (rel::kHeldRoutines[i] == pc) return i;
  return -1;
}

// Speed and sound are put back only if an attack was really sped up, so the calls made while
// nothing is being animated leave the speed factor alone.
void stop_attack() {
  State& s = state();
  if (s.attack_frames != 0) {
    g_speed_factor = 1;
    set_sound_off(false);
    if (s.log)
      std::fprintf(stderr, "fast_actions: %s at 2x for %u frames\n", s.kind == Attack::spell ? "spell" : "strike",
                   s.attack_frames);
    s.attack_frames = 0;
  }
  s.skip = false;
}

}  // namespace

// A routine's return is not observed, so a hold's end is noticed at a later function entry. The
// stack grows down: for a hold begun at SP 03007E00, a call from inside at 03007DE0 keeps it
// going, while an entry at 03007E00 or above means the routine has returned. The entry that ends a
// hold does not begin another, even if it is a held routine itself.
void fast_actions_on_call(uint32_t pc) {
  State& s = state();
  // Both markers stay up until fast_attack_hook takes them at the sound driver's next call.
  if (pc == rel::kStrikeEntry) s.strike_marker = true;
  if (pc == rel::kSpellEntry) s.spell_marker = true;
  for (QuickRow& row : s.rows)
    if (row.watch_pc == pc) row.entry_r0 = g_cpu.R[0];
  if (s.held >= 0) {
    if (g_cpu.R[13] >= s.hold_sp || g_runtime_irq_depth != s.hold_depth || !g_runtime_budget_armed) end_hold();
  } else if (s.installed) {
    // This runs at every guest function entry: the settings are asked only
    // at the held routines' entries (and once, for the overrides the first
    // question applies).
    const int routine = held_routine_of(pc);
    if (routine >= 0 || !s.flag_asked) {
      s.flag_asked = true;
      // The routine test stands last so that the very first entry reaches feature_flag whatever
      // its PC. A budget that is already armed, such as that of a series of repeated calls, keeps
      // a hold from starting, since both use the same counter.
      if (feature_flag(FeatureFlag::fast_actions) && !excursion_active() && !g_runtime_budget_armed && routine >= 0)
        start_hold(routine);
    }
  }
  // A hold watches every entry for its end; the first entry asks the settings.
  runtime_fn_entry_filter_wide(kFnEntryWideFastActions, s.held >= 0 || !s.flag_asked);
  if (s.previous) s.previous(pc);
}

// Returning 1 with the PC at resume_pc sends the guest round again; returning 0 lets the hooked
// code go on. With repeats at 8, pass_count climbs from 0 to 7 over seven jumps, then the eighth
// arrival goes through and resets it, which the log shows as x8. A series also ends early when a
// condition of go fails.
int fast_actions_quick_row(uint32_t pc, int, GbaCpuState* cpu) {
  State& s = state();
  const uint8_t step = static_cast<uint8_t>(bus_read_u8(rel::kGameStepByte));
  // At the shared hook, a step byte other than 0x02 picks row 1, and the comparison with game_byte
  // below then turns away all but 0x15.
  const int index = pc == rel::kQuickEnemyHook ? 0 : (step == 0x02 ? 2 : 1);
  QuickRow& row = s.rows[index];
  // A hold still open is closed first because the series below arms the same budget.
  end_hold();
  const bool go = s.installed && feature_flag(row.flag) && !excursion_active() &&
                  row.entry_r0 == rel::kQuickStepArgument && step == row.game_byte;
  // Rows at the shared hook must not keep a half-finished count: if walking stops at pass 1 and an
  // enemy step arrives, the walking row starts from 0 next time.
  for (int i = 0; i < 3; ++i)
    if (i != index && s.rows[i].hook_pc == row.hook_pc) s.rows[i].pass_count = 0;
  if (go && row.pass_count < row.repeats - 1) {
    ++row.pass_count;
    ++row.extra_calls;
    // Armed once for the series, so the 60-frame limit covers all its repeats together instead of
    // starting afresh with each.
    if (!s.repeats_armed) {
      s.repeats_armed = true;
      runtime_budget_arm(kBudgetLimit);
    }
    cpu->R[2] = rel::kQuickStepArgument;
    cpu->R[15] = row.resume_pc;
    return 1;
  }
  if (go && s.log && row.pass_count != 0)
    std::fprintf(stderr, "fast_actions: %s x%d (%lu frames, %lu extra calls so far)\n", row.label,
                 row.pass_count + 1, row.passes_with_repeats + 1, row.extra_calls);
  if (row.pass_count != 0) ++row.passes_with_repeats;
  row.pass_count = 0;
  if (s.repeats_armed) {
    s.repeats_armed = false;
    if (s.held < 0) runtime_budget_disarm();
  }
  return 0;
}

// Attack frame 1 plays normally, 2 is skipped, 3 plays and 4 is skipped, so at double speed the
// sound driver runs on every other guest frame and keeps its tempo. A skipped frame freezes the
// sound hardware and returns straight to the driver's caller.
int fast_attack_hook(uint32_t, int, GbaCpuState* cpu) {
  State& s = state();
  if (!s.installed || excursion_active()) {
    s.strike_marker = s.spell_marker = false;
    stop_attack();
    return 0;
  }
  Attack kind = Attack::none;
  // A spell needs its marker, its setting and step byte 0x24; when one is missing, a strike marker
  // raised in the same frame still counts.
  if (s.spell_marker && feature_flag(FeatureFlag::fast_spells) && bus_read_u8(rel::kGameStepByte) == 0x24)
    kind = Attack::spell;
  else if (s.strike_marker && feature_flag(FeatureFlag::fast_attack))
    kind = Attack::strike;
  // Taken down on each call, so the speed-up lasts only while a strike or spell entry is reached
  // again between two sound frames.
  s.strike_marker = s.spell_marker = false;
  if (kind == Attack::none) {
    stop_attack();
    return 0;
  }
  g_speed_factor = 2;
  if (s.attack_frames != 0) {
    ++s.attack_frames;
    s.skip = s.attack_frames % 2 == 0;
    set_sound_off(s.skip);
    if (s.skip) {
      cpu->R[15] = cpu->R[14] & ~1u;
      return 1;
    }
    return 0;
  }
  s.kind = kind;
  s.attack_frames = 1;
  s.skip = false;
  set_sound_off(false);
  return 0;
}

// Repeats the decision fast_attack_hook left in skip, so it must run after that hook to apply to
// the same frame.
int fast_attack_skip_call(GbaCpuState* cpu) {
  if (!state().skip) return 0;
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}

void fast_actions_install() {
  State& s = state();
  if (s.installed) return;
  s.check = on_unless_leading_zero("ZAN_FAST_ACTIONS_CHECK");
  s.log = on_unless_leading_zero("ZAN_FAST_ACTIONS_LOG");
  if (g_runtime_fn_entry_hook != fast_actions_on_call) {
    s.previous = g_runtime_fn_entry_hook;
    g_runtime_fn_entry_hook = fast_actions_on_call;
    // The entries it reacts to; every entry while a hold runs and until the
    // first one has asked the settings.
    uint32_t pcs[11] = {rel::kStrikeEntry, rel::kSpellEntry};
    // Two attack entries, three watched PCs and six held routines fill the eleven places exactly;
    // another row or routine needs a larger array.
    size_t n = 2;
    for (const QuickRow& row : s.rows) pcs[n++] = row.watch_pc;
    for (uint32_t pc : rel::kHeldRoutines) pcs[n++] = pc;
    runtime_fn_entry_filter_install(fast_actions_on_call, s.previous, pcs, n);
    runtime_fn_entry_filter_wide(kFnEntryWideFastActions, true);
  }
  for (QuickRow& row : s.rows) {
    // Text that is not a number gives 0 from atoi and, like a negative value, becomes 1, which
    // means no extra call.
    if (const char* text = env_text(row.override_variable)) {
      const int n = std::atoi(text);
      row.repeats = n < 1 ? 1 : n;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const QuickRow& row = s.rows[i];
    if (!register_function_hook(row.hook, row.hook_pc, 1, fast_actions_quick_row) ||
        !set_function_hook_enabled(row.hook, 1))
      std::fprintf(stderr, "fast_actions: could not hook %08X (%s)\n", row.hook_pc, row.label);
  }
  if (!register_function_hook("zan.fast-attack", rel::kSoundVSyncRoutine, 1, fast_attack_hook) ||
      !set_function_hook_enabled("zan.fast-attack", 1))
    std::fprintf(stderr, "fast_actions: could not hook %08X (SoundVSync)\n", rel::kSoundVSyncRoutine);
  // Until this is set, the observer starts no hold and the hooks change nothing. A failed
  // registration is reported but does not prevent it.
  s.installed = true;
  if (s.check) std::fprintf(stderr, "fast_actions: CHECK mode (each run's reads and writes recorded; I/O reported)\n");
}

const QuickRow& fast_actions_row(int row) { return state().rows[row]; }
FastActionsCounters fast_actions_counters() { return state().counters; }
bool fast_actions_holding() { return state().held >= 0; }

void fast_actions_reset_for_test() {
  State& s = state();
  if (g_runtime_fn_entry_hook == fast_actions_on_call) g_runtime_fn_entry_hook = s.previous;
  runtime_fn_entry_filter_wide(kFnEntryWideFastActions, false);
  // Must come before the state is cleared, since these two fields tell whether this code armed the
  // budget.
  if (s.repeats_armed || s.held >= 0) runtime_budget_disarm();
  s = State{};
}

}  // namespace zan
