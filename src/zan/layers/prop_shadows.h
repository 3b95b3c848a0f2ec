// Shadows of lifted blocks and prop groups, of lamps and windows, and the
// units' occlusion, glow and cover shade: the casting steps of the atlas
// pass.
//
// A caster works backwards from the receivers: for every screen pixel the
// shadow can reach it finds the world point the pixel shows, follows the
// light ray back to the picture's plane and looks the picture's mask up
// there. It reads the scene layers and writes only its own list, so casts
// of different pictures run on the row pool side by side.
//
// View offsets everywhere: C0, R0 (the game screen in the frame) and C1, R1
// (the map origin on the game screen); a world point (x, y, z) is drawn at
// column (x - z) / 2 + C0 + C1, row (x + z) / 4 - y / 2 + R0 + R1.
//
// Reads: g_block_places, g_scene_blocks, the block atlas, g_cell_tops,
// g_layer_prop, _covered, _xz, _y, _face, _base_xz, _base_y, the ground
// mask of lifted props (g_layer_ground_mask), g_lamps, g_glow_sources, the
// window pools and the model's shadow face. Writes: g_layer_ao,
// g_sun_cast_mask, g_layer_lamp_shadow, g_layer_unit_glow(_colour), the
// window pools, and the cast lists below.
#pragma once
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "zan/layers/prop_groups.h"
#include "zan/scene.h"

namespace zan {

// One shaded pixel: alpha in the top 8 bits, pixel index in the low 24.
using ShadowPixel = uint32_t;
inline ShadowPixel shadow_pixel(uint32_t alpha, uint32_t index) { return alpha << 24 | (index & 0xFFFFFFu); }
inline uint32_t shadow_alpha(ShadowPixel p) { return p >> 24; }
inline uint32_t shadow_index(ShadowPixel p) { return p & 0xFFFFFFu; }

// A cast kept from one frame to the next.
struct SunCast {
  uint32_t key = 0;
  std::vector<ShadowPixel> pixels;
  // Prop groups: the view origin at cast time and the screen relative to it.
  int32_t vx = 0, vy = 0;
  int32_t col_lo = 0, col_hi = -1, row_lo = 0, row_hi = -1;
  bool taken = false;
};
struct SunCastLists {
  std::vector<SunCast> current, previous;
};
inline SunCastLists g_unit_sun_casts;
inline SunCastLists g_prop_sun_casts;

// Pixel lists of casts no longer kept, emptied, for the next new casts to
// fill: a camera move's new casts take their storage from here rather than
// allocate. Used on the scene job's thread only, outside row bodies.
// A new cast's list starts with room for twice the longest
// cast seen, rounded up to a power of two, so that it does not grow pixel
// by pixel and the lists reach one size rather than a new one whenever a
// longer cast appears.
inline std::vector<std::vector<ShadowPixel>> g_spare_shadow_pixels;
inline size_t g_longest_shadow_cast = 0;
inline size_t shadow_list_room() {
  const size_t longest = g_longest_shadow_cast;
  return longest == 0 ? 0 : std::max<size_t>(64, std::bit_ceil(2 * longest));
}
inline void spare_shadow_pixels(std::vector<ShadowPixel>& pixels) {
  if (pixels.capacity() == 0) return;
  g_longest_shadow_cast = std::max(g_longest_shadow_cast, pixels.size());
  pixels.clear();
  g_spare_shadow_pixels.push_back(std::move(pixels));
  pixels = std::vector<ShadowPixel>();
}
inline void take_spare_shadow_pixels(std::vector<ShadowPixel>& pixels) {
  if (pixels.capacity() == 0 && !g_spare_shadow_pixels.empty()) {
    pixels = std::move(g_spare_shadow_pixels.back());
    g_spare_shadow_pixels.pop_back();
  }
  if (pixels.capacity() < g_longest_shadow_cast) pixels.reserve(shadow_list_room());
}
// The old lists go back to the pool only after the new casts (a moved prop
// shadow is made from its old one), so a frame that recasts every shadow
// takes a list for every cast it keeps: the pool keeps that many spares
// (`casts`, empty ones too) and room for more, each with the room of a new
// cast. Grows only when there are many more casts or a cast is longer than
// the room. `longest`: the longest held cast.
inline void top_up_spare_shadow_pixels(size_t casts, size_t longest) {
  g_longest_shadow_cast = std::max(g_longest_shadow_cast, longest);
  const size_t room = shadow_list_room();
  for (std::vector<ShadowPixel>& spare : g_spare_shadow_pixels)
    if (spare.capacity() < room) spare.reserve(room);
  // Short of spares, half as many again and a few more, for the casts a
  // moving view brings into sight.
  if (g_spare_shadow_pixels.size() < casts) {
    while (g_spare_shadow_pixels.size() < casts + casts / 2 + 8) {
      g_spare_shadow_pixels.emplace_back();
      g_spare_shadow_pixels.back().reserve(std::max<size_t>(room, 1));
    }
  }
}
inline std::vector<uint8_t> g_sun_cast_mask;  // strongest sun-cast alpha of the frame
inline std::atomic<int32_t> g_sun_cast_still{0}, g_sun_cast_moved{0}, g_sun_cast_cast{0};

// What the shadow casters ask of the sun model, the lighting knobs, the
// map and the window light, once a step: filled with the real ones; tests
// script them with ScopedCalls (runtime/scoped_calls.h).
struct PropShadowCalls {
  float (*shadow_strength)();
  void (*shadow_direction)(float* x, float* z);
  float (*shadow_elevation)();
  float (*shadow_slope)();
  float (*knob_ao)();
  float (*knob_glow)();
  int32_t (*scene_map_id)();
  bool (*window_shadows_on)();
  bool (*model_shadow_plane)(float normal[3], float* offset);
};
PropShadowCalls& prop_shadow_calls();

// The sun step: unit and prop shadows into g_layer_ao.
void cast_prop_shadows(int width, int height, int c0, int r0, int c1, int r1);
// Masks and keys of groups [first, end) of the step's frame.
void prepare_group_shadows(int first, int end);
// The lamp step, and its prop-group part (map 79).
void unit_lamp_shadows(int width, int height, int c0, int r0, int c1, int r1);
void prop_lamp_shadows(int width, int height, int c0, int r0, int c1, int r1, float softness);
// Whether unit block `index` owns any pixel of the lift layer (width x
// height), that is whether any of its pixels is seen.
bool block_shows_in_lift(size_t index, const SceneBlock& block, int width, int height);
// Units' shadows in the window pools, and those of the model's over faces
// (g_model_over_mask, with model_shadow_plane).
void window_sun_shadows(int width, int height, int c0, int r0, int c1, int r1);
void window_shadows(std::vector<uint8_t>& target, float dx, float dz, float slope, int width, int height, int c0,
                    int r0, int c1, int r1);
void unit_ao(int width, int height, int c0, int r0, int c1, int r1);
void unit_glow(int width, int height, int c0, int r0, int c1, int r1);
void cover_shade(int width, int height, int c0, int c1);

// A covered band of a map: the ground's light factor runs from the first
// shade at z min to the second at z max.
struct CoverShade {
  int32_t map;
  float x_min, x_max, z_min, z_max;
  float height_limit;
  float shade_z_min, shade_z_max;
};
extern const CoverShade kCoverShades[6];

namespace prop_shadows_detail {

struct View {
  int32_t width = 0, height = 0;
  int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
};

// A group's picture: its mask over its bounds (1 where the group-index map
// holds the group, and at its extra pixels) and the mask's summed-area
// table.
void build_group_mask(const PropGroup& group, int32_t index, std::span<const int32_t> map, int width, int height,
                      std::vector<uint8_t>& mask);
void build_summed_area(const uint8_t* mask, int32_t columns, int32_t rows, int32_t stride, std::vector<int32_t>& table);
// Gives the calling thread's own table its first room.
void summed_area_room();

// The light of one cast: direction toward the light on the ground (unit
// length), the slope its ray climbs per unit of ground, the softness.
struct GroupLight {
  float dx = 0.0f, dz = 0.0f, slope = 1.0f, k = 0.0f;
  bool sun_skip = true;  // pixels already in the sun's shadow receive nothing
};
// Where a group's shadow can fall: its picture's foot row F, height H,
// centre column, place point and half-width, the footprint corners (near+,
// near-, far-, far+) and height bounds of the last reach pass, and the
// screen box (rows and columns, clipped; empty when row1 < row0).
struct GroupReach {
  int32_t foot_row = 0, picture_height = 0, centre = 0;
  float x0 = 0.0f, z0 = 0.0f, base = 0.0f;
  float cx[4] = {}, cz[4] = {};
  float lowest = 0.0f, highest = 0.0f;
  int32_t row0 = 0, row1 = -1, col0 = 0, col1 = -1;
};
// False when the group casts nothing (H <= 0).
bool group_reach(const PropGroup& group, const GroupLight& light, const View& view, GroupReach& reach);
// Every soft sample of the group's picture with a non-zero count:
// emit(context, pixel index, count, blur radius). The mask's summed-area
// table is built here.
using GroupEmit = void (*)(void* context, uint32_t pixel, int32_t count, int32_t radius);
void group_samples(const PropGroup& group, const std::vector<uint8_t>& mask, const GroupReach& reach,
                   const GroupLight& light, const View& view, GroupEmit emit, void* context);

// The thread's counts of summed-area tables built (tests).
inline thread_local int64_t g_summed_area_builds = 0;
// Forgets the sun step's per-thread records and the lamp casts (tests).
void forget_sun_records();
// The strengths of the lamp casts kept from the last frame, in order.
std::vector<float> lamp_cast_strengths();

}  // namespace prop_shadows_detail

}  // namespace zan
