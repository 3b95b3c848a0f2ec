// Auto-win. The send writes the outcome-check states onto the battle task's
// two stacks exactly as the game's own code would, so the game concludes the
// battle through its normal victory path.
#include "zan/actions/auto_win.h"

#include <cstdio>

#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace zan {
namespace {

constexpr uint32_t kStateIdle = 0;
constexpr uint32_t kStateTurnGoesOn = 59;
// The highest count at which a send still fits: with 14 entries the two pushes fill indices 14 and
// 15 and leave a count of 16.
constexpr uint32_t kStackRoom = 14;  // 16 entries, two pushed

// done blocks a second send, pending lasts while the outcome check runs, and armed means that the
// next side-defeated question is still to be answered with yes. The epochs tell whether the guest
// state is still the one the send was made in.
struct State {
  bool done = false, pending = false, armed = false;
  uint64_t done_epoch = 0, armed_epoch = 0;
  bool installed = false;
};
State g_state;

const char kEnemyOutHook[] = "zan.auto-win";
const char kTaskHook[] = "zan.auto-win-task";

bool send_wanted() {
  // Read at every call: a developer may switch it on while the game runs.
  return feature_flag(FeatureFlag::debug_auto_win) ||
         env_switch("ZAN_AUTO_WIN_ANY", EnvSwitch::OnUnlessLeadingZero);
}

bool hook(const char* name, uint32_t pc, FunctionHookFn fn) {
  return register_function_hook(name, pc, 1, fn) && set_function_hook_enabled(name, 1);
}

}  // namespace

// Called for each run of the hooked routine, but acts only on the battle task's object in R0.
// After a send it first watches the check to its end; otherwise it sends when the switch is on,
// the task is idle and both stacks have room.
int auto_win_task(uint32_t, int, GbaCpuState* cpu) {
  State& s = g_state;
  if (cpu->R[0] != rel::kBattleTaskObject) return 0;
  if (s.pending) {
    const uint32_t state = bus_read_u8(rel::kBattleTaskState);
    if (state >= 47 && state <= 49) return 0;  // the outcome check still runs
    s.pending = false;
    // State 59 with the answer still unused means that the check ended without asking. The task
    // goes back to idle and the answer is withdrawn, so a later, unrelated question is not
    // answered with yes.
    if (state == kStateTurnGoesOn && s.armed) {
      s.armed = false;
      bus_write_u8(rel::kBattleTaskState, kStateIdle);
      std::fprintf(stderr, "auto_win: this battle's outcome routine (%u) declared nothing; the turn goes on\n",
                   bus_read_u8(rel::kOutcomeRoutineIdByte));
    }
    return 0;
  }
  if (!send_wanted()) return 0;
  // One send for a battle: auto_win_frame clears done at the next battle preparation or when the
  // epoch changes.
  if (s.done && s.done_epoch == g_guest_state_epoch) return 0;
  if (bus_read_u8(rel::kBattleTaskState) != kStateIdle) return 0;
  const uint32_t a = bus_read_u8(rel::kBattleStackACount);
  const uint32_t b = bus_read_u8(rel::kBattleStackBCount);
  if (a > kStackRoom || b > kStackRoom) return 0;
  const uint32_t v = bus_read_u8(rel::kBattleTaskValue);
  // State 47 runs at once, while 49 is pushed before 48 so that 48 lies on top. Both pushes carry
  // the current task value on the other stack, which keeps the two stacks equally deep.
  bus_write_u8(rel::kBattleStackA + a, v);
  bus_write_u8(rel::kBattleStackB + b, 49);
  bus_write_u8(rel::kBattleStackA + a + 1, v);
  bus_write_u8(rel::kBattleStackB + b + 1, 48);
  bus_write_u8(rel::kBattleStackACount, a + 2);
  bus_write_u8(rel::kBattleStackBCount, b + 2);
  bus_write_u8(rel::kBattleTaskState, 47);
  s.done = s.pending = s.armed = true;
  s.done_epoch = s.armed_epoch = g_guest_state_epoch;
  std::fprintf(stderr, "auto_win: the battle task sent to its outcome check\n");
  return 0;
}

int auto_win_enemy_out(uint32_t, int, GbaCpuState* cpu) {
  State& s = g_state;
  if (!s.armed) return 0;
  // Disarmed before the epoch test, so a leftover from another guest state is used up without an
  // answer.
  s.armed = false;
  if (g_guest_state_epoch != s.armed_epoch) return 0;
  const uint32_t caller = cpu->R[14] & ~1u;
  std::fprintf(stderr, "auto_win: the enemy side reported out (caller %08X)\n", caller);
  // R0 holds the answer and PC the return address with the Thumb bit removed; the game's own
  // routine does not run.
  cpu->R[0] = 1;
  cpu->R[15] = caller;
  return 1;
}

void auto_win_frame() {
  State& s = g_state;
  if (s.done && (battle_prep() || g_guest_state_epoch != s.done_epoch)) s.done = s.pending = false;
  if (s.armed && g_guest_state_epoch != s.armed_epoch) {
    s.armed = false;
    std::fprintf(stderr, "auto_win: dropped\n");
  }
}

void auto_win_install() {
  if (g_state.installed) return;
  g_state.installed = true;
  if (env_switch("ZAN_NO_AUTO_WIN", EnvSwitch::OnUnlessLeadingZero)) return;
  if (!hook(kEnemyOutHook, rel::kSideDefeatedRoutine, auto_win_enemy_out))
    std::fprintf(stderr, "auto_win: hook NOT installed\n");
  if (!hook(kTaskHook, rel::kBattleTaskRoutine, auto_win_task))
    std::fprintf(stderr, "auto_win: task hook NOT installed\n");
}

void auto_win_reset_for_tests() {
  // The hooks stay registered across a reset, so the installed mark is carried over and a later
  // install does not register them twice.
  const bool installed = g_state.installed;
  g_state = State{};
  g_state.installed = installed;
}

}  // namespace zan
