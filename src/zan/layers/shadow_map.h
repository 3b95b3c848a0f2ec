// The sun shadow map of one battle scene: per 4-world-unit pixel, marched
// toward the sun over the cell heights, roofs and boxes, the height below
// which a point cannot see the sun, how far away the obstacle stands, the
// awnings' shadow band and the pixels near a shadow edge.
// Inputs: the cell-height grid, the cover mask, the two height queries.
// Outputs: the ShadowMapOut arrays (reused from build to build).
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct ShadowMapIn {
  const int32_t* heights = nullptr;  // 96 x 96 cell levels, -1 no cell
  int32_t cell_x0 = 0, cell_x1 = 0, cell_z0 = 0, cell_z1 = 0;
  int32_t origin_x = 0, origin_z = 0;  // absolute pixel of the first map pixel
  int32_t cols = 0, rows = 0;
  int32_t max_height = 0;  // levels
  float dir_x = 0.0f, dir_z = 0.0f;
  float slope = 0.0f;
  const uint8_t* cover = nullptr;  // 96 x 96, 1 where a roof or box may stand
  bool any_open = false;
  int32_t open_x0 = INT_MAX, open_x1 = INT_MIN, open_z0 = INT_MAX, open_z1 = INT_MIN;
  bool use_pool = true;
};

struct ShadowMapOut {
  std::vector<int16_t> height;      // -32768 nothing shades
  std::vector<int16_t> band_floor;  // empty without awnings
  std::vector<int16_t> band_top;
  std::vector<uint16_t> reach;      // world units, 0 nothing shades
  std::vector<uint8_t> soft_zone;   // empty when the softness is off
};

struct MarchStep {
  int32_t dx, dz;  // cell offset from the pixel's own cell
  float t;         // first even march distance inside that cell
};

// The solid query (roofs and boxes) and the awning query, each with the
// caller's context; the awning query is always asked with open = 1.
struct SolidHeightQuery {
  bool (*fn)(const void* context, float x, float z, float* height);
  const void* context;
};
struct OpenHeightQuery {
  bool (*fn)(const void* context, float x, float z, float* height, uint8_t open);
  const void* context;
};

void shadow_map_build(const ShadowMapIn& in, SolidHeightQuery solid, OpenHeightQuery open, ShadowMapOut& out);

struct RoofSet;
// The same map with both queries answered from one roof set, through a
// per-cell list of its roofs and boxes built for the call.
void shadow_map_build(const ShadowMapIn& in, const RoofSet& set, ShadowMapOut& out);
// Sizes this thread's build scratch and `out`'s arrays for a build of `in`
// over `set` without building, so that the builds that follow allocate
// nothing while the map's size holds.
void shadow_map_reserve(const ShadowMapIn& in, const RoofSet& set, ShadowMapOut& out);
// Gives each of `out`'s arrays room for a map of n pixels.
void shadow_map_reserve_arrays(ShadowMapOut& out, size_t n);
// The two queries answered from one roof set.
SolidHeightQuery solid_query_of(const RoofSet& set);
OpenHeightQuery open_query_of(const RoofSet& set);

// ZAN_SHADOW_OPEN_WHOLE and ZAN_SHADOW_EDGE_SERIAL: on when set at all.
bool shadow_open_whole_switch();
bool shadow_edge_serial_switch();

namespace shadow_map_detail {
// The 64 step lists (index 8 phase z + phase x) for a direction and span.
void march_lists(float dir_x, float dir_z, int span_x, int span_z, std::vector<MarchStep> (&lists)[64]);
// The soft radius in pixels for the longest reach and the softness.
int soft_radius(int longest_reach, float softness);
}  // namespace shadow_map_detail

}  // namespace zan
