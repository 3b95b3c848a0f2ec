// The menu's function hooks on the game's routines (`menu_install_hooks` in
// zan/menu/menu.h installs them) and the sound driver dump.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

struct Art;

// At the routine that starts the game's OPTION screen: opens the menu on
// Game Options instead (only skips it during an excursion).
int game_option_init_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// At the routine the OPTION screen polls: r0 = 0 while the menu opened from
// it stays open, 1 once it closed.
int game_option_poll_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// At the menu-sound routine: plays the menu's queued sound through the
// game's sound-effect routine (and the song test).
int menu_sound_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// At SoundMain: writes the queued option bytes into the game; then skips
// the call on the frames fast attack skips.
int game_options_write_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// Appends one record of the sound driver's state to `ZAN_MP2K_DUMP`.
void mp2k_dump_frame();

// Tests: the installer may run again, the song test is read again.
void menu_bridge_reset_for_tests();

// The bridge's calls into the look-ahead runner, the network match, the
// menu's art and the game's option block. Filled with the real ones; tests
// put their own in place with ScopedCalls (runtime/scoped_calls.h).
struct GameBridgeCalls {
  int (*excursion_active)();
  bool (*settings_vs_net_match)();
  const Art& (*load_art)();
  uint8_t (*game_option_block_byte)(int k);
};
GameBridgeCalls& game_bridge_calls();

}  // namespace zan
