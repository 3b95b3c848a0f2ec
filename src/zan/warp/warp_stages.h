// The stages `draw_warp_frame` (and the flat grid) call, in the driver's
// order, with the buffers they hand back to it. Each lives in its own room
// of zan/warp; until a room lands its weak default (zan/scene/
// scene_pass_defaults.cpp) leaves the picture and the frame as they are.
#pragma once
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

// "warp.atlasfill": palette lag (may point the scene's under picture at its
// own copy) and the built-in models' colour swap.
void palette_lag(ScenePixels& scene, const uint8_t* codes, uint8_t* rgb, size_t n);
void apply_model_recolour(const ScenePixels& scene, uint8_t* rgb, size_t n);
// "warp.sky".
void recolour_backdrop(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, size_t n,
                       int preset, float desat, float strength);
void smooth_sky(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, int width,
                int height);
// "warp.cards": lights the lifted blocks in their atlas cells and sets the
// frame's row_edge (row_edge_colours) when the scene has an edge fade.
void warp_cards(WarpFrame& frame);
// "warp.backdrop" and "warp.under".
inline std::vector<uint8_t> g_backdrop_rgb;  // three bytes a view pixel
void build_backdrop_image(WarpFrame& frame);
void remove_under_sprites(WarpFrame& frame);
// "warp.lighting", lapping `timer` for its own sub-stages.
void warp_lighting(WarpFrame& frame, StageTimer* timer);
// Field colour over an RGB buffer; `all_backdrop` treats every pixel as backdrop.
void field_all(const ScenePixels& scene, uint8_t* rgb, size_t n, bool all_backdrop);
// "warp.flat": the card fields of `out`, the flat mask and the moved overlay.
inline std::vector<uint8_t> g_flat_mask;   // one byte a view pixel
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
// fields of `out`.
void mesh_output(WarpFrame& frame, float pan_dx, float pan_dy, WarpOutput* out);

// The overlay mesh: rain, snow, then the HUD glow and window light.
void build_rain(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);
void build_snow(const ScenePixels& scene, int width, int height, const OverlayCam& cam, WarpOutput* out);
void add_overlay_quads(const ScenePixels& scene, WarpOutput* out, int width, int height, const OverlayCam& cam);

}  // namespace zan
