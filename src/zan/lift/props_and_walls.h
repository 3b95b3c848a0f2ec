// The second half of the frame's lifting (lift_props_and_walls, zan/lift/lift.h):
// the map's props and its BG1 walls and raised fronts stood up as blocks of
// the block store, and the flame and smoke cards the cut-out pass makes of
// a map's palette-15 BG1 tiles before that.
//
// flame_cards reads the capture's map cells and scroll, the captured map-cell
// table and the terrain layers; writes g_layer_flame, g_flame_card_x,
// g_flame_card_top, g_flame_points and, on the cards' pixels, g_layer_xz,
// g_layer_y, g_layer_surface, g_layer_prop, g_layer_prop_id.
//
// lift_prop_blocks reads the prop, flame, sprite, cut-out and base layers and
// the per-cell prop grids; lift_wall_surfaces_run reads the terrain layers
// with what lies behind, the model layers, the awning layer and the under
// picture. Both write g_layer_lift, the atlas used plane, the block list and
// the ground layers; the walls also g_layer_ao, g_layer_ground_ao,
// g_lift_under_patches and g_lift_ao_swapped, the props g_layer_lift_cutout.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/layers/cutouts.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"

namespace zan {

// The cut-out pass's outputs read here (zan/layers/cutouts.h): the cut-out
// marks, the stand rows, the cells' open-front corners and card records.
// Block number + 1 of a lifted prop pixel that a BG0 cut-out keeps drawn.
inline std::vector<uint8_t> g_layer_lift_cutout;
// The model pass's mask of model sprites drawn over the map.
inline std::vector<uint8_t> g_model_over_mask;

// ---------------------------------------------------------------- flame cards

// One flame or smoke card; its number is its index in the call's list.
struct FlameGroup {
  int32_t row;      // bottom cell row
  int32_t col;      // the card's centre lies at frame x 8 col - V + 16
  int32_t xz;
  int32_t height;
  uint8_t has_depth;
  int32_t top_row;  // may be negative
};

// Frame x of each card's centre and frame row of its top, in card order.
inline std::vector<float> g_flame_card_x;
inline std::vector<float> g_flame_card_top;

void flame_cards(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
// The cards of the last call on this thread.
const std::vector<FlameGroup>& flame_card_groups();

// ---------------------------------------------------------------- props

namespace prop_lift {
// One prop of the frame: pixels sharing depth code, height and reference.
struct PropGroup {
  int32_t xz, height;
  int32_t min_x, min_y, max_x, max_y;  // inclusive
  int32_t prop_ref;                    // -1 when references are not used
  uint8_t flame, smoke;
};
}  // namespace prop_lift

struct LiftResult {
  int64_t props = 0;
  int32_t pixels = 0;
};

LiftResult lift_prop_blocks(const uint8_t* codes, int width, int height, bool enabled, int screen_x, int screen_y,
                            int origin_x, int origin_y);

// ---------------------------------------------------------------- walls

struct WallPiece {
  int32_t group;     // 0 all of the square, -1 off the model, 1.. a model group
  int32_t least_xz;  // smallest depth code of its pixels
  int32_t block;     // -1 until made
  int32_t slot_x, slot_y;
};

struct WallSquare {
  std::vector<WallPiece> pieces;
  std::vector<UnderPatch> patches;
  int32_t lifted = 0;
};

// Set when a wall lifting of this frame lifted pixels with the AO layers
// exchanged under them; the sprite lifting clears it each frame.
inline bool g_lift_ao_swapped = false;

// Lifts the wall pixels standing clear of what lies behind them; `parallel`
// puts the want rows on the row lanes, with the same result as a serial run.
// Answers the lifted pixel count.
int lift_wall_surfaces_run(int width, int height, bool walls, bool parallel);

// ---------------------------------------------------------------- check

// Everything the wall lifting writes.
struct LiftState {
  std::vector<uint8_t> lift;
  std::vector<uint8_t> atlas_used;
  std::vector<uint8_t> ground_surface;
  std::vector<uint8_t> ao;
  std::vector<uint8_t> ground_ao;
  std::vector<int32_t> ground_xz;
  std::vector<int32_t> ground_y;
  std::vector<SceneBlock> blocks;
  std::vector<UnderPatch> patches;
  int32_t atlas_height = 0;
  bool ao_swapped = false;
};
void lift_state_save(LiftState& target);

namespace props_and_walls_detail {
// The parallel check's counters so far.
long checks_made();
long checks_different();
void reset_checks();
}  // namespace props_and_walls_detail

}  // namespace zan
