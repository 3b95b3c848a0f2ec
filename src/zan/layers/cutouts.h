// The map's upright props stood up as cards on their cell's ground.
//
// propbase_pass ("scene.propbase") keeps the depth, height and surface
// layers as they are before any prop is placed; cutouts_pass
// ("scene.cutouts") finds the frame pixels that show each prop cell's prop
// (spires, pots, bushes, rocks, pines, top stands, hand-drawn shapes) and
// the map's placed shapes, gives them a card's depth and height, marks them
// as prop pixels and leaves per-cell card records; spread_pass
// ("scene.spread") grows the box-filled prop pixels over the fringe of their
// art, at most 24 steps.
//
// Reads: the layer codes, the captured cell table and terrain records, the
// terrain, roof and awning layers, g_layer_flame, g_pixel_layers,
// g_fill_frame_rgb, the unit-body priorities. Writes: g_layer_prop,
// g_layer_prop_id, g_layer_xz, g_layer_y, g_layer_surface on cut-out pixels,
// g_layer_cutout_mark, g_layer_stand, the base layers, and the per-cell
// records below.
#pragma once
#include <climits>
#include <cstdint>
#include <vector>

#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace zan {

// A cell's card as the lift code and the prop light read it.
struct CutoutCard {
  int32_t column;      // frame column of the card's centre; -1 no card
  int32_t flat_width;  // 32 a flat or step card, 0 a corner card
  int32_t left_step;   // height units above the ground, step cards only
  int32_t right_step;
};
inline constexpr CutoutCard kNoCutoutCard{-1, 0, 0, 0};

// Apex of a pine card's triangle.
struct PineApex {
  int32_t column;  // INT_MIN: no pine
  int32_t top;
};
inline constexpr PineApex kNoPineApex{INT_MIN, 0};

// The area a spire-branch prop may take: x0 <= column < x1, y0 <= row < y1.
struct PropBox {
  int32_t x0, y0, x1, y1;
};

// A BG1-shape pixel that a nearer prop hides; the BG1 shapes pass fills the
// list, the cut-out pass empties it.
struct HiddenPropPixel {
  int32_t shape, cell, x, y, xz, height;
};

// Per cell of the 96 x 96 grid, reset by every cut-out pass.
inline std::vector<CutoutCard> g_cutout_cards;
inline std::vector<uint8_t> g_cutout_open_front;  // 1: a corner card with nothing taller in front
inline std::vector<PineApex> g_pine_apex;
// Box-filled prop pixels: the cut-out pass fills them, the spread pass grows
// from them in order and appends what it takes.
inline std::vector<uint32_t> g_spread_seeds;
inline std::vector<HiddenPropPixel> g_hidden_prop_pixels;

// Whether the pixel may become a prop pixel: no awning or flame card over
// it, and BG1 on top, or BG0 on top over nothing covered.
bool pixel_takes_prop(zan_focus_detail::SceneBuild& build, uint32_t pixel);
// Whether the pixel is closed to a prop pixel of depth code `depth` and
// height `height`: more than ZAN_PROP_BELOW (2) rows under the prop's foot,
// or a top face of a floor cell in front of the prop.
bool prop_pixel_hidden(zan_focus_detail::SceneBuild& build, uint32_t pixel, int32_t depth, int32_t height);

// The pass's call into the lift, once a pass: the flame cards it keeps
// props off. Filled with the real one; tests put theirs in place with
// ScopedCalls (runtime/scoped_calls.h).
struct CutoutPassCalls {
  void (*flame_cards)(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x,
                      int origin_y);
};
CutoutPassCalls& cutout_pass_calls();

namespace cutouts_detail {
// Frees the calling thread's scratch (tests measure a fresh run with it).
void release_scratch();
}  // namespace cutouts_detail

}  // namespace zan
