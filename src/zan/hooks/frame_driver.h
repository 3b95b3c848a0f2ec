// The game layer's per-frame driver: what it tells the rest of the game
// layer about the frame it classified.
#pragma once

namespace zan {

// The frame shows the battle map's layout (the wider view applies).
bool ws_battle_view();

}  // namespace zan
