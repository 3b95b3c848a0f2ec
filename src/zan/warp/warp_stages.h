// The stages `draw_warp_frame` (and the flat grid) call, in the driver's
// order, with the buffers they hand back to it. Each lives in its own room
// of zan/warp.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/warp_output.h"
#include "zan/warp/warp_frame.h"

namespace zan {

struct StageTimer;

// Weather scope of one renderer call.
void rain_frame_begin();
void rain_frame_end();
void snow_frame_begin();
void snow_frame_end();
// The perspective and flat frames' calls into the weather scope, the
// backdrop image and the camera's pan, filled with the real ones; tests
// record them with ScopedCalls (runtime/scoped_calls.h).
struct WarpFrameCalls {
  void (*rain_frame_begin)();
  void (*rain_frame_end)();
  void (*snow_frame_begin)();
  void (*snow_frame_end)();
  void (*build_backdrop_image)(WarpFrame& frame);
  void (*pan_smooth)(const ScenePixels& scene, float* dx, float* dy);
};
WarpFrameCalls& warp_frame_calls();

// "warp.atlasfill": palette lag (may point the scene's under picture at its
// own copy) and the built-in models' colour swap.
void palette_lag(ScenePixels& scene, const uint8_t* codes, uint8_t* rgb, size_t n);
void apply_model_recolour(const ScenePixels& scene, uint8_t* rgb, size_t n);
// "warp.sky".
void recolour_backdrop(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, size_t n,
                       int preset, float desat, float strength);
void smooth_sky(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, int width,
                int height);
// The sky's colour of each frame row, three bytes a row, or empty while the
// sky stage keeps none; the cards stage fills lifted pixels over the
// backdrop with it.
inline std::vector<uint8_t> g_sky_row_colours;
// "warp.cards": lights the lifted blocks in their atlas cells and sets the
// frame's row_edge (row_edge_colours) when the scene has an edge fade.
void warp_cards(WarpFrame& frame);
// One byte a pixel: 1 where the cards stage filled a prop's sprite pixel
// from its row (sized and zeroed on frames with an under picture).
inline std::vector<uint8_t> g_card_filled;
// "warp.backdrop" and "warp.under".
inline std::vector<uint8_t> g_backdrop_rgb;  // three bytes a view pixel
inline std::vector<int32_t> g_row_first_sky;  // view column of each view row's first sky pixel, -1 none
void build_backdrop_image(WarpFrame& frame);
void remove_under_sprites(WarpFrame& frame);
// "warp.lighting", lapping `timer` for its own sub-stages ("warp.water",
// "warp.wet"): flagged colours, the unlit copy, the lighting pass, sea foam,
// the circle light, water, falls, ice, the wet floor, under-white and field,
// and the fall scene's measure.
void warp_lighting(WarpFrame& frame, StageTimer* timer);
// The lighting stage's calls into its light and screen passes, filled with
// the real ones; tests record them with ScopedCalls (runtime/scoped_calls.h).
struct LightingStageCalls {
  void (*restore_flagged_colours)(const ScenePixels& scene, uint8_t* rgb, size_t n);
  const uint8_t* (*unlit_picture_copy)(const ScenePixels& scene, const uint8_t* rgb, size_t n);
  void (*apply_lighting)(const ScenePixels& scene, const uint8_t* codes, const uint8_t* mask, uint8_t* rgb, size_t n,
                         bool warp);
  void (*circle_light)(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height);
  void (*under_white_all)(const ScenePixels& scene, uint8_t* rgb, const std::vector<uint8_t>& target, size_t n,
                          float level);
  void (*field_all)(const ScenePixels& scene, uint8_t* rgb, size_t n, bool all_backdrop);
};
LightingStageCalls& lighting_stage_calls();
// Field colour over an RGB buffer; `all_backdrop` treats every pixel as backdrop.
void field_all(const ScenePixels& scene, uint8_t* rgb, size_t n, bool all_backdrop);
// The game's screen effects around the lighting (zan/warp/screen_effects.cpp):
// marked pixels take their under colour back (and the sea foam's grey is
// noted first); the circle's light with its blurred rim; the white fade's
// pull back toward the picture before the lighting.
void restore_flagged_colours(const ScenePixels& scene, uint8_t* rgb, size_t n);
void circle_light(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height);
void under_white_all(const ScenePixels& scene, uint8_t* rgb, const std::vector<uint8_t>& target, size_t n,
                     float level);
inline std::vector<uint8_t> g_foam_grey;  // one grey a foam point, before the lighting
inline float g_circle_glow[256 * 256] = {};
inline uint32_t g_circle_hash = 0;
namespace screen_effects_detail {
// Times the circle's glow map was built, since the start.
uint64_t circle_rebuilds();
}  // namespace screen_effects_detail

// The reflection and wetness passes the lighting stage calls. `cam` is null
// in the flat grid; `unlit` is the picture before the lighting, or null.
const uint8_t* unlit_picture_copy(const ScenePixels& scene, const uint8_t* rgb, size_t n);
void sea_foam_glow(const ScenePixels& scene, uint8_t* rgb, size_t n);
void water_effect(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam,
                  const uint8_t* unlit);
void falls_effect(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height, bool grids);
void ice_effect(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam);
void wet_effect(const ScenePixels& scene, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam,
                const uint8_t* unlit);

// One step a lighting stage, before the reflections; their skip records
// key on it.
inline std::atomic<uint32_t> g_effect_generation{0};
// The lighting stage's buffers, kept between frames: the fall scene's
// measure box before the stage, the whole picture before it (for the white
// fade), and the light mask.
inline std::vector<uint8_t> g_measure_before;
inline std::vector<uint8_t> g_under_white_ref;
inline std::vector<uint8_t> g_light_mask;

// How the lighting stage changed the colours near the fall card's source
// during the fall scene; the flat stage lights the fall card with it.
struct FallTint {
  bool on = false;
  int32_t x0 = 0, y0 = 0;  // relative to the card's first source point
  int32_t width = 0, height = 0;
  int32_t ref_scroll[2] = {-1, -1};  // BG2, BG3 (the flat stage keeps them)
  int32_t layers = 0;
  // Per pixel and channel after / before x 128 (1..255), 0 not measured.
  std::vector<uint8_t> picture;
  float factors[3] = {1.0f, 1.0f, 1.0f};  // 0.2..1.5
};
inline FallTint g_fall_tint;
// "warp.flat": the card fields of `out`, the flat mask and the moved overlay.
inline std::vector<uint8_t> g_flat_mask;   // one byte a view pixel
// What the host draws in front of the mesh: 1 where the flat mask as built
// marked the pixel interface (0), before the spell and fall cards take the
// scene's pixels out of it. The host reads "non-zero: the flat frame pixel
// in front"; the flat mask itself says "1: scene", so it is turned over
// here, once, before the cards clear it.
inline std::vector<uint8_t> g_front_mask;  // one byte a view pixel
inline std::vector<uint8_t> g_moved_mask;  // one byte a view pixel
inline std::vector<uint8_t> g_moved_rgb;   // three bytes a view pixel
void warp_flat(WarpFrame& frame, WarpOutput* out);

// The mesh. A run is a span of one pixel row (or of a card cell's row).
struct MeshRun {
  int32_t x0, x1, row, cell, bucket;
};
inline std::vector<MeshRun> g_mesh_runs;
// The kept mesh: may it be reused, put it back, does the rebuilt mesh equal
// it (logging nothing), store this frame's.
bool mesh_keep_same(const WarpFrame& frame);
void mesh_keep_restore(WarpFrame& frame);
bool mesh_keep_matches(const WarpFrame& frame);
void mesh_keep_store(WarpFrame& frame);
// "mesh.corners", "mesh.keep" (prints its own pass2 / pass3 hash lines),
// "mesh.runs", "mesh.card_runs", "mesh.buckets", "mesh.zip".
void warp_corners(WarpFrame& frame);
void warp_keep(WarpFrame& frame);
void mesh_runs(WarpFrame& frame);
void card_runs(WarpFrame& frame);
void mesh_buckets(WarpFrame& frame);
void warp_zip(WarpFrame& frame);
// "mesh.output", the mesh part: hash line, dump, the shift of every vertex
// by the view origin and the pan offset, the vertex alpha, and the mesh
// fields of `out` (the positions' storage offered for exchange, the index
// build count as the indices' generation).
void mesh_output(WarpFrame& frame, float pan_dx, float pan_dy, WarpOutput* out);

// The overlay mesh: rain, snow, then the HUD glow and window light.
void build_rain(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);
void build_snow(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);
void add_overlay_quads(const ScenePixels& scene, WarpOutput* out, int width, int height, const OverlayCam& cam);

}  // namespace zan
