// The card runs stage's pieces that tests and the cards stage share: the
// rain sway state, the scenery order of lifted blocks and the sway of a
// plant card. The stage itself (`card_runs`) is declared in warp_stages.h.
#pragma once
#include <cstdint>

namespace zan {

struct SceneBlock;

// Eased rain amount, the extra sway phase in seconds (kept in
// (-41.6, 41.6)) and the serial of the last frame seen (0 none).
struct RainSway {
  float amount = 0.0f;
  float phase = 0.0f;
  uint32_t last_serial = 0;
};
inline RainSway g_rain_sway;

// One frame's step of the rain sway: eases the amount toward `rain_amount`,
// advances the phase, and gives the frame's sway time in seconds and the
// sway amplitude gain.
void rain_sway_step(float rain_amount, uint32_t serial, float* sway_time, float* gain);
// ZAN_RAIN_SWAY: amplitude factor and speed factor at full rain.
void rain_sway_factors(float* amplitude, float* speed);

// Scenery order of blocks a and b: depth key (scene objects 32 nearer the
// back unless ZAN_SCENERY_SORT_TIE), then foot height, then the larger
// order tie (unless ZAN_CARD_TIE_ANY).
bool card_order_less(const SceneBlock& a, const SceneBlock& b);

// The plant wave of a block at world position sum q, and the horizontal
// offset of an upright card's vertex row yv for a sway of `sway` pixels.
float sway_wave(float sway_time, float q);
float sway_offset(float sway, float foot_row, float yv);

}  // namespace zan
