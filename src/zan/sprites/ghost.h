// The ghost unit: where the game makes a unit blink by hiding its sprite on
// alternate frames, the unit is drawn steady and half transparent instead,
// through the game's own shadow copies of the blend registers. Guest thread
// only.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Once per process; ZAN_NO_GHOST switches it off.
void ghost_install();

// The game's blink toggle (R0 = the display record) and its once-a-frame
// drawing routine; both let the routine run.
int ghost_flip_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int ghost_draw_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// Puts the ghosted unit and the blend copies back as far as this module
// changed them, and forgets the ghost.
void ghost_restore();

// Back to the start state, the installation included. Tests call it.
void ghost_reset_for_tests();

}  // namespace zan
