// The flat view's renderer (draw_flat_grid, declared in warp_frame.h) and
// the buffers it keeps from call to call with their capacity. It shares the
// flat mask, the backdrop image and the moved overlay with the perspective
// frame (warp_stages.h), sized here to the whole frame.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// 1 where a pixel is lit as map ground whatever its layer code: holes of
// lifted blocks filled from the under picture, and the scene's lit-as-map
// pixels.
inline std::vector<uint8_t> g_flat_light_mask;
inline std::vector<uint8_t> g_flat_white_ref;  // the picture before the passes (white fade)
inline std::vector<uint8_t> g_flat_row_edge;   // each row's edge-fade colour
inline std::vector<uint8_t> g_flat_keep;       // keep mask of the kind overlay
inline std::vector<uint8_t> g_flat_surface;    // the kind overlay's surface kinds
inline std::vector<int32_t> g_flat_xz;         // and depth codes
inline std::vector<float> g_flat_grid_xy;      // the grid's vertices (x, y)
inline std::vector<int32_t> g_flat_grid_indices;
inline std::vector<float> g_flat_grid_panned;  // the vertices moved by the pan offset

namespace flat_grid_detail {
// Forgets the size the grid was built for.
void reset_for_tests();
}  // namespace flat_grid_detail

}  // namespace zan
