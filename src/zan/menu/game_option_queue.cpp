// The option bytes the menu queued for the game.
#include "zan/menu/game_options.h"

namespace zan {

uint8_t g_game_option_pending[8] = {};
uint8_t g_game_option_pending_mask = 0;
uint8_t g_game_option_kept[8] = {};
uint8_t g_game_option_kept_mask = 0;

}  // namespace zan
