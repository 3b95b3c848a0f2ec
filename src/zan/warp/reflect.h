// Reflection rays shared by the water, the ice and the wet floor. From a
// reflecting pixel one ray climbs the flat picture row by row through the
// scene's depth codes until it meets what stands in front of it, leaves
// the scene through the backdrop (the sky), runs out of reach or leaves the
// picture. With a camera its column drifts away from the perspective centre
// as it climbs.
//
// `block_rays` traces one ray per block of reflecting pixels (1 x 1, or
// 2 x 2 with ZAN_REFL_HALF) on the row pool, and with a keep reuses every
// other row's rays from the frame before. `ray_skip` builds, once a frame,
// the 8-row band table that lets a ray jump where nothing can stop it.
#pragma once
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/warp/round_half.h"

namespace zan {

struct ScenePixels;
struct WarpCam;
class RowPool;

// One ray's result. Without a keep the colours point into the effect's
// picture copy or the block atlas; with one, into the pixel's RayCell.
struct RayHit {
  const uint8_t* hit;  // first pixel hit, null when none within reach
  float dist;          // steps x step length x 0.25; 0 without a hit
  const uint8_t* sky;  // where the ray left the scene, or the sky above a hit figure
  int32_t row;         // last picture row examined
};

// One traced ray as kept across frames.
struct RayCell {
  uint8_t hit_rgb[3];
  uint8_t sky_rgb[3];
  uint8_t has_hit;
  uint8_t has_sky;
  float dist;
  int32_t row;
};

// The previous frame's rays of one effect.
struct RayKeep {
  std::vector<RayCell> cells, prev_cells;
  std::vector<uint8_t> state, prev_state;  // 0 not traced, 1 reused, 3 traced
  int32_t width = 0, height = 0;
  int32_t view_x = 0, view_y = 0;
  float cam_pitch = 0.0f, cam_cxp = 0.0f, cam_k = 0.0f;
  uint32_t serial = 0;
  uint32_t frames = 0;
  uint8_t valid = 0;
  int64_t traced_total = 0, kept_total = 0;
};

// The 8-row band table, keyed on the frame size, the effects generation
// and four layer pointers.
struct RaySkip {
  int32_t width = 0, height = 0;
  uint32_t generation = 0;
  const void* key_xz = nullptr;
  const void* key_lift = nullptr;
  const void* key_layers = nullptr;
  const void* key_surface = nullptr;
  std::vector<int32_t> band_max_xz;  // band b, column c at b x width + c
  std::vector<uint8_t> band_special;  // any lifted or sky pixel in the band's column
  // The layers the table was made from: a new lighting step over the same
  // layers keeps the table.
  std::vector<int32_t> seen_xz;
  std::vector<uint8_t> seen_lift, seen_sky;
};

// Marches one ray from (x, y). `mask` marks with 1 the reflecting surface
// the ray passes through; `runs` (first row of each mask-1 pixel's column
// run) and `bands` only make the march faster. Any of cam, mask, runs and
// bands may be null.
RayHit reflect_ray_runs(const ScenePixels& scene, const uint8_t* picture, const uint8_t* mask, int32_t width,
                        int32_t x, int32_t y, const WarpCam* cam, int32_t shift, const int16_t* runs,
                        const RaySkip* bands);

// The process's band table for this frame, or null when ZAN_RAY_RUNS is
// off or the scene has no depth codes.
const RaySkip* ray_skip(const ScenePixels& scene, int32_t width, int32_t height);

// Which pixels reflect, and the column shift of a ray from pixel (x, y).
struct RayRule {
  const void* context = nullptr;
  bool (*qualify)(const void* context, size_t p) = nullptr;
  int32_t (*shift)(const void* context, int32_t x, int32_t y, size_t p) = nullptr;  // null: 0
  // Layers outside whose marked bytes no pixel qualifies (null: none given):
  // rows are scanned eight zero bytes at a time instead of asking qualify.
  const uint8_t* only_where[2] = {nullptr, nullptr};
  uint8_t only_value = 0;  // 0: any nonzero byte; else bytes of this value only
};

// Fills `hits` with one ray a block (entry bx + ceil(width / b) x by). A
// block without a qualifying pixel keeps its old entry. `keep` and `runs`
// may be null.
void block_rays(const ScenePixels& scene, const uint8_t* picture, const uint8_t* mask, int32_t width, int32_t height,
                const WarpCam* cam, std::vector<RayHit>& hits, const RayRule& rule, RayKeep* keep,
                const int16_t* runs);

// Rays a block side: 2 with ZAN_REFL_HALF, else 1.
int32_t ray_block_size();
// The entry of pixel (x, y) in a hits vector made by block_rays.
inline size_t ray_entry(int32_t width, int32_t x, int32_t y, int32_t b) {
  if (b == 1) return static_cast<size_t>(y) * width + x;
  const size_t bw = static_cast<size_t>((width + b - 1) / b);
  return bw * static_cast<size_t>(y / b) + static_cast<size_t>(x / b);
}

// The sky desaturation of reflected sky colours (ZAN_ICE_SKY_DESAT).
void desaturate_sky(float colour[3]);

// Shared helpers of the reflection and surface effects.
// sin(2 pi k / 256) for the low eight bits of k.
float effect_sine(int32_t phase);
inline int32_t effect_phase(float value) { return static_cast<int32_t>(std::floor(256.0f * value)); }
// Animation time in seconds: (serial mod 86400) / 60.
inline float effect_time(uint32_t serial) { return static_cast<float>(serial % 86400u) / 60.0f; }
// The 32-bit integer mix of the wet floor.
inline uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
// Nearest integer, halves away from zero, clamped to 0..255.
inline uint8_t effect_byte(float v) {
  const float r = round_half_away(v);
  return static_cast<uint8_t>(r <= 0.0f ? 0.0f : r >= 255.0f ? 255.0f : r);
}
// The row loops of the effects: `body(first, end)` over rows in chunks.
void effect_rows(int32_t rows, int32_t chunk, void (*body)(const void* context, int32_t first, int32_t end),
                 const void* context);
template <class Body>
void effect_rows(int32_t rows, int32_t chunk, const Body& body) {
  effect_rows(rows, chunk, [](const void* c, int32_t first, int32_t end) { (*static_cast<const Body*>(c))(first, end); },
              &body);
}

// Every frame pixel (width x height) that a lifted wall block with depth per
// pixel shows, with that pixel's RGB in the block atlas:
// `fn(p, x, y, atlas_rgb)` with p the frame index; `s` is the frame's
// ScenePixels.
template <class Scene, class Fn>
void for_each_lifted_wall_pixel(const Scene& s, int32_t width, int32_t height, Fn&& fn) {
  if (!s.lift || !s.blocks || !s.block_atlas || s.block_atlas_columns <= 0) return;
  const int32_t cells = s.block_atlas_columns * (s.block_atlas_height / 32);
  uint8_t* atlas = const_cast<uint8_t*>(s.block_atlas);
  for (int32_t i = 0; i < s.block_count; ++i) {
    const auto& b = s.blocks[i];
    if (!b.per_pixel_depth || b.h <= 0 || b.slot < 0 || b.slot >= cells) continue;
    const int32_t ax = (b.slot % s.block_atlas_columns) * 32, ay = (b.slot / s.block_atlas_columns) * 32;
    for (int32_t r = 0; r < b.h && r < 32; ++r)
      for (int32_t c = 0; c < b.w && c < 32; ++c) {
        const int32_t x = b.x + c, y = b.y + r;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const size_t p = static_cast<size_t>(y) * width + x;
        if (s.lift[p] != i + 1) continue;
        fn(p, x, y, atlas + (static_cast<size_t>(ay + r) * s.block_atlas_width + static_cast<size_t>(ax + c)) * 3);
      }
  }
}

// The effects' buffers, kept for the process.
inline std::vector<RayHit> g_water_hits, g_ice_hits, g_wet_hits;
inline RayKeep g_water_keep, g_ice_keep, g_wet_keep;

namespace reflect_detail {
// Tests run the effects on a pool of their own; null: the process's pool.
void set_pool(RowPool* pool);
RowPool& pool();
// The run check's counts since the start: rays checked, rays that differed.
int64_t check_rays();
int64_t check_bad();
// Builds of the band table since the start.
uint64_t skip_builds();
}  // namespace reflect_detail

namespace wet_detail {
// The wet floor's puddle mask of its last frame with puddles.
const std::vector<uint8_t>& mask();
const std::vector<float>& weight();
// Pixels the last frame took back from the still camera's keep.
int64_t kept_pixels();
}  // namespace wet_detail

}  // namespace zan
