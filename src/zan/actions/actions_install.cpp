// Registration of the action hooks, in a fixed order, once per process.
#include <cstdio>

#include "host/host_globals.h"
#include "runtime/env.h"
#include "tools/function_hooks.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/actions/actions_state.h"
#include "zan/release.h"

namespace zan {
namespace {

// Set at the first install before ZAN_NO_ACTIONS is looked at, so that switch counts only then;
// later calls do nothing until actions_reset_for_tests clears this.
bool g_installed = false;

bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

// The enable call is made only after the registration succeeded; true means that both worked.
bool hook(const char* name, uint32_t pc, FunctionHookFn fn) {
  return register_function_hook(name, pc, 1, fn) && set_function_hook_enabled(name, 1);
}

// A failure is printed and the install goes on, so one missing hook does not keep the later ones
// out.
void hook_or_say(const char* name, uint32_t pc, FunctionHookFn fn, const char* failure) {
  if (!hook(name, pc, fn)) std::fprintf(stderr, "actions: %s NOT installed\n", failure);
}

}  // namespace

void actions_install() {
  if (g_installed) return;
  g_installed = true;
  if (on("ZAN_NO_ACTIONS")) return;
  // Set only past the ZAN_NO_ACTIONS check: with the module switched off the pointer keeps the
  // value it had.
  g_input_event_hook = on_input_event;

  hook_or_say("zan.next-unit", rel::kNextUnitRoutine, next_unit_hook, "next-unit hook");
  hook_or_say("zan.status-unit", rel::kStatusTaskRoutine, status_task_hook, "status-unit hook");
  if (!on("ZAN_NO_DAY_PALETTE"))
    hook_or_say("zan.day-palette", rel::kDayPaletteRoutine, day_palette_hook, "day-palette hook");
  hook_or_say("zan.roster-status-unit", rel::kRosterTaskRoutine, roster_task_hook, "roster-status-unit hook");
  // The chain stops at the first hook that fails. Those registered before it stay in place, and
  // one message stands for the whole group.
  if (!hook("zan.profile-roam", rel::kProfileRoamRoutine, profile_roam_hook) ||
      !hook("zan.profile-command", rel::kProfileCommandRoutine, profile_command_hook) ||
      !hook("zan.profile-command-draw", rel::kProfileCommandDrawRoutine, profile_command_draw_hook) ||
      !hook("zan.profile-sound", rel::kProfileSoundRoutine, profile_sound_hook) ||
      !hook("zan.profile-key-read", rel::kProfileKeyReadRoutine, profile_key_read_hook))
    std::fprintf(stderr, "actions: world-map profile hooks NOT installed\n");
  hook_or_say("zan.rmenu-draw", rel::kRMenuDrawRoutine, rmenu_draw_hook, "R menu draw hook");
  hook_or_say("zan.no-random-battles", rel::kRandomBattleRoutine, no_random_battles_hook, "no-random-battles hook");
  hook_or_say("zan.debug-battle-map", rel::kDebugBattleMapRoutine, debug_battle_map_hook, "battle-map hook");
  hook_or_say("zan.debug-scene-map", rel::kDebugSceneMapRoutine, debug_scene_map_hook, "scene-map hook");
  hook_or_say("zan.map-loads", rel::kMapLoadRoutine, map_loads_hook, "map-load hook");
  hook_or_say("zan.debug-scene-walk", rel::kDebugSceneWalkRoutine, debug_scene_walk_hook, "scene-walk hook");
  // One switch covers four hooks. The last two are reported as a pair because skip_move_navi_hook
  // publishes the address and length that text_fetch_seen_hook stored.
  if (!on("ZAN_NO_SKIP_MOVE_NAVI")) {
    hook_or_say("zan.prep-navi", rel::kPrepNaviRoutine, prep_navi_hook, "prep-NAVI hook");
    if (!hook("zan.skip-move-navi", rel::kMessageWaitRoutine, skip_move_navi_hook) ||
        !hook("zan.text-fetch-seen", rel::kTextFetchRoutine, text_fetch_seen_hook))
      std::fprintf(stderr, "actions: move-NAVI hooks NOT installed\n");
    hook_or_say("zan.prep-warning-window", rel::kPrepWarningRoutine, prep_warning_hook, "prep-warning hook");
  }
  std::fflush(stderr);
}

// Puts the module's own state back and lets actions_install run again; the function hooks are not
// unregistered here. The input pointer is cleared only while it still holds on_input_event, so a
// hook set by another owner survives.
void actions_reset_for_tests() {
  g_installed = false;
  if (g_input_event_hook == on_input_event) g_input_event_hook = nullptr;
  actions_detail::reset_actions_state();
  actions_detail::reset_next_unit();
  actions_detail::reset_navi();
  actions_detail::reset_map_hooks();
  actions_detail::reset_viewer();
  actions_detail::reset_world_profile();
}

}  // namespace zan
