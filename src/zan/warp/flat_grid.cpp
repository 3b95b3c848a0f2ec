// The flat view's scene renderer: frames without the perspective view that
// are still to be lit. It runs the perspective frame's colour, sky, light
// and reflection passes on the picture in place, keeps the lifted blocks in
// the picture (shading them and filling their holes), and hands back a plain
// grid of square cells that shows the lit picture unmoved (only shifted by
// the pan offset), with the flat mask, the backdrop image, the debug text
// and the weather and overlay quads.
#include "zan/warp/flat_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/shade.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/card_light.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/flat_cards.h"
#include "zan/warp/light.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Runs a fixed chain of passes over one rgb picture, each working on what the earlier ones left,
// so their order is part of the result. block_pass records in g_flat_light_mask which block holes
// now show ground, and the lighting, lift_extras and kind_overlay share that mask. Copies are
// taken at set points: the unlit picture before the lighting, the backdrop after the last paint
// but before the output passes. The mesh is kept between frames and rebuilt only when the picture
// or cell size changes; a cell is one pixel unless ZAN_FLAT_GRID asks for more.
int grid_cell_size() {
  static EnvOnce<int> once;
  return once.get([] {
    const char* t = env_text("ZAN_FLAT_GRID");
    if (!t || !*t) return 1;
    return std::max(1, std::atoi(t));
  });
}

// Brackets a frame, so the end calls run in reverse order on the early returns of draw_flat_grid
// too. It cannot be copied, as a copy would end the same frame twice.
struct FlatScope {
  bool saved = false;
  FlatScope() {
    capture_reads_begin(&saved);
    warp_frame_calls().rain_frame_begin();
    warp_frame_calls().snow_frame_begin();
  }
  ~FlatScope() {
    warp_frame_calls().snow_frame_end();
    warp_frame_calls().rain_frame_end();
    capture_reads_end(&saved);
  }
  FlatScope(const FlatScope&) = delete;
  FlatScope& operator=(const FlatScope&) = delete;
};

// Width, height and cell are the key of the grid now held in the buffers. The zeros of a fresh
// memo match no real picture, so the first call builds.
struct GridMemo {
  int32_t width = 0, height = 0, cell = 0;
  int32_t columns = 0, rows = 0;
};
GridMemo g_grid_memo;

// Rounds to nearest. The one caller passes factors below 1, so a channel cannot grow past 255.
uint8_t scale_channel(uint8_t c, float f) { return static_cast<uint8_t>(std::lround(static_cast<float>(c) * f)); }

// Step 8: the non-prop, non-wall blocks stay in the picture: their pixels
// take the card shade, their holes the under picture (lit as ground).
// True when a hole was filled.
bool block_pass(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height) {
  const float soft = card_shade_soft();
  bool marked = false;
  // At least 1, because the slot is divided by it below.
  const int32_t columns = std::max(1, s.block_atlas_columns);
  for (int32_t i = 0; i < s.block_count; ++i) {
    const SceneBlock& b = s.blocks[i];
    if (b.is_prop || b.per_pixel_depth || b.h <= 0) continue;
    // A shade row of 1e8 or more, or a shade of 1 or more, leaves the block unshaded.
    const bool shaded = b.shade_row < 1e8f && b.shade < 1.0f;
    for (int32_t r = 0; r < b.h; ++r) {
      const int32_t y = b.y + r;
      if (y < 0 || y >= height) continue;
      // The shade factor of the row.
      float f = 1.0f;
      if (shaded) {
        const float S = b.shade_row, L = b.shade;
        // Without softness the shade sets in sharply on the first row below S.
        if (soft <= 0.0f) {
          if (static_cast<float>(y) > S) f = L;
        } else {
          // The ramp spans `soft` rows centred on S. With soft 8, S 100 and L 0.6, row 102 has t =
          // 0.75, a smoothed weight of 0.84375 and a factor of 0.6625.
          const float t = (static_cast<float>(y) - S) / soft + 0.5f;
          if (t >= 1.0f)
            f = L;
          else if (t > 0.0f)
            f = 1.0f - t * t * (3.0f - 2.0f * t) * (1.0f - L);
        }
      }
      for (int32_t c = 0; c < b.w; ++c) {
        const int32_t x = b.x + c;
        if (x < 0 || x >= width) continue;
        const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        // `lift` holds the block number plus 1, with 0 for none. The test keeps overlapping blocks
        // apart, so a pixel is shaded only by the block that owns it.
        if (static_cast<int32_t>(s.lift[p]) != i + 1) continue;
        // Atlas cells are 32 x 32: slot 5 with 4 columns lies in cell row 1, column 1, so it
        // starts at (32, 32).
        const size_t ar = static_cast<size_t>(b.slot / columns) * 32 + static_cast<size_t>(r);
        const size_t ac = static_cast<size_t>(b.slot % columns) * 32 + static_cast<size_t>(c);
        const uint8_t used = s.block_atlas_used[ar * static_cast<size_t>(s.block_atlas_width) + ac];
        uint8_t* px = rgb + p * 3;
        if (used) {
          if (f < 1.0f)
            for (int k = 0; k < 3; ++k) px[k] = scale_channel(px[k], f);
        } else if (s.under) {
          std::memcpy(px, s.under + p * 3, 3);
          // Set only when the under picture was really copied; without one the hole keeps its
          // colour and stays out of the mask.
          g_flat_light_mask[p] = 1;
          marked = true;
        }
      }
    }
  }
  return marked;
}

// The window lights on a lifted pixel: props and walls carry theirs per
// frame pixel, unit bodies in their atlas cells.
struct LiftWindow {
  int pool = 0, rays = 0, pool2 = 0, rays2 = 0;
  bool unit = false;
};

// A missing plane or an index past its size reads as 0, which the caller takes as no light.
uint8_t atlas_byte(const void* plane, uint64_t size, size_t a) {
  return plane && a < size ? static_cast<const uint8_t*>(plane)[a] : 0;
}

LiftWindow lift_window_at(const ScenePixels& s, int32_t width, size_t p) {
  LiftWindow w;
  if (!s.lift || !s.blocks) return w;
  const int b = s.lift[p];
  // Checked before the block is looked up, since a number above block_count has no entry in
  // `blocks`.
  if (b == 0 || b > s.block_count) return w;
  const SceneBlock& k = s.blocks[b - 1];
  // Props and walls return early with `unit` false, so their second pair of lights stays 0.
  if (k.is_prop || k.per_pixel_depth) {
    w.pool = s.window_memo ? static_cast<const uint8_t*>(s.window_memo)[p] : 0;
    w.rays = s.window_memo2 ? static_cast<const uint8_t*>(s.window_memo2)[p] : 0;
    return w;
  }
  if (!s.block_atlas_used || s.block_atlas_columns <= 0) return w;
  const int32_t x = static_cast<int32_t>(p % static_cast<size_t>(width)) - k.x;
  const int32_t y = static_cast<int32_t>(p / static_cast<size_t>(width)) - k.y;
  // Outside its 32 x 32 cell the index would read a neighbouring slot's pixels.
  if (x < 0 || y < 0 || x >= 32 || y >= 32) return w;
  const size_t a = (static_cast<size_t>(k.slot / s.block_atlas_columns) * 32 + static_cast<size_t>(y)) *
                       static_cast<size_t>(s.block_atlas_width) +
                   static_cast<size_t>(k.slot % s.block_atlas_columns) * 32 + static_cast<size_t>(x);
  w.unit = true;
  w.pool = atlas_byte(s.sun_units, s.sun_units_size, a);
  // The second plane of each pair is bounded by the size of the first, so it must be at least as
  // large.
  w.rays = atlas_byte(s.sun_units2, s.sun_units_size, a);
  w.pool2 = atlas_byte(s.unit_window_light, s.unit_window_light_size, a);
  w.rays2 = atlas_byte(s.unit_window_light2, s.unit_window_light_size, a);
  return w;
}

// Step 14: glow and window lights on the pixels the lighting did not take
// as ground.
void lift_extras(const ScenePixels& s, const uint8_t* mask, uint8_t* rgb, int32_t width, size_t n) {
  // Without a lifted layer and its blocks there is no pixel to look the lights up for, and only
  // the glow remains.
  const bool windows = s.lift && s.blocks && (s.window_memo || s.sun_units || s.unit_window_light);
  if (!s.unit_glow && !windows) return;
  const bool cool = !card_light_detail::unit_cool_pull();
  for (size_t j = 0; j < n; ++j) {
    if (mask && mask[j]) continue;
    uint8_t* px = rgb + j * 3;
    if (s.unit_glow && s.unit_glow[j])
      glow_colour_mix(px, s, s.unit_glow[j], s.unit_glow_colour ? s.unit_glow_colour[j] : 0, 0.0f, -1);
    if (!windows) continue;
    const LiftWindow w = lift_window_at(s, width, j);
    // The two pairs are laid on one after the other with their own level and colour. Only unit
    // bodies follow the unit_cool_pull setting; other lifted pixels pass true.
    if (w.pool || w.rays)
      window_light_tint(px, w.pool, w.rays, s.godray_level, s.palette_dim, s.godray_colour, true, w.unit ? cool : true);
    if (w.pool2 || w.rays2)
      window_light_tint(px, w.pool2, w.rays2, s.godray_units, s.palette_dim, s.window_colour, true, true);
  }
}

// Step 15.
void flat_edge_fade(const ScenePixels& s, const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height) {
  // The row colours must be gathered before the loop, which changes the same picture.
  row_edge_colours(codes, s.sprite, rgb, width, height, g_flat_row_edge);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t j = 0; j < n; ++j) {
    const int f = s.edge_fade[j];
    // 255 keeps the pixel as it is, and 0 replaces it by its row's edge colour.
    if (f == 255) continue;
    if (s.sprite && s.sprite[j]) {
      // Of the sprite pixels only those that stay flat are faded.
      if (!edge_sprite_stays_flat(s, codes, nullptr, j)) continue;
    } else {
      const int top = codes[j] & 15, below = codes[j] >> 4;
      // Layers 2, 3 and 5, and 4 over 2 or 3, are left out; the fade is for the remaining codes.
      if (top == 2 || top == 3 || top == 5 || (top == 4 && (below == 2 || below == 3))) continue;
    }
    const uint8_t* e = &g_flat_row_edge[(j / static_cast<size_t>(width)) * 3];
    uint8_t* c = rgb + j * 3;
    // Adding 127 rounds to nearest: f = 128 between 200 and an edge colour of 100 gives 150.
    for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((c[k] * f + e[k] * (255 - f) + 127) / 255);
  }
}

// Step 16.
void kind_overlay(const ScenePixels& s, const uint8_t* mask, uint8_t* rgb, size_t n) {
  const uint8_t* keep = nullptr;
  if (s.lift) {
    // A working copy, because entries are cleared below and `lift` itself has to stay intact for
    // the frame.
    g_flat_keep.assign(s.lift, s.lift + n);
    for (size_t j = 0; j < n; ++j) {
      const int b = g_flat_keep[j];
      if (b == 0) continue;
      // The range and null tests come first, so `blocks` is indexed only with a valid number. What
      // survives is the unmasked pixels of blocks that are neither props nor walls.
      if (b - 1 >= s.block_count || !s.blocks || s.blocks[b - 1].is_prop || s.blocks[b - 1].per_pixel_depth ||
          (mask && mask[j]))
        g_flat_keep[j] = 0;
    }
    keep = g_flat_keep.data();
  }
  if (!persp_kind_on()) return;
  const uint8_t* surface = s.surface;
  const int32_t* xz = s.xz;
  // Masked pixels take the ground's surface and position, as a filled hole now shows what lies
  // under the block. This happens in copies, and only when both ground arrays exist.
  if (mask && s.ground_surface && s.ground_xz) {
    g_flat_surface.assign(s.surface, s.surface + n);
    g_flat_xz.assign(s.xz, s.xz + n);
    for (size_t j = 0; j < n; ++j)
      if (mask[j]) {
        g_flat_surface[j] = s.ground_surface[j];
        g_flat_xz[j] = s.ground_xz[j];
      }
    surface = g_flat_surface.data();
    xz = g_flat_xz.data();
  }
  paint_surface_kinds(surface, xz, s.sprite, nullptr, rgb, n, keep);
}

void build_grid(int32_t width, int32_t height, int32_t N) {
  GridMemo& m = g_grid_memo;
  // Rounds up, so a last partial cell is kept: width 241 with cells of 16 gives 16 columns.
  m.columns = (width + N - 1) / N;
  m.rows = (height + N - 1) / N;
  if (width == m.width && height == m.height && N == m.cell) return;
  const int32_t cols = m.columns, rows = m.rows;
  g_flat_grid_xy.resize(static_cast<size_t>(cols + 1) * static_cast<size_t>(rows + 1) * 2);
  for (int32_t j = 0; j <= rows; ++j)
    for (int32_t i = 0; i <= cols; ++i) {
      const size_t v = static_cast<size_t>(j) * static_cast<size_t>(cols + 1) + static_cast<size_t>(i);
      // The last line is pulled in to the picture's edge; in that example it stands at 241 instead
      // of 256.
      g_flat_grid_xy[v * 2] = static_cast<float>(std::min(N * i, width));
      g_flat_grid_xy[v * 2 + 1] = static_cast<float>(std::min(N * j, height));
    }
  g_flat_grid_indices.clear();
  g_flat_grid_indices.reserve(static_cast<size_t>(cols) * static_cast<size_t>(rows) * 6);
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < cols; ++i) {
      // a is the cell's top left vertex and b the one below it. Both triangles share the diagonal
      // from a + 1 to b, and with 16 columns cell 0 has a = 0 and b = 17.
      const int32_t a = j * (cols + 1) + i, b = a + cols + 1;
      for (int32_t k : {a, a + 1, b, a + 1, b + 1, b}) g_flat_grid_indices.push_back(k);
    }
  m.width = width;
  m.height = height;
  m.cell = N;
}

}  // namespace

// Returns false for a picture under 240 x 160 or when the scene cannot be filled. `out` is
// untouched in both cases, though the saved pixels may already have been restored into `rgb`.
bool draw_flat_grid(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height, WarpOutput* out) {
  // 1-2.
  FlatScope scope;
  if (width <= 239 || height <= 159) return false;
  // 3.
  codes = capture_layer_codes(codes, width, height);
  // 4.
  ScenePixels scene;
  set_scene_pixels_defaults(scene);
  restore_saved_pixels(rgb, width, height);
  // An installed g_warp_scene_fill takes the place of the standard fill.
  const SceneFillFn fill = g_warp_scene_fill ? g_warp_scene_fill : fill_scene_pixels;
  if (!fill(codes, width, height, scene, rgb)) return false;
  const ScenePixels& s = scene;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // 5. Colour.
  palette_lag(scene, codes, rgb, n);
  apply_model_recolour(scene, rgb, n);
  // 6.
  if (s.under_white > 0.0f) g_flat_white_ref.assign(rgb, rgb + n * 3);
  // 7. Sky.
  if (s.sky_preset != 0) recolour_backdrop(scene, codes, s.sprite, rgb, n, s.sky_preset, s.sky_desat, s.sky_light);
  smooth_sky(scene, codes, s.sprite, rgb, width, height);
  // 8. The blocks and the light mask.
  bool mask_written = false;
  if (s.lift && s.block_atlas_used) {
    // Cleared for each frame before block_pass, which only ever sets entries. The unlit mask is
    // then merged in on top.
    g_flat_light_mask.assign(n, 0);
    if (s.blocks && s.block_count > 0) mask_written = block_pass(s, rgb, width, height);
    if (s.unlit_mask)
      for (size_t j = 0; j < n; ++j)
        if (s.unlit_mask[j]) g_flat_light_mask[j] = 1;
  } else if (s.unlit_mask) {
    g_flat_light_mask.assign(n, 0);
    for (size_t j = 0; j < n; ++j)
      if (s.unlit_mask[j]) g_flat_light_mask[j] = 1;
  }
  // Null when no hole was filled and there is no unlit mask; the later steps then treat no pixel
  // as masked.
  const uint8_t* mask = mask_written || s.unlit_mask ? g_flat_light_mask.data() : nullptr;
  // 9-12. Flagged colours, the unlit copy, the light, the foam's glow.
  const bool foam = s.foam_list && s.foam_count > 0;
  if (foam) restore_flagged_colours(s, rgb, n);
  // Taken after the flagged colours are back but before apply_lighting, because the water and wet
  // effects below need the unlit colours.
  const uint8_t* unlit = unlit_picture_copy(s, rgb, n);
  apply_lighting(s, codes, mask, rgb, n, false);
  // The grey values are used only when their count matches this frame's foam list.
  if (foam && g_foam_grey.size() == static_cast<size_t>(s.foam_count)) sea_foam_glow(s, rgb, n);
  // 13. The circle, then the reflections and the wet floor without a camera.
  circle_light(s, rgb, width, height);
  g_effect_generation.fetch_add(1, std::memory_order_acq_rel);
  water_effect(s, rgb, width, height, nullptr, unlit);
  falls_effect(s, rgb, width, height, true);
  ice_effect(s, rgb, width, height, nullptr);
  wet_effect(s, rgb, width, height, nullptr, unlit);
  // 14.
  lift_extras(s, mask, rgb, width, n);
  // 15.
  if (s.edge_fade) flat_edge_fade(s, codes, rgb, width, height);
  // 16.
  kind_overlay(s, mask, rgb, n);
  // 17. Flat mask, debug text, backdrop image. The host draws the frame
  // pixel in front where its mask is non-zero: the interface, so the flat
  // mask (1: scene) goes out turned over.
  build_flat_mask(s, codes, nullptr, width, 0, 0, width, height);
  g_front_mask.resize(g_flat_mask.size());
  for (size_t v = 0; v < g_flat_mask.size(); ++v) g_front_mask[v] = g_flat_mask[v] ? 0 : 1;
  const char* text = s.viewer_text;
  if (text) {
    g_moved_mask.assign(n, 0);
    // Only resized, not cleared: a colour here has meaning only where g_moved_mask is 1.
    g_moved_rgb.resize(n * 3);
    draw_text_grid(text, width, height);
  }
  // Copied before the output passes, so the white pass changes only `rgb`, while field_all is run
  // on each picture separately.
  g_backdrop_rgb.assign(rgb, rgb + n * 3);
  // 18. The grid.
  build_grid(width, height, grid_cell_size());
  const GridMemo& m = g_grid_memo;
  // 19. Output passes and fields.
  if (s.under_white > 0.0f && g_flat_white_ref.size() >= n * 3)
    under_white_all(s, rgb, g_flat_white_ref, n, s.under_white);
  if (s.field_bg > 1) {
    field_all(s, rgb, n, false);
    field_all(s, g_backdrop_rgb.data(), g_backdrop_rgb.size() / 3, true);
  }
  out->mesh_xy = g_flat_grid_xy.data();
  // Texture coordinates are the unshifted grid in pixels, so without a pan each vertex shows the
  // pixel it stands on.
  out->mesh_uv = g_flat_grid_xy.data();
  out->vertex_alpha = nullptr;
  float dx = 0.0f, dy = 0.0f;
  warp_frame_calls().pan_smooth(s, &dx, &dy);
  if (dx != 0.0f || dy != 0.0f) {
    // The shift goes into a second buffer. Shifting the kept grid itself would add up from frame
    // to frame and move the texture coordinates along with it.
    g_flat_grid_panned.resize(g_flat_grid_xy.size());
    for (size_t v = 0; v < g_flat_grid_xy.size(); v += 2) {
      // Vertices are held inside the picture: with width 240 and a shift of 3, the one at 238 ends
      // at 240, and cells beyond it shrink to nothing.
      g_flat_grid_panned[v] = std::clamp(g_flat_grid_xy[v] + dx, 0.0f, static_cast<float>(width));
      g_flat_grid_panned[v + 1] = std::clamp(g_flat_grid_xy[v + 1] + dy, 0.0f, static_cast<float>(height));
    }
    out->mesh_xy = g_flat_grid_panned.data();
  }
  // One more vertex than cells each way: 240 x 160 with cells of 1 has 241 * 161 = 38801 vertices
  // and 230400 indices.
  out->mesh_vertex_count = (m.columns + 1) * (m.rows + 1);
  out->mesh_indices = g_flat_grid_indices.data();
  out->mesh_index_count = static_cast<int32_t>(g_flat_grid_indices.size());
  out->flat_mask = g_front_mask.data();
  out->backdrop_rgb = g_backdrop_rgb.data();
  out->moved_mask = text ? g_moved_mask.data() : nullptr;
  out->moved_rgb = text ? g_moved_rgb.data() : nullptr;
  // The blocks stayed in the picture and no card is made here, so the atlas and card fields are
  // emptied.
  out->atlas_rows = 0;
  out->atlas_rgb = nullptr;
  out->atlas_plane = nullptr;
  out->card_mask = nullptr;
  // The overlay camera of a flat view: no perspective, scale 1.
  OverlayCam cam{};
  cam.base = static_cast<float>(s.oy + s.ky);
  cam.xbase = static_cast<float>(s.ox + s.kx);
  cam.K = cam.pitch = cam.zoom = 1.0f;
  cam.view_x = s.vx, cam.view_y = s.vy, cam.view_w = s.vw, cam.view_h = s.vh;
  cam.flat = 1;
  build_rain(s, width, height, cam, out);
  build_snow(s, width, height, cam, out);
  add_overlay_quads(s, out, width, height, cam);
  return true;
}

namespace flat_grid_detail {
// Forgets only the key; the next build_grid call then fills the buffers anew.
void reset_for_tests() { g_grid_memo = GridMemo{}; }
}  // namespace flat_grid_detail

}  // namespace zan
