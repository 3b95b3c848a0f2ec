// The action hooks on the game's routines, for their installer
// (actions_install.cpp) and the files that define them; features and the
// front end ask through actions.h. Each hook returns non-zero when it has
// set R15 and the guest routine is skipped. Guest thread only.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

int next_unit_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int day_palette_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int no_random_battles_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int debug_battle_map_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int debug_scene_map_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int debug_scene_walk_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int map_loads_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int prep_navi_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int skip_move_navi_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int text_fetch_seen_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int prep_warning_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// The world-map automation and the status screens.
int status_task_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int roster_task_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int profile_roam_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int profile_command_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int profile_command_draw_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int profile_sound_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int profile_key_read_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int rmenu_draw_hook(uint32_t pc, int thumb, GbaCpuState* cpu);

}  // namespace zan
