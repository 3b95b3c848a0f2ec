// The perspective frame driver: one call per presented frame, on the present
// job's thread. The order of its stages is the frame's pipeline; each stage
// is a room of its own (warp_stages.h).
#include "zan/warp/warp_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/present_pipeline.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct DriverSwitches {
  bool overlay_lifted, trim_check, mesh_keep, keep_check, kind;
};

// The environment is read in one go inside the static's getter and handed out by reference, so the
// driver and persp_kind_on work from the same values.
const DriverSwitches& switches() {
  static EnvOnce<DriverSwitches> once;
  return once.get([] {
    DriverSwitches s{};
    s.overlay_lifted = env_switch("ZAN_PERSP_OVERLAY_LIFTED", EnvSwitch::OnWhenSet);
    s.trim_check = env_switch("ZAN_PERSP_TRIM_CHECK", EnvSwitch::OnUnlessLeadingZero);
    s.mesh_keep = env_switch("ZAN_MESH_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
    s.keep_check = env_switch("ZAN_MESH_KEEP_CHECK", EnvSwitch::OnWhenSet);
    s.kind = env_switch("ZAN_PERSP_KIND", EnvSwitch::OnUnlessLeadingZero);
    return s;
  });
}

// Every return after the scope opened runs its closing calls, in order.
struct FrameScope {
  // Filled by capture_reads_begin and handed back to capture_reads_end, so it has to live as long
  // as the scope.
  bool saved = false;
  FrameScope() {
    capture_reads_begin(&saved);
    warp_frame_calls().rain_frame_begin();
    warp_frame_calls().snow_frame_begin();
  }
  // Closes in the reverse order of the constructor: snow, rain, then the capture reads. It also
  // runs when draw_warp_frame returns false.
  ~FrameScope() {
    warp_frame_calls().snow_frame_end();
    warp_frame_calls().rain_frame_end();
    capture_reads_end(&saved);
  }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

// Ends the stage timer on every way out. In draw_warp_frame it is declared after FrameScope, so it
// is destroyed first and the weather's end calls fall outside the timing.
struct TimerScope {
  StageTimer timer;
  explicit TimerScope(const char* first) { stage_timer_begin(timer, first); }
  ~TimerScope() { stage_timer_end(timer); }
  void lap(const char* next) { stage_timer_lap(timer, next); }
};

// Step 8: the camera numbers of the frame.
void set_camera(WarpFrame& f) {
  // The mean is taken over the place buffers, so warp_places must have filled them for this frame.
  const ScenePixels& s = *f.scene;
  const float mean = place_mean_height(f);
  // Tested before hold_reference_height sets g_yref_ready, so the first frame after a reset skips
  // the check. A frame that runs it sets trim_checked, which bars draw_warp_frame from reusing the
  // kept mesh.
  if (switches().trim_check && g_yref_ready.load(std::memory_order_relaxed) && f.view_w < f.width) {
    g_trim_check_rows.resize(static_cast<size_t>(f.height));
    // Left, right, top, bottom. A 400 wide frame with a 240 wide view at x 80 has 400 - 240 - 80 =
    // 80 columns on the right.
    const int margins[4] = {f.view_x, f.width - f.view_w - f.view_x, f.view_y, f.height - f.view_h - f.view_y};
    warp_row_trim(f.view_w, f.view_h, margins, g_trim_check_rows.data(), f.height);
    f.trim_checked = 1;
  }
  // The first mean is taken whole. After that the height moves a twentieth of the way, and only
  // when the mean is at least the hold distance off: at the default 0.5, a held 10 and a mean of
  // 12 give 10.1.
  const float yref = hold_reference_height(mean);
  const float base = static_cast<float>(s.oy + s.ky);
  const float hw = static_cast<float>(f.view_w) * 0.5f, hh = static_cast<float>(f.view_h) * 0.5f;
  const float cx = static_cast<float>(f.view_x) + hw, cy = static_cast<float>(f.view_y) + hh;
  const float blend = snap_strike_blend();
  const CameraConstants c = persp_camera_constants(blend, snap_look_angle(false), snap_look_angle(true), hw, hh);
  // With cy 80, base 20 and yref 10, dref is 4 * 60 + 2 * 10 = 260. The last field is the centre
  // column moved by the camera's shift, while cx stays unshifted.
  f.cam = WarpCam{base, 4.0f * (cy - base) + 2.0f * yref, yref, c.K, c.pitch, c.zoom, cx, cy, cx + c.shift};
  if (s.far_mask) {
    // A second camera for the masked pixels: same blend and view size but both look angles zero,
    // so it differs from f.cam only by the look.
    const CameraConstants n = persp_camera_constants(blend, 0, 0, hw, hh);
    f.nolook_mask = s.far_mask;
    f.nolook_level = s.far_share;
    f.nolook_K = n.K;
    f.nolook_pitch = n.pitch;
    f.nolook_zoom = n.zoom;
    f.nolook_cxp = cx + n.shift;
  } else {
    f.nolook_mask = nullptr;
    f.nolook_level = f.nolook_K = f.nolook_pitch = f.nolook_zoom = 1.0f;
    f.nolook_cxp = 0.0f;
  }
}

// Step 10: the under pixels and their box. Chunks of rows list their own
// pixels and box; the lists joined in chunk order are in scan order.
struct UnderChunk {
  std::vector<UnderPixel> pixels;
  int32_t x0, x1, y0, y1;
};
// Each chunk writes only its own entry, so the rows need no lock. The vector never shrinks, to
// keep the lists' capacity; entries past this frame's chunk count may hold an older frame's pixels
// and must not be joined.
std::vector<UnderChunk> g_under_chunks;

struct UnderPass {
  const WarpFrame* f;
  int32_t x0, x1, y0, y1;  // the box, once joined
};

void under_list_rows(void* context, int chunk, int first, int end) {
  const WarpFrame& f = *static_cast<const UnderPass*>(context)->f;
  const uint8_t* under = f.scene->under_sprites;
  UnderChunk& c = g_under_chunks[static_cast<size_t>(chunk)];
  c.pixels.clear();
  // An inverted box stands for no pixels: the min and max of the join leave the other chunks'
  // bounds unchanged.
  c.x0 = f.width, c.x1 = -1, c.y0 = f.height, c.y1 = -1;
  for (int32_t y = first; y < end; ++y)
    for (int32_t x = 0; x < f.width; ++x) {
      const size_t i = static_cast<size_t>(y) * f.width + x;
      if (!under[i]) continue;
      const uint8_t* rgb = f.rgb + i * 3;
      // The colour is stored here because under_take_rows may overwrite the pixel in the second
      // pass.
      c.pixels.push_back({x, y, rgb[0], rgb[1], rgb[2]});
      c.x0 = std::min(c.x0, x);
      c.x1 = std::max(c.x1, x);
      c.y0 = std::min(c.y0, y);
      c.y1 = std::max(c.y1, y);
    }
}

// The box's rows first..end-1 (relative to its top) take the under picture.
void under_take_rows(void* context, int, int first, int end) {
  const UnderPass& pass = *static_cast<const UnderPass*>(context);
  const WarpFrame& f = *pass.f;
  const ScenePixels& s = *f.scene;
  const uint8_t* under = s.under_sprites;
  for (int32_t y = pass.y0 + first; y < pass.y0 + end; ++y)
    for (int32_t x = pass.x0; x <= pass.x1; ++x) {
      const size_t i = static_cast<size_t>(y) * f.width + x;
      // Only pixels whose layer code has 4 in its low four bits are replaced; the other listed
      // pixels keep their colour.
      if (under[i] && (s.pixel_layers[i] & 15) == 4) std::memcpy(f.rgb + i * 3, s.under + i * 3, 3);
    }
}

// Two passes over the rows: the first lists the pixels with their colours and finds the box, the
// second replaces colours inside it. They cannot be merged, since the second needs the joined box.
void collect_under_pixels(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  g_under_pixels.clear();
  UnderPass pass{&f, f.width, -1, f.height, -1};
  const uint8_t* under = s.under_sprites;
  if (under && f.width > 0 && f.height > 0) {
    const int32_t chunk = row_pool_chunk();
    // Rounded up, so 161 rows in chunks of 16 make 11 lists. The parallel call must get the same
    // chunk size, as its chunk number indexes g_under_chunks.
    const size_t chunks = static_cast<size_t>((f.height + chunk - 1) / chunk);
    if (g_under_chunks.size() < chunks) g_under_chunks.resize(chunks);
    mesh_parallel_for(f.height, chunk, under_list_rows, &pass);
    for (size_t c = 0; c < chunks; ++c) {
      const UnderChunk& u = g_under_chunks[c];
      g_under_pixels.insert(g_under_pixels.end(), u.pixels.begin(), u.pixels.end());
      pass.x0 = std::min(pass.x0, u.x0);
      pass.x1 = std::max(pass.x1, u.x1);
      pass.y0 = std::min(pass.y0, u.y0);
      pass.y1 = std::max(pass.y1, u.y1);
    }
    // Without a listed pixel the box is still inverted and the row count would be negative, so the
    // pass is skipped.
    if (s.under && s.pixel_layers && pass.x0 <= pass.x1 && pass.y0 <= pass.y1)
      mesh_parallel_for(pass.y1 - pass.y0 + 1, chunk, under_take_rows, &pass);
  }
  // This is the sprite mask, not the under picture. When nothing was listed the box stays
  // inverted, and a loop from x0 to x1 does no steps.
  f.under = under;
  f.under_x0 = pass.x0;
  f.under_x1 = pass.x1;
  f.under_y0 = pass.y0;
  f.under_y1 = pass.y1;
}

// Step 13.1: fade the edges toward the row's backdrop colour.
void edge_fade(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  const uint8_t* fade = s.edge_fade;
  const size_t n = static_cast<size_t>(f.pixel_count);
  if (!fade || n == 0 || !f.row_edge) return;
  for (size_t i = 0; i < n; ++i) {
    const unsigned v = fade[i];
    // A weight of 255 keeps the pixel as it is, and pixels with no surface are left alone.
    if (v == 255 || f.place_surface[i] == 0) continue;
    if (f.sprite && f.sprite[i] && edge_sprite_stays_flat(s, f.codes, nullptr, i)) continue;
    const uint8_t* e = f.row_edge + (i / static_cast<size_t>(f.width)) * 3;
    uint8_t* c = f.rgb + i * 3;
    // Weighted mean rounded to nearest by the 127. Colour 200, edge 100 and weight 128 give (25600
    // + 12700 + 127) / 255 = 150.
    for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((c[k] * v + e[k] * (255 - v) + 127) / 255);
  }
}

}  // namespace

// The scene-renderer slot.

namespace {
// The present's keep of the renderer's arrays, on the row pool.
void output_copies_on_lanes(const OutputCopy* copies, int32_t count) {
  LayerCopies batch;
  for (int32_t k = 0; k < count; ++k) batch.add_bytes(copies[k].to, copies[k].from, copies[k].bytes);
  batch.run();
}
}  // namespace

void set_warp_frame_hook(bool on) {
  if (on) {
    g_scene_renderer = draw_warp_frame;
    g_output_copies = output_copies_on_lanes;
  } else {
    g_scene_renderer = nullptr;
    g_output_copies = nullptr;
    // The next perspective frame then starts from its own mean height instead of easing away from
    // an old one.
    g_yref_ready.store(false, std::memory_order_relaxed);
  }
}
// Switching off clears the slot only if the flat grid holds it, so a perspective driver installed
// meanwhile stays.
void set_flat_grid_hook(bool on) {
  if (on)
    g_scene_renderer = draw_flat_grid;
  else if (g_scene_renderer == draw_flat_grid)
    g_scene_renderer = nullptr;
}

// One table for the process, returned by reference: an entry replaced here is what the driver and
// FrameScope call from then on.
WarpFrameCalls& warp_frame_calls() {
  static WarpFrameCalls calls{.rain_frame_begin = rain_frame_begin,
                              .rain_frame_end = rain_frame_end,
                              .snow_frame_begin = snow_frame_begin,
                              .snow_frame_end = snow_frame_end,
                              .build_backdrop_image = build_backdrop_image,
                              .pan_smooth = pan_smooth};
  return calls;
}

bool warp_frame_hook_on() { return g_scene_renderer == draw_warp_frame; }
bool flat_grid_hook_on() { return g_scene_renderer == draw_flat_grid; }

bool persp_kind_on() { return switches().kind || feature_flag(FeatureFlag::debug_mesh); }

void row_edge_colours(const uint8_t* codes, const uint8_t* sprite, const uint8_t* rgb, int32_t width,
                      int32_t height, std::vector<uint8_t>& out) {
  const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
  out.assign(rows * 3, 0);
  if (rows == 0 || width <= 0) return;
  // Rows that own a colour: found[r] is 1 there.
  static thread_local std::vector<uint8_t> found;
  // A separate flag is needed because black is a valid row colour, so a zero in out does not tell
  // an empty row from an owned one.
  found.assign(rows, 0);
  bool any = false;
  for (size_t r = 0; r < rows; ++r) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = r * static_cast<size_t>(width) + x;
      if ((codes[i] & 15) == 5 && !(sprite && sprite[i])) {
        std::memcpy(&out[r * 3], rgb + i * 3, 3);
        found[r] = 1;
        any = true;
        break;
      }
    }
  }
  if (!any || rows == 1) return;
  for (size_t r = 0; r < rows; ++r) {
    if (found[r]) continue;
    // Searches outward one row at a time, above before below. With colours in rows 2 and 6, row 4
    // takes row 2 on the tie and row 5 takes row 6. Only rows flagged in the first pass are copied
    // from, so filled rows do not spread further.
    for (size_t d = 1; d < rows; ++d) {
      if (r >= d && found[r - d]) {
        std::memcpy(&out[r * 3], &out[(r - d) * 3], 3);
        break;
      }
      if (r + d < rows && found[r + d]) {
        std::memcpy(&out[r * 3], &out[(r + d) * 3], 3);
        break;
      }
    }
  }
}

bool draw_warp_frame(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height, WarpOutput* out) {
  FrameScope scope;
  // The smallest frame drawn is 241 by 160.
  if (width <= 240 || height <= 159) return false;
  const DriverSwitches& sw = switches();
  // The later stages must use the returned pointer, not the caller's.
  codes = capture_layer_codes(codes, width, height);
  worker_time_report();
  TimerScope timer("warp.scene");

  ScenePixels scene;
  set_scene_pixels_defaults(scene);
  restore_saved_pixels(rgb, width, height);
  const SceneFillFn fill = g_warp_scene_fill ? g_warp_scene_fill : fill_scene_pixels;
  if (!fill(codes, width, height, scene, rgb)) {
    // A failed fill also drops the held reference height, so the next good frame takes its own
    // mean.
    g_yref_ready.store(false, std::memory_order_relaxed);
    return false;
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);

  timer.lap("warp.atlasfill");
  palette_lag(scene, codes, rgb, n);
  apply_model_recolour(scene, rgb, n);

  timer.lap("warp.sky");
  if (scene.sky_preset != 0)
    recolour_backdrop(scene, codes, scene.sprite, rgb, n, scene.sky_preset, scene.sky_desat, scene.sky_light);
  smooth_sky(scene, codes, scene.sprite, rgb, width, height);

  // Holds borrowed pointers into the local scene and the caller's pixels, so neither it nor a copy
  // may outlive this call.
  WarpFrame f{};
  f.scene = &scene;
  f.codes = codes;
  f.rgb = rgb;
  f.width = width;
  f.height = height;
  f.pixel_count = n;
  f.sprite = scene.sprite;
  f.lift = scene.lift;
  f.view_x = scene.vx;
  f.view_y = scene.vy;
  f.view_w = scene.vw;
  f.view_h = scene.vh;
  f.view_area = static_cast<int64_t>(scene.vw) * scene.vh;
  f.overlay_lifted = sw.overlay_lifted ? 1 : 0;

  timer.lap("warp.places");
  warp_places(f);
  set_camera(f);

  timer.lap("warp.cards");
  // Null marks that no row colours have been supplied yet; the test after the cards stage relies
  // on it.
  f.row_edge = nullptr;
  warp_cards(f);
  // The card stage gives the edge fade its row colours; a card stage that
  // did not (none built) leaves them to the driver.
  if (scene.edge_fade && !f.row_edge) {
    // Read after the sky recolour but before the lighting. The bytes belong to g_row_edge, so that
    // vector must not change until edge_fade has run.
    row_edge_colours(codes, f.sprite, rgb, width, height, g_row_edge);
    f.row_edge = g_row_edge.data();
  }

  timer.lap("warp.backdrop");
  warp_frame_calls().build_backdrop_image(f);
  // Comes after the backdrop build, which therefore sees the frame before the under picture
  // replaces any sprite pixel.
  collect_under_pixels(f);

  timer.lap("warp.under");
  remove_under_sprites(f);

  timer.lap("warp.lighting");
  warp_lighting(f, &timer.timer);

  timer.lap("warp.edge+paint");
  // Runs on the lit picture, so the fade's weights apply to final colours rather than being lit
  // afterwards.
  edge_fade(f);
  if (persp_kind_on()) paint_surface_kinds(f.place_surface, f.place_xz, f.sprite, f.under, rgb, n, nullptr);
  ring_lens(scene, rgb, width, height);

  timer.lap("warp.flat");
  warp_flat(f, out);

  timer.lap("mesh.corners");
  // The comparison stands last, so it is not made when keeping is off or the trim check ran.
  const bool reuse = sw.mesh_keep && !f.trim_checked && mesh_keep_same(f);
  MeshKeepCounts& counts = g_mesh_keep_counts;
  // With the check on, a reusable frame is still built in full and compared, yet counts as kept.
  if (reuse && !sw.keep_check) {
    ++counts.kept;
    mesh_keep_restore(f);
    f.mesh_kept = 1;
  } else {
    if (reuse)
      ++counts.kept;
    else
      ++counts.made;
    f.mesh_kept = 0;
    warp_corners(f);

    timer.lap("mesh.keep");
    warp_keep(f);

    timer.lap("mesh.runs");
    mesh_runs(f);
    if (sw.keep_check) {
      // Must precede mesh_keep_store below, or the new mesh would be compared with itself.
      if (reuse && !mesh_keep_matches(f)) {
        ++counts.bad;
        std::fprintf(stderr, "zan-persp: MESH KEEP CHECK FAILED (picture %ld)\n", counts.kept + counts.made);
      }
      if ((counts.kept + counts.made) % 300 == 0)
        std::fprintf(stderr, "zan-persp: mesh keep check: %ld kept, %ld made, %ld bad\n", counts.kept, counts.made,
                     counts.bad);
    }
    mesh_keep_store(f);
  }

  timer.lap("mesh.card_runs");
  // Card runs are added on both paths, whether the mesh was restored or rebuilt.
  card_runs(f);
  // By this point rgb has already been changed, so false does not mean an untouched picture.
  if (g_mesh_runs.empty()) return false;

  timer.lap("mesh.buckets");
  mesh_buckets(f);

  timer.lap("mesh.zip");
  warp_zip(f);

  timer.lap("mesh.output");
  // Start at zero, so a replaced pan_smooth that writes nothing gives no pan.
  float pan_dx = 0, pan_dy = 0;
  warp_frame_calls().pan_smooth(scene, &pan_dx, &pan_dy);
  mesh_output(f, pan_dx, pan_dy, out);
  if (scene.field_bg > 1 && !g_backdrop_rgb.empty())
    field_all(scene, g_backdrop_rgb.data(), g_backdrop_rgb.size() / 3, true);
  // The output borrows these buffers rather than owning them: the pointers hold only until a
  // vector is next resized. An empty vector is passed on as null.
  out->flat_mask = g_front_mask.empty() ? nullptr : g_front_mask.data();
  out->backdrop_rgb = g_backdrop_rgb.empty() ? nullptr : g_backdrop_rgb.data();
  // The mask and its colours go out together or not at all.
  const bool moved = f.flat_overlay && !g_moved_mask.empty() && !g_moved_rgb.empty();
  out->moved_mask = moved ? g_moved_mask.data() : nullptr;
  out->moved_rgb = moved ? g_moved_rgb.data() : nullptr;
  if (scene.blocks && scene.block_count > 0 && scene.block_atlas) {
    out->atlas_rows = scene.block_atlas_height;
    out->atlas_rgb = scene.block_atlas;
    out->atlas_plane = scene.block_atlas_used;
  } else {
    out->atlas_rows = 0;
    out->atlas_rgb = nullptr;
    out->atlas_plane = nullptr;
  }
  // The frame's own camera plus the column base, with the flat flag 0, so rain, snow and overlay
  // quads share the mesh's perspective.
  const OverlayCam cam{f.cam.base, static_cast<float>(scene.ox + scene.kx), f.cam.dref, f.cam.yref, f.cam.K,
                       f.cam.pitch, f.cam.zoom, f.cam.cx, f.cam.cy, f.cam.cxp, f.view_x, f.view_y, f.view_w,
                       f.view_h, 0};
  build_rain(scene, width, height, cam, out);
  build_snow(scene, width, height, cam, out);
  add_overlay_quads(scene, out, width, height, cam);
  return true;
}

}  // namespace zan
