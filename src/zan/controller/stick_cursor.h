// The analog-stick cursor: the left stick glides the battle map's hand over
// the cells (the game's cursor cell follows it) and moves the world map's
// sword pointer, through four hooks on the game's cursor routines.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Test input that replaces the live stick for calls first..last.
struct StickTestEntry {
  int32_t first_call;
  int32_t last_call;
  float x;
  float y;
};

// Registers the cursor hooks (the first call only).
void stick_cursor_install();
// Hook callbacks: the task and world hooks always return 0; the hand and
// pieces hooks return 1 when they re-enter the routine with the hand's
// free position.
int stick_cursor_task(uint32_t pc, int thumb, GbaCpuState* cpu);
int stick_cursor_hand(uint32_t pc, int thumb, GbaCpuState* cpu);
int stick_cursor_pieces(uint32_t pc, int thumb, GbaCpuState* cpu);
int stick_cursor_world(uint32_t pc, int thumb, GbaCpuState* cpu);
// The cursor may stand on that cell of the game's map.
bool map_cell_ok(int x, int y);
// Puts the hand on its cell's centre and height.
void stick_cursor_snap();

// The hand as the hooks hold it (world units; free = off its cell centre).
struct StickHand {
  int cell_x, cell_y;
  float x, y, height;
  bool free;
};
StickHand stick_cursor_hand_state();
// Forgets the hand, the pointer and the call counter, and reads the
// switches again (tests).
void stick_cursor_reset_for_tests();

}  // namespace zan
