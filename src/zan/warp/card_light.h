// The per-card light: `light_card` copies one lifted block's pixels from the
// frame into its block-atlas cell and lights them the way the lighting pass
// lights the ground around them, so a card matches the scene it stands in.
// Vapour cards are painted instead (vapour_cards.h). The cards stage fills
// one `CardLightJob` a frame; the job is read only while the cards are lit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zan/warp/wetness.h"

namespace zan {

struct ScenePixels;
struct WarpFrame;

// One crystal glass group: the box its props cover on the frame and its
// three brightest pixels (frame pixel indices, -1 none), brightest first.
struct CrystalRecord {
  int32_t id = -1;
  int32_t first_column = INT32_MAX, first_row = INT32_MAX;
  int32_t last_column = INT32_MIN, last_row = INT32_MIN;
  int64_t sparkle[3] = {-1, -1, -1};
};

struct CardLightJob {
  const WarpFrame* frame = nullptr;
  float time = 0.0f;              // the card clock in seconds
  const float* fire = nullptr;    // one amount a block
  const float* spell = nullptr;   // amount, red, green, blue a block
  WetState wet;
  float drip[3] = {0.0f, 0.0f, 0.0f};  // colour of the running drops
  const CrystalRecord* crystals = nullptr;
  int32_t crystal_count = 0;
  bool no_crystal = false;
  bool hidden_unlit = false;
  bool shade_twice = false;
  float shade_soft = 0.0f;
};

// Fills and lights the atlas cell of block `b`.
void light_card(const CardLightJob& job, int32_t b);

// A range pixel that walls keep lit (unless ZAN_RANGE_LIFT_SHADED is set).
bool range_lit_at(const ScenePixels& scene, size_t p);

// The drops' colour: the sky colour with its saturation held to `max_sat`.
void drip_colour(const float sky[3], float max_sat, float out[3]);

namespace card_light_detail {
// ZAN_UNIT_COOL_PULL, read at program start.
bool unit_cool_pull();
void set_unit_cool_pull(bool on);
}  // namespace card_light_detail

}  // namespace zan
