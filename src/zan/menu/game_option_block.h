// The game's own record of its OPTION settings in work RAM, read in place.
#pragma once
#include <cstdint>

namespace zan {

// Byte k (0..7) of the game's option block (options 0..2 in bytes 0..2,
// options 3..7 as bits 0..4 of byte 3, a set bit meaning the value 0,
// options 8..10 in bytes 4..6) as the running console holds it; while no
// console runs, the block as the game starts it, byte 3 (and 7) 0xFF.
// 0xFF for k outside 0..7.
uint8_t game_option_block_byte(int k);

}  // namespace zan
