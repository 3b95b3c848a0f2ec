// Auto-win, a developer switch that sends a battle to its victory: the idle
// battle task is pushed into the game's outcome check, and the next question
// whether a side is out is answered yes once.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Registers the auto-win hooks (the first call only).
void auto_win_install();
// The battle task hook: makes the send; always 0.
int auto_win_task(uint32_t pc, int thumb, GbaCpuState* cpu);
// The side-defeated hook: answers 1 for the first call after a send.
int auto_win_enemy_out(uint32_t pc, int thumb, GbaCpuState* cpu);
// Once a frame: drops a pending auto win when the guest state changed.
void auto_win_frame();
// Forgets every send (tests).
void auto_win_reset_for_tests();

}  // namespace zan
