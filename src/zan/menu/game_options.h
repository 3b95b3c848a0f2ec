// The game's own option values as the menu shows them, and the queue of
// option bytes the menu changed for the game to take.
#pragma once
#include <cstdint>

namespace zan {

// Option-block bytes 0..6 while no console runs, and what the Game Options
// reset row writes.
inline constexpr uint8_t kGameOptionDefaults[7] = {0x00, 0x01, 0x00, 0xFF, 0x00, 0x01, 0x00};

// Guarded by `g_menu_mutex`. Pending: bytes the game takes at its next
// sound-driver frame (bit k of the mask for byte k). Kept: every byte
// changed since the menu started holding the game, queued again after the
// held moment is loaded back.
extern uint8_t g_game_option_pending[8];
extern uint8_t g_game_option_pending_mask;
extern uint8_t g_game_option_kept[8];
extern uint8_t g_game_option_kept_mask;

// The current value index of game option `option` (0..11).
int game_option_value(int option);
// Byte k (0..7) of the game's option block as the running game holds it;
// the default byte (0xFF for byte 3 and 7) while no console runs.
uint8_t game_option_block_byte(int k);

}  // namespace zan
