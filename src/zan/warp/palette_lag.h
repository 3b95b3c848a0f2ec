// The palette lag's state across frames and the sky hold's, for the tests
// that drive them frame by frame.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// Eases the game's background palette toward its current colours over
// frames: idle (no `have`), easing, frozen.
struct PaletteLagState {
  float kept[256][3] = {};  // 5-bit units, 0..31
  bool have = false;
  bool frozen = false;
  // Per 15-bit colour: the generation its colour entry was written in, and
  // the eased colour R | G << 8 | B << 16. Zero-allocated on first need.
  std::vector<uint32_t> stamp;
  std::vector<uint32_t> colour;
  uint32_t generation = 0;
  std::vector<uint8_t> under_copy;
};
PaletteLagState& palette_lag_state();

// The last grey sky of map 84 and this frame's cross-fade toward the
// current one, one RGB triple a game line.
struct SkyHoldState {
  uint8_t held[160 * 3] = {};
  bool have = false;
  uint8_t mixed[160 * 3] = {};
};
SkyHoldState& sky_hold_state();

}  // namespace zan
