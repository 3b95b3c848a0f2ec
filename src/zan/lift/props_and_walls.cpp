/*
 * Runs the prop lifting and then the wall lifting over the same global layers, atlas and block
 * list, after setting up an empty atlas if the frame has no lift layer yet. Props go first and so
 * take the lower block numbers. On request the wall lifting runs twice from one saved state, on
 * the lanes and serially, and the two outcomes are compared and counted. The serial outcome is
 * then the one that stays.
 */
#include "runtime/env.h"
#include "zan/lift/props_and_walls.h"

#include <cstdio>
#include <cstdlib>

#include "zan/lift/lift.h"
#include "zan/scene/stage_timer.h"

namespace zan {

namespace {

// A switch that is on whenever its variable exists (read again after a
// test resets the environment).
bool env_set(EnvOnce<bool>& once, const char* name) {
  return once.get([name] { return env_switch(name, EnvSwitch::OnWhenSet); });
}

long g_checks = 0;
long g_differences = 0;

// Kept between checks, so that copying the layers into them can reuse their storage.
thread_local LiftState t_before, t_parallel, t_serial;

// Puts back what `lift_state_save` copied. The two lists must name the same fields, or the second
// run of a check would start from leftovers of the first.
void lift_state_restore(const LiftState& from) {
  g_layer_lift = from.lift;
  g_block_atlas_used = from.atlas_used;
  g_layer_ground_surface = from.ground_surface;
  g_layer_ao = from.ao;
  g_layer_ground_ao = from.ground_ao;
  g_layer_ground_xz = from.ground_xz;
  g_layer_ground_y = from.ground_y;
  g_scene_blocks = from.blocks;
  g_lift_under_patches = from.patches;
  g_block_atlas_height = from.atlas_height;
  g_lift_ao_swapped = from.ao_swapped;
  // The colour and blur planes are not part of the saved state; they are just fitted to the
  // restored height, at three bytes and one byte a pixel.
  const size_t pixels = static_cast<size_t>(g_block_atlas_height) * static_cast<size_t>(g_block_atlas_width);
  g_block_atlas.resize(pixels * 3, 0);
  g_block_atlas_blur.resize(pixels, 0);
}

// Compares place, size, slot and depth of the blocks, in list order; a difference in another
// field, such as shade, goes unnoticed.
bool same_blocks(const std::vector<SceneBlock>& a, const std::vector<SceneBlock>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const SceneBlock &p = a[k], &q = b[k];
    if (p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h || p.slot != q.slot || p.xz != q.xz ||
        p.per_pixel_depth != q.per_pixel_depth)
      return false;
  }
  return true;
}

bool same_patches(const std::vector<UnderPatch>& a, const std::vector<UnderPatch>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].index != b[k].index || a[k].r != b[k].r || a[k].g != b[k].g || a[k].b != b[k].b) return false;
  return true;
}

}  // namespace

void lift_state_save(LiftState& target) {
  target.lift = g_layer_lift;
  target.atlas_used = g_block_atlas_used;
  target.ground_surface = g_layer_ground_surface;
  target.ao = g_layer_ao;
  target.ground_ao = g_layer_ground_ao;
  target.ground_xz = g_layer_ground_xz;
  target.ground_y = g_layer_ground_y;
  target.blocks = g_scene_blocks;
  target.patches = g_lift_under_patches;
  target.atlas_height = g_block_atlas_height;
  target.ao_swapped = g_lift_ao_swapped;
}

namespace props_and_walls_detail {
long checks_made() { return g_checks; }
long checks_different() { return g_differences; }
void reset_checks() { g_checks = g_differences = 0; }
}  // namespace props_and_walls_detail

void lift_props_and_walls(const uint8_t* codes, int W, int H, bool props, bool walls, int sx, int sy, int ox,
                          int oy) {
  if (!layer_present(g_layer_prop, W, H) || !layer_present(g_layer_ground_xz, W, H)) return;
  // An existing lift layer is kept with its atlas, so marks and slots made earlier in the frame
  // stay valid. A new one starts with no rows.
  if (!layer_present(g_layer_lift, W, H)) {
    g_layer_lift.assign(static_cast<size_t>(W) * H, 0);
    g_block_atlas_width = W;
    g_block_atlas_height = 0;
    // Whole slots of 32 pixels: a width of 240 gives 7 columns. A width below 32 gives none, and
    // the function returns below.
    g_block_atlas_columns = W / 32;
    g_block_atlas.clear();
    g_block_atlas_used.clear();
    g_block_atlas_blur.clear();
  }
  if (g_block_atlas_columns <= 0) return;

  StageTimer timer;
  stage_timer_begin(timer, "lift.props");
  // Without the base depth layer the props are switched off, and the result holds zeros.
  const LiftResult props_result =
      lift_prop_blocks(codes, W, H, props && layer_present(g_layer_base_xz, W, H), sx, sy, ox, oy);

  stage_timer_lap(timer, "lift.walls");
  static EnvOnce<bool> serial_once;
  const bool serial = env_set(serial_once, "ZAN_LIFT_SERIAL");
  static EnvOnce<bool> check_once;
  const bool check = env_set(check_once, "ZAN_LIFT_PAR_CHECK");
  int surface_pixels = 0;
  // The serial switch wins over the check, which then does not run.
  if (serial || !check) {
    surface_pixels = lift_wall_surfaces_run(W, H, walls, !serial);
  } else {
    lift_state_save(t_before);
    const int parallel_pixels = lift_wall_surfaces_run(W, H, walls, true);
    lift_state_save(t_parallel);
    // Both runs must start from the same state, or the second would find the first one's marks and
    // blocks already there.
    lift_state_restore(t_before);
    surface_pixels = lift_wall_surfaces_run(W, H, walls, false);
    lift_state_save(t_serial);
    const LiftState &p = t_parallel, &q = t_serial;
    // The pixel counts are compared as well as the state, since the count is not part of
    // `LiftState`.
    const bool same = parallel_pixels == surface_pixels && p.lift == q.lift && p.atlas_used == q.atlas_used &&
                      p.ground_surface == q.ground_surface && p.ao == q.ao && p.ground_ao == q.ground_ao &&
                      p.ground_xz == q.ground_xz && p.ground_y == q.ground_y && p.atlas_height == q.atlas_height &&
                      p.ao_swapped == q.ao_swapped && same_blocks(p.blocks, q.blocks) &&
                      same_patches(p.patches, q.patches);
    ++g_checks;
    if (!same) ++g_differences;
    // Reports every difference, and otherwise the first check and each 300th after it: 1, 301,
    // 601.
    if (!same || g_checks % 300 == 1)
      std::fprintf(stderr, "lift-par-check: %s, %d pixels lifted (%ld checks, %ld with a difference)\n",
                   same ? "the same" : "DIFFERENT", surface_pixels, g_checks, g_differences);
  }
  // Raises the flag when there are blocks and never lowers it here.
  if (!g_scene_blocks.empty()) g_blocks_present = true;

  static EnvOnce<bool> debug_once;
  const bool debug = env_set(debug_once, "ZAN_SPRITE_DEBUG");
  if (debug) {
    std::fprintf(stderr, "[surfaces] %d px of BG1 terrain lifted\n", surface_pixels);
    std::fprintf(stderr, "[props] %zu props, %d px lifted, blocks now %zu\n", static_cast<size_t>(props_result.props),
                 props_result.pixels, g_scene_blocks.size());
    for (const SceneBlock& b : g_scene_blocks)
      if (b.is_prop)
        std::fprintf(stderr, "   prop slot %d at (%d,%d) %dx%d xz=%d y=%d\n", b.slot, b.x, b.y, b.w, b.h, b.xz,
                     b.height);
  }
  stage_timer_end(timer);
}

}  // namespace zan
