/*
 * Gathers the map's roofs and boxes, a grid of cell heights and the sun's direction, and makes
 * sure a sun shadow map matching them stands ready. Shapes and heights are hashed into a shade
 * key, which together with the sun numbers and the map's extent decides whether the last shadow
 * map still holds. If not, a map built ahead by a worker is taken, or one is built on the spot,
 * and its arrays are swapped into the globals. Views of those arrays are then put into the scene
 * build. The grid, cover and indexes live in per-thread storage that the scene build only points
 * into, so each run overwrites what the previous one handed out.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/data/game_state.h"
#include "zan/layers/roof_heights.h"
#include "zan/layers/shadow_ahead.h"
#include "zan/layers/shade.h"
#include "zan/layers/shade_step.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/tile_edit.h"

namespace zan {

namespace {

using zan_focus_detail::SceneBuild;

// Cells run from -32 to 63 on both axes and are indexed (z + 32) * 96 + (x + 32), so cell (0, 0)
// sits at 3104.
constexpr int kCells = 96 * 96;
constexpr uint32_t kPrime = 16777619u;

// The step's storage on the scene-build thread, reused every frame.
struct StepStorage {
  int32_t grid[kCells];
  uint8_t cover[kCells];
  CellIndex roof_index, box_index;
  ShadowMapOut out;
};

// Pointers into this storage stay valid after the step returns, but the next step on the same
// thread rewrites what they point to.
StepStorage& storage() {
  thread_local StepStorage* s = new StepStorage();  // lives as long as its thread may build
  return *s;
}

// Multiplying after each xor makes the key depend on the order of the values, so lists must be fed
// in a stable order.
uint32_t mix(uint32_t k, uint32_t v) { return (k ^ v) * kPrime; }

// Floor, not a plain cast, keeps negative positions in their own cell: -1 gives cell -1, where
// truncation would give 0.
int cell_of(float v) { return static_cast<int>(std::floor(v / 32.0f)); }

int last_logged_cell = -1;

// The sun offsets of the last frame that had a shadow map, to tell a sun
// that the stick turns or tilts from frame to frame.
struct StickSun {
  // False until a frame with shadows has run on this thread, so no step is worked out from the
  // zeros below.
  bool valid = false;
  int32_t map = -1;
  uint32_t shade_key = 0;
  float tilt = 0.0f, turn = 0.0f;
};
thread_local StickSun t_stick_sun;

}  // namespace

// The reference is to a mutable static, so a caller can put another cursor source in place of the
// default.
CellLogCalls& cell_log_calls() {
  static CellLogCalls calls{.cursor_tile = cursor_tile};
  return calls;
}

namespace {

void cell_log(SceneBuild& scene) {
  int x = 0, z = 0;
  // Only cells 0 to 31 have an entry in the 32 x 32 table read below; the wider height grid also
  // covers a border around them.
  if (!cell_log_calls().cursor_tile(&x, &z) || x < 0 || x > 31 || z < 0 || z > 31 || !scene.ewram) return;
  const int index = (z + 32) * 96 + (x + 32);
  if (index == last_logged_cell) return;
  last_logged_cell = index;
  const uint8_t* cell = scene.ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(x + 32 * z) * 4;
  const int32_t record = scene.record_id(cell[0]);
  const int32_t height = scene.height_grid ? scene.height_grid[index] : -1;
  std::fprintf(stderr, "zan-cell x=%d z=%d byte=0x%02x record=%d height=%d grid=%02x %02x %02x %02x\n", x, z, cell[0],
               record, height, cell[0], cell[1], cell[2], cell[3]);
  std::fprintf(stderr, "zan-cell record %d also at:", record);
  const uint8_t* table = scene.ewram + rel::kMapCellTableOffset;
  // Lists the other cells that use the same record. Entry 70, for instance, prints as 6,2 because
  // 70 = 2 * 32 + 6.
  for (int i = 0; i < 1024; ++i) {
    if (i == x + 32 * z) continue;
    if (scene.record_id(table[4 * i]) == record) std::fprintf(stderr, " %d,%d", i & 31, i >> 5);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

bool cell_log_switch() {
  static const bool on = [] {
    return env_switch("ZAN_PERSP_CELL_LOG", EnvSwitch::OnUnlessLeadingZero);
  }();
  return on;
}

// The result borrows the height grid and the thread's cover buffer instead of copying them. A
// second call on this thread rewrites the cover for the earlier input too, which is harmless only
// while roofs and boxes stay the same between the calls.
ShadowMapIn make_shadow_input(const SceneBuild& scene, int32_t origin_x, int32_t origin_z, int32_t cols, int32_t rows,
                              float dir_x, float dir_z, float slope) {
  ShadowMapIn in;
  in.heights = scene.height_grid;
  in.cell_x0 = scene.cell_bounds[0];
  in.cell_z0 = scene.cell_bounds[1];
  in.cell_x1 = scene.cell_bounds[2];
  in.cell_z1 = scene.cell_bounds[3];
  in.origin_x = origin_x;
  in.origin_z = origin_z;
  in.cols = cols;
  in.rows = rows;
  in.dir_x = dir_x;
  in.dir_z = dir_z;
  in.slope = slope;
  in.any_open = scene.any_open;
  in.use_pool = true;
  // The highest point in grid levels, rounded up so that no shape rises above it: a ridge of 5
  // half levels gives 3, and a box peak of 40 world units gives ceil(2.5) = 3.
  int32_t top = INT_MIN;
  if (scene.height_grid) top = *std::max_element(scene.height_grid, scene.height_grid + kCells);
  for (const TileEditRoof& roof : scene.roofs) top = std::max(top, (roof.ridge + 1) / 2);
  for (const BoxRect& box : scene.boxes) top = std::max(top, static_cast<int32_t>(std::ceil(box.peak / 16.0f)));
  in.max_height = top;
  uint8_t* cover = storage().cover;
  std::memset(cover, 0, kCells);
  // Both ends are inclusive, and clamping to -32..63 keeps shapes that reach past the grid from
  // writing outside the buffer.
  auto mark = [&](int x0, int x1, int z0, int z1) {
    for (int cz = std::max(z0, -32); cz <= std::min(z1, 63); ++cz) {
      for (int cx = std::max(x0, -32); cx <= std::min(x1, 63); ++cx) cover[(cz + 32) * 96 + (cx + 32)] = 1;
    }
  };
  for (const RoofRect& r : scene.roof_rects) mark(r.cell_x0, r.cell_x1, r.cell_z0, r.cell_z1);
  for (const BoxRect& b : scene.boxes) {
    // A box that ends exactly on a cell edge must not mark the next cell: an end at 64 becomes
    // 63.99 and stays in cell 1.
    mark(cell_of(b.x0), cell_of(b.x1 - 0.01f), cell_of(b.z0), cell_of(b.z1 - 0.01f));
  }
  in.cover = cover;
  // Widens one common cell range over all open roofs; closed roofs leave it alone.
  for (size_t k = 0; k < scene.roofs.size() && k < scene.roof_rects.size(); ++k) {
    if (!scene.roofs[k].open) continue;
    const RoofRect& r = scene.roof_rects[k];
    in.open_x0 = std::min(in.open_x0, cell_of(r.xmin));
    in.open_x1 = std::max(in.open_x1, cell_of(r.xmax));
    in.open_z0 = std::min(in.open_z0, cell_of(r.zmin));
    in.open_z1 = std::max(in.open_z1, cell_of(r.zmax));
  }
  return in;
}

namespace zan_focus_detail {

// The set owns nothing: it points into the build's vectors and indexes, so it goes stale once
// those lists are refilled. Taking the smaller count keeps each roof paired with a rectangle.
RoofSet SceneBuild::roof_set() const {
  RoofSet set;
  set.roofs = roofs.data();
  set.roof_count = std::min(roofs.size(), roof_rects.size());
  set.roof_rects = roof_rects.data();
  set.roof_starts = roof_starts;
  set.roof_ids = roof_ids;
  set.boxes = boxes.data();
  set.box_count = boxes.size();
  set.box_starts = box_starts;
  set.box_ids = box_ids;
  return set;
}

bool SceneBuild::roof_surface_at(float x, float z, float* out, uint8_t open) const {
  return roof_set().box_height_at(x, z, out, open);
}

bool SceneBuild::top_height_at(float x, float z, float* out) const { return roof_height_at(roof_set(), x, z, out); }

// Returns -1 without a grid or outside it, the same value the grid holds for cells that were not
// filled.
int32_t SceneBuild::grid_height_at(float x, float z) const {
  const int cx = cell_of(x), cz = cell_of(z);
  if (!height_grid || cx < -32 || cx > 63 || cz < -32 || cz > 63) return -1;
  return height_grid[(cz + 32) * 96 + (cx + 32)];
}

void SceneBuild::roofs_and_shade() {
  StepStorage& store = storage();
  // 1-2. Light switches.
  const float godrays = godrays_strength();
  glow_on = knob_glow() > 0.0f ? 1 : 0;
  window_rays = godrays > 0.0f && map_has_windows();
  world_xz_sized = glow_on || window_rays;
  // resize zero-fills only added elements; pixels kept from an earlier frame hold their old
  // values. Clamping to 0 stops a negative size from turning into a huge unsigned one.
  if (world_xz_sized) {
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    g_layer_wx.resize(n, 0);
    g_layer_wz.resize(n, 0);
  }
  ao_strength = knob_ao();
  shadow_strength = zan::shadow_strength();
  shading_on = ao_strength > 0.0f || shadow_strength > 0.0f;
  ao_or_shadow_on = shading_on ? 1 : 0;

  // 3. The roof set.
  tile_edit_roofs(map_id, roofs);
  // The rectangles are pushed in list order, so roof k and rectangle k belong together for every
  // later reader.
  roof_rects.clear();
  any_open = false;
  for (const TileEditRoof& roof : roofs) {
    roof_rects.push_back(make_roof_rect(roof));
    any_open = any_open || roof.open;
  }
  boxes.clear();
  static thread_local std::vector<TileEditBox> edit_boxes;
  tile_edit_boxes(map_id, edit_boxes);
  for (const TileEditBox& box : edit_boxes) boxes.push_back(make_box_rect(box));
  build_roof_index(roof_rects.data(), roof_rects.size(), store.roof_index);
  build_box_index(boxes.data(), boxes.size(), store.box_index);
  // Taken only after both indexes are rebuilt, as a rebuild may move their storage.
  roof_starts = store.roof_index.starts_or_null();
  roof_ids = store.roof_index.ids_or_null();
  box_starts = store.box_index.starts_or_null();
  box_ids = store.box_index.ids_or_null();

  // 4-5. The grid and the shade key over the shapes.
  height_grid = store.grid;
  // Cleared on every run, so cells outside the bounds, or all cells when no heights are needed,
  // read as -1 and not as the last map's.
  std::fill(store.grid, store.grid + kCells, -1);
  // Whatever changes the shape of a shadow has to enter this key, because the shadow map is reused
  // while the key stays the same.
  uint32_t key = 0x811c9dc5u;
  for (const TileEditRoof& r : roofs) {
    for (int32_t v : {r.first_column + 7, r.first_row + 7, r.last_column + 7, r.last_row + 7,
                      static_cast<int32_t>(r.axis_x) + 7, r.gables + 7, r.eave + 7, r.ridge + 7, r.shape + 7,
                      static_cast<int32_t>(r.open) + 7, r.shift_x + 71, r.shift_z + 71}) {
      key = mix(key, static_cast<uint32_t>(v));
    }
  }
  for (const BoxRect& b : boxes) {
    for (float f : {b.x0, b.x1, b.z0, b.z1, b.top, b.peak}) {
      // Boxes are hashed in quarter units: 10.0 gives 47 and 10.25 gives 48, but 10.1 still gives
      // 47. The step through int64_t keeps negative values defined, which a direct cast from float
      // to unsigned would not.
      key = mix(key, static_cast<uint32_t>(static_cast<int64_t>(4.0f * f + 7.0f)));
    }
    key = mix(key, b.along_x ? 11u : 7u);
  }

  // 6-7. The cell levels.
  window_sun = zan::dark_map_windows() && godrays > 0.0f;
  dark_map_windows = window_sun ? 1 : 0;
  heights_needed = shadow_strength > 0.0f || glow_on || window_sun;
  if (heights_needed) {
    for (int z = cell_bounds[1]; z <= cell_bounds[3]; ++z) {
      for (int x = cell_bounds[0]; x <= cell_bounds[2]; ++x) {
        // The bounds may reach past the grid. Such cells are not stored, yet they still enter the
        // key as -1.
        const bool inside = x >= -32 && x <= 63 && z >= -32 && z <= 63;
        const int32_t v = inside && height_sampler[0].cache ? height_sampler[0].at(x, z) : -1;
        if (inside) store.grid[(z + 32) * 96 + (x + 32)] = v;
        key = mix(key, static_cast<uint32_t>(v + 1));
      }
    }
  }
  shade_key = key;

  // 8-9. Sun numbers.
  g_shadows_on = shadow_strength > 0.0f;
  zan::shadow_direction(&sun_dx, &sun_dz);
  sun_slope = zan::shadow_slope();
  shadow_direction[0] = sun_dx;
  shadow_direction[1] = sun_dz;
  shadow_slope = sun_slope;
  if (window_sun) g_window_sun_key = static_cast<uint32_t>(shadow_key(static_cast<int32_t>(shade_key), sun_slope, sun_dx, sun_dz));

  // 10. Cell tops and the shadow map.
  if (shadow_strength > 0.0f || glow_on) {
    // Model heights raise this copy only; store.grid, which the shadow map is built from, keeps
    // the plain cell levels.
    std::copy(store.grid, store.grid + kCells, g_cell_tops);
    if (g_model_light_grid && g_model_light_grid->heights.size() >= static_cast<size_t>(kCells)) {
      for (int k = 0; k < kCells; ++k) g_cell_tops[k] = std::max<int32_t>(g_cell_tops[k], g_model_light_grid->heights[k]);
    }
    g_heights_key = shade_key;
    if (shadow_strength > 0.0f) {
      const int32_t cx0 = cell_bounds[0], cz0 = cell_bounds[1], cx1 = cell_bounds[2], cz1 = cell_bounds[3];
      // The map has 8 samples per cell side, and 256 (32 cells) is added so that cell -32 starts
      // at 0. Bounds of 0 to 31 give origin 256 and 256 columns.
      const int32_t origin_x = 8 * cx0 + 256, origin_z = 8 * cz0 + 256;
      const int32_t cols = 8 * (cx1 - cx0 + 1), rows = 8 * (cz1 - cz0 + 1);
      const uint32_t s = static_cast<uint32_t>(shadow_key(static_cast<int32_t>(shade_key), sun_slope, sun_dx, sun_dz));
      const uint32_t map_key =
          ((s ^ ((static_cast<uint32_t>(origin_x) << 16) + static_cast<uint32_t>(origin_z) + 1u)) * kPrime ^
           ((static_cast<uint32_t>(cols) << 16) + static_cast<uint32_t>(rows) + 1u)) *
          kPrime;
      const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
      // The size is compared as well, so a matching key alone does not pass off arrays of another
      // size as this map.
      if (map_key == g_shadow_map_key && g_shadow_map_height.size() == n) {
        // 9 of the map: reused; prepare the next sunset step on the worker.
        const float amount = scene_sunset_amount();
        if (shadow_ahead_switch() && scene_sunset_record() && amount > 0.0f && amount < 1.0f) {
          // The global makes shadow_slope answer for the coming step. It must go back to 0 at
          // once, or later readers in this frame would get the future sun.
          g_sun_steps_ahead = 1;
          const float next = zan::shadow_slope();
          g_sun_steps_ahead = 0;
          if (next != sun_slope) {
            const ShadowMapIn in2 = make_shadow_input(*this, origin_x, origin_z, cols, rows, sun_dx, sun_dz, next);
            ShadowAhead::instance().post(in2, roof_set(), shadow_job_key(in2, shade_key));
          }
        }
      } else {
        g_shadow_map_rows = rows;
        // The key is set before the arrays that belong to it arrive by the swaps below. An early
        // exit in between would let the next frame accept the old arrays under the new key.
        g_shadow_map_key = map_key;
        g_shadow_map_x0 = origin_x;
        g_shadow_map_z0 = origin_z;
        g_shadow_map_cols = cols;
        const ShadowMapIn in = make_shadow_input(*this, origin_x, origin_z, cols, rows, sun_dx, sun_dz, sun_slope);
        stage_timer_lap(timer, "shade.map");
        bool taken = false;
        if (shadow_ahead_switch()) {
          taken = ShadowAhead::instance().take(shadow_job_key(in, shade_key), store.grid, in.cover, store.out);
          if (taken) {
            if (shadow_ahead_check_switch()) shadow_ahead_check(in, roof_set(), store.out);
            if (shadow_ahead_log_switch()) shadow_ahead_count(true);
          }
        }
        // Either way store.out holds a full map for this frame's sun before the swaps.
        if (!taken) {
          shadow_map_build(in, roof_set(), store.out);
          if (shadow_ahead_log_switch()) shadow_ahead_count(false);
          // The worker that builds the coming sun steps sizes its buffers
          // now, not on the first step.
          if (shadow_ahead_switch()) ShadowAhead::instance().prepare(in, roof_set());
        }
        store.out.height.swap(g_shadow_map_height);
        store.out.reach.swap(g_shadow_map_reach);
        store.out.band_floor.swap(g_shadow_map_floor);
        store.out.band_top.swap(g_shadow_map_top);
        store.out.soft_zone.swap(g_shadow_map_soft_zone);
        // The arrays travel by exchange (here and with the worker's
        // result): each set keeps room for the map's size.
        shadow_map_reserve_arrays(store.out, g_shadow_map_height.size());
        // A sun that the stick moved since the last frame moves on by the
        // same step while the stick is held: that step's map is built
        // ahead, for the next frame to take.
        const StickSun& last = t_stick_sun;
        const float tilt = scene_persp_sun_tilt(), turn = scene_persp_sun_turn();
        if (shadow_ahead_switch() && last.valid && last.map == map_id && last.shade_key == shade_key &&
            (tilt != last.tilt || turn != last.turn)) {
          // Repeats the last step: a tilt going from 10 to 12 gives 14. Turns wrap the short way
          // round: from 179 to -179 is a step of 2, not -358, and gives -177.
          const float ahead[2] = {tilt + (tilt - last.tilt),
                                  std::remainder(turn + std::remainder(turn - last.turn, 360.0f), 360.0f)};
          float next_dx = 0.0f, next_dz = 0.0f;
          // Points at a local array, so it has to be null again before this scope ends; direction
          // and slope are both read in between.
          g_sun_offsets_ahead = ahead;
          zan::shadow_direction(&next_dx, &next_dz);
          const float next_slope = zan::shadow_slope();
          g_sun_offsets_ahead = nullptr;
          if (next_dx != sun_dx || next_dz != sun_dz || next_slope != sun_slope) {
            const ShadowMapIn in2 = make_shadow_input(*this, origin_x, origin_z, cols, rows, next_dx, next_dz, next_slope);
            ShadowAhead::instance().post(in2, roof_set(), shadow_job_key(in2, shade_key));
          }
        }
      }
      // Also recorded on frames that reuse the map, so the next difference is from one frame to
      // the next and not from the last build.
      t_stick_sun = StickSun{true, map_id, shade_key, scene_persp_sun_tilt(), scene_persp_sun_turn()};
    }
  }

  // 11-12.
  stage_timer_lap(timer, "setup.roofs+shade");
  // These views are taken after the swaps, since a swap changes which buffer each global vector
  // holds.
  const size_t n = static_cast<size_t>(std::max(g_shadow_map_cols, 0)) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  // Takes the 256 back off: bounds starting at cell -2 have origin 240, and the grid starts at
  // sample -16.
  shade_grid.gx0 = g_shadow_map_x0 - 256;
  shade_grid.gz0 = g_shadow_map_z0 - 256;
  shade_grid.columns = g_shadow_map_cols;
  shade_grid.rows = g_shadow_map_rows;
  shade_grid.height = g_shadow_map_height.size() == n && n > 0 ? g_shadow_map_height.data() : nullptr;
  shade_soft = terrain_soft();
  // Null unless it has one entry per height sample, so readers can use the same index for both
  // arrays.
  shade_reach = shade_grid.height && g_shadow_map_reach.size() == g_shadow_map_height.size() ? g_shadow_map_reach.data()
                                                                                             : nullptr;
  shade_soft_zone = !g_shadow_map_soft_zone.empty() && g_shadow_map_soft_zone.size() == g_shadow_map_height.size()
                        ? g_shadow_map_soft_zone.data()
                        : nullptr;

  // 13.
  if (cell_log_switch()) cell_log(*this);
}

}  // namespace zan_focus_detail

}  // namespace zan
