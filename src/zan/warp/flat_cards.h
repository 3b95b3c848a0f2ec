// "warp.flat": which view pixels are scene and which interface, the spell
// and fall cards that carry the scene during a spell and on the fall scene,
// and the moved overlay with the debug text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct ScenePixels;
struct WarpCam;

// A point (x, y) of depth d standing on height r, projected as the card's
// anchor: its place on screen and the card's scale there.
struct CardPoint {
  float x, y, scale;
};
CardPoint card_project(const WarpCam& cam, float x, float y, float depth, float row);

// Fills g_flat_mask (one byte a view pixel): 1 scene, 0 interface. `mark`
// is the under mark, or null.
void build_flat_mask(const ScenePixels& scene, const uint8_t* codes, const uint8_t* mark, int32_t width, int32_t view_x,
                     int32_t view_y, int32_t view_w, int32_t view_h);

// Draws `text` in the 3 x 5 font over a dark box into g_moved_mask and
// g_moved_rgb, which the caller has sized to width x height pixels.
void draw_text_grid(const char* text, int width, int height);

// The cards' buffers, one entry a view pixel (the columns: view_w + 1).
inline std::vector<uint8_t> g_card_mask;
inline std::vector<uint8_t> g_card_tint;
inline std::vector<float> g_card_columns;

}  // namespace zan
