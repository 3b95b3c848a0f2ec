// The computer's army: in the computer's game of a versus match the game's
// own AI commands the army. A hook on the game's side routine answers 1
// ("computer") at its turn and picker call sites; a hook on the turn routine
// logs the army's state; F7 and ZAN_AI_ARMY_AT switch the AI; ZAN_AI_TRACE,
// ZAN_AI_STATE_LOG and ZAN_AI_DUMP help to study it. In every other process
// each operation does nothing.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

void ai_army_install();
// This process is the computer's game.
bool ai_army_possible();
// ... and the AI commands its army now.
bool ai_army_playing();
void ai_army_toggle();
void ai_army_frame(uint32_t frame);

// Function-hook callbacks; non-zero skips the guest routine.
int ai_army_side_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int ai_army_fork_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// The function-entry observer of ZAN_AI_TRACE.
void ai_army_trace_hook(uint32_t pc);

// Back to the state before installation (the hooks stay registered).
void ai_army_reset_for_tests();

}  // namespace zan
