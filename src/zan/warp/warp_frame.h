// The perspective frame: `draw_warp_frame` in the scene-renderer slot, the
// record its stages share, the camera it builds, the places of the frame's
// pixels and the state it keeps from frame to frame. The stages it calls
// are declared in warp_stages.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/warp_output.h"

namespace zan {

struct ScenePixels;

// The camera of one frame; the reflection effects take it by pointer.
struct WarpCam {
  float base, dref, yref, K, pitch, zoom, cx, cy, cxp;
};

// The camera the weather and overlay quads receive.
struct OverlayCam {
  float base, xbase, dref, yref, K, pitch, zoom, cx, cy, cxp;
  int32_t view_x, view_y, view_w, view_h;
  uint8_t flat;  // 1: no perspective
};

// A sprite pixel the under picture replaces, with its colour before that.
struct UnderPixel {
  int32_t x, y;
  uint8_t r, g, b;
};

// One call's record, on the callback's stack, handed to every stage.
struct WarpFrame {
  ScenePixels* scene;
  const uint8_t* codes;
  uint8_t* rgb;
  int32_t width, height;
  uint64_t pixel_count;
  const uint8_t* sprite;
  const uint8_t* lift;
  int32_t view_x, view_y, view_w, view_h;
  int64_t view_area;
  int32_t* place_xz;
  int32_t* place_y;
  uint8_t* place_surface;
  WarpCam cam;
  const uint8_t* nolook_mask;
  float nolook_level, nolook_K, nolook_pitch, nolook_zoom;
  float nolook_cxp;
  uint8_t trim_checked;
  const uint8_t* row_edge;  // one RGB a frame row
  const uint8_t* under;
  int32_t under_x0, under_x1, under_y0, under_y1;
  uint8_t flat_overlay;
  int32_t grid_w, grid_h;
  int32_t card_count;
  uint64_t grid_vertices;
  uint64_t uv_stable_count;
  uint64_t vertex_count;
  const uint8_t* card_mask;
  int32_t run_xz_min, run_xz_max;
  uint8_t mesh_kept;
  uint8_t zip_reuse;
  uint8_t overlay_lifted;
};

// The scene-renderer callback of the perspective view.
bool draw_warp_frame(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height, WarpOutput* out);
// The flat view's callback (same slot type).
bool draw_flat_grid(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height, WarpOutput* out);

// The kind overlay is wanted: ZAN_PERSP_KIND, else the debug_mesh setting.
bool persp_kind_on();

// Per frame row, the RGB of the first backdrop pixel (top code 5, no sprite);
// rows without one take the nearest row that has one (above first); black
// when none has.
void row_edge_colours(const uint8_t* codes, const uint8_t* sprite, const uint8_t* rgb, int32_t width,
                      int32_t height, std::vector<uint8_t>& out);

// Fills the frame's place buffers and its card mask (stage "warp.places").
void warp_places(WarpFrame& frame);
// The card mask of the last warp_places: empty when no prop or wall block.
const std::vector<uint8_t>& warp_places_card_mask();
// The mean place height over the view box, then the held reference height
// (g_yref, zan/warp/warp.h) that this frame's camera takes.
float place_mean_height(const WarpFrame& frame);
float hold_reference_height(float mean);

// The scene fill the driver calls; the real fill unless a test swaps it.
using SceneFillFn = bool (*)(const uint8_t* codes, int w, int h, ScenePixels& scene, const uint8_t* rgb);
inline SceneFillFn g_warp_scene_fill = nullptr;  // null: fill_scene_pixels

// Whether the eight bytes at `p` are all zero: the per-pixel loops over a
// sparse mask pass over its empty stretches eight pixels at a time.
inline bool eight_zero(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w == 0;
}

// Frame-to-frame state of the driver (renderer thread).
inline std::vector<UnderPixel> g_under_pixels;
inline std::vector<uint8_t> g_trim_check_rows;
inline std::vector<uint8_t> g_row_edge;
inline long g_persp_hash_frame = 0;
struct MeshKeepCounts {
  long kept = 0, made = 0, bad = 0;
};
inline MeshKeepCounts g_mesh_keep_counts;

}  // namespace zan
