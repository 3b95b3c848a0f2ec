// The window light and HUD glow quads that follow the weather in the
// overlay mesh (add_overlay_quads, declared in warp_stages.h).
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// The overlay mesh, rebuilt on every call: positions (two floats a vertex),
// colours (r | g << 8 | b << 16 | alpha << 24), the plain group's triangles
// and, while building, the second group's.
inline std::vector<float> g_overlay_xy;
inline std::vector<uint32_t> g_overlay_rgba;
inline std::vector<int32_t> g_overlay_indices;
inline std::vector<int32_t> g_overlay_mode_indices;

// One quad of one colour: plain group 4 vertices (v, v+1, v+2), (v, v+2,
// v+3); second group 6 vertices, two separate triangles.
void add_light_quad(float x0, float y0, float x1, float y1, uint32_t colour, bool second_group);

}  // namespace zan
