// The game's own option values as the menu shows them.
#pragma once

namespace zan {

// The current value index of game option `option` (0..11).
int game_option_value(int option);

}  // namespace zan
