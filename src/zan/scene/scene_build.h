// One scene build per captured battle frame. `build_scene_cached` is the
// entry point; `build_scene` makes a `SceneBuild` on its stack and
// `SceneBuild::run_passes` runs the focus camera, then every setup step and
// pass in one fixed order, each timed on the build's stage timer. The passes
// read the capture through the scene getters and write the scene header's
// globals; the build answers whether there is a scene this frame.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/layers/roof_heights.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/roof_set.h"
#include "zan/scene/stage_timer.h"
#include "zan/settings/tile_edit.h"

namespace zan {

namespace zan_focus_detail {

// A ground-height sampler over the 96 x 96 cell grid: readers take a cell's
// height from the memo, and when it still holds 0x80000000 ask `sample`
// (with `context` and the cell) and store the answer there.
struct HeightSampler {
  int32_t* cache = nullptr;
  int32_t (*sample)(const void* context, int x, int z) = nullptr;
  const void* context = nullptr;
  uint8_t flag = 0;

  // The memo's answer for a cell, sampled on first use; -1 off the grid.
  // Row workers ask at once, so the memo entry is one relaxed atomic word.
  int32_t at(int x, int z) const {
    if (x < -32 || x > 63 || z < -32 || z > 63) return -1;
    std::atomic_ref<int32_t> slot(cache[(z + 32) * 96 + (x + 32)]);
    int32_t value = slot.load(std::memory_order_relaxed);
    if (value == static_cast<int32_t>(0x80000000u)) {
      value = sample(context, x, z);
      slot.store(value, std::memory_order_relaxed);
    }
    return value;
  }
};

class SceneBuild {
 public:
  // Answers the focus camera's verdict: false ends the frame without a scene.
  bool run_passes();

  // Steps, in the order `run_passes` runs them.
  bool focus_cam();
  void setup_cells();
  void roofs_and_shade();
  void setup_lamps();
  void terrain_pass();
  void glow_pass();
  void lamp_and_window_light();
  void roofs_pass();
  void roof_boxes_keep();
  void model_pass();
  void propbase_pass();
  void cutouts_pass();
  void bg1_shapes_pass();
  void spread_pass();
  void proplight_pass();
  void atlas_pass();
  void rest_pass();
  // Called by rest_pass: the debug viewer's HUD text of one cell.
  void viewer_hud_text();

  const uint8_t* codes = nullptr;
  int32_t width = 0, height = 0;
  StageTimer timer;
  const FrameCapture* capture = nullptr;
  const uint8_t* ewram = nullptr;
  int32_t map_id = -1;
  const uint8_t* iwram = nullptr;
  UnitPlace units[kSceneUnits];
  int32_t unit_count = 0;
  int32_t moved_unit = -1;
  int32_t moved_count = 0;
  int32_t box_x = 0, box_y = 0, box_w = 0, box_h = 0;
  int32_t screen_x = 0, screen_y = 0;
  int32_t origin_x = 0, origin_y = 0;
  uint8_t cursor_found = 0;
  // Of the cursor: x + z, height, (x - z) / 2, (x + z) / 4 - height / 2,
  // world x, world z (divisions rounding down).
  int32_t cursor_depth = 0, cursor_height = 0, cursor_column = 0, cursor_row = 0;
  int32_t cursor_x = 0, cursor_z = 0;
  const uint8_t* rom = nullptr;
  uint64_t rom_size = 0;
  uint32_t terrain_table = 0;
  // Per tile byte, filled on first use by any row worker: every access goes
  // through std::atomic_ref (relaxed; all writers store the same value).
  int32_t record_ids[256];   // 0x80000000 not looked up yet, -1 none
  int8_t prop_kinds[256];    // -128 not known yet
  int8_t drawn_kinds[256];   // negative: not known yet
  bool byte_props = false;
  bool bg1_props = false;
  // 96 x 96 grids in thread-local scratch of the building thread.
  int32_t* extra_heights = nullptr;  // drawn height in half steps, -1 none
  int32_t* slit_offset = nullptr;
  int32_t* slit_end = nullptr;
  int32_t* slit_start = nullptr;
  int32_t* slit_flag = nullptr;
  uint32_t cells_key = 0;
  int32_t cell_bounds[4] = {0, 0, 31, 31};  // min x, min z, max x, max z
  int32_t* round_block_ids = nullptr;        // index into g_terrain_scratch, -1 none
  HeightSampler height_sampler[2];
  uint8_t glow_on = 0;
  uint8_t window_light_on = 0;
  uint8_t shade_maps_built = 0;
  float ao_strength = 0.0f;
  float shadow_strength = 0.0f;
  uint8_t ao_or_shadow_on = 0;
  std::vector<TileEditRoof> roofs;
  std::vector<RoofRect> roof_rects;
  const uint32_t* roof_starts = nullptr;
  const uint16_t* roof_ids = nullptr;
  uint64_t roofs_key = 0;
  uint8_t roofs_flags[2] = {0, 0};
  float shadow_direction[2] = {0.0f, 0.0f};
  float shadow_slope = 0.0f;
  uint8_t dark_map_windows = 0;
  // Written by the roofs-and-shade step. The grid and the indexes live in
  // the building thread's storage until it builds the next frame.
  bool window_rays = false;
  bool world_xz_sized = false;
  bool shading_on = false;
  std::vector<BoxRect> boxes;
  const uint32_t* box_starts = nullptr;
  const uint16_t* box_ids = nullptr;
  bool any_open = false;
  int32_t* height_grid = nullptr;  // 96 x 96 cell levels, -1 none
  uint32_t shade_key = 0;
  bool window_sun = false;
  bool heights_needed = false;
  float sun_dx = 0.0f, sun_dz = 0.0f, sun_slope = 0.0f;
  // The published shadow map as the soft queries read it.
  struct ShadeGrid {
    int32_t gx0 = 0, gz0 = 0, columns = 0, rows = 0;
    const int16_t* height = nullptr;
  } shade_grid;
  float shade_soft = 0.0f;
  const uint16_t* shade_reach = nullptr;
  const uint8_t* shade_soft_zone = nullptr;

  RoofSet roof_set() const;
  bool roof_surface_at(float x, float z, float* height, uint8_t open) const;
  bool top_height_at(float x, float z, float* height) const;
  int32_t grid_height_at(float x, float z) const;
  // The frame's lamps (setup_lamps); whether the lamp light must be made
  // anew, whether any light input changed, and the distance from a lit
  // point within which the model grid does not shadow a lamp.
  std::vector<SceneLamp> lamps;
  uint8_t lamp_rebuild = 0;
  uint8_t light_changed = 0;
  float lamp_skip = 6.0f;
  // The lamp set-up asks the terrain for fresh world positions (wx/wz) when
  // it will light anew or the window-only light changed.
  bool lamp_positions_wanted() const { return lamp_rebuild != 0 || light_changed != 0; }
  // Written by the terrain pass: its occlusion reach (world units) and its
  // keys: [0] the terrain key (the seed of the later passes' keys), [1] the
  // base key (before the light numbers), [2] the shift key (no map origin),
  // [3] the ground key (the terrain key without the camera: screen and map
  // origin left out, for memos that follow a scroll themselves).
  float terrain_ao_radius = 0.0f;
  uint32_t terrain_keys[4] = {0, 0, 0, 0};
  // The generation of the terrain cache's result the terrain pass put back
  // unchanged this build (0: it drew or checked instead).
  uint64_t terrain_restored = 0;
  // The roof cache's state in this build: check mode (ZAN_ROOF_CACHE_CHECK),
  // a hit restored this frame (the roof and box passes then draw nothing),
  // the serial re-run of the parallel check, and the frame's roof key (0
  // until computed).
  bool roof_cache_check = false;
  bool roof_hit = false;
  bool roof_rerun = false;
  uint64_t roof_key = 0;
  int64_t pixel_count = 0;
  bool props_lifted = false;
  bool walls_lifted = false;
  bool ground_saved = false;
  bool focus_box_only = false;
  UnitPlace seats[kSceneUnits + 8];
  int32_t seat_extra_count = 0;

  // Cell queries over what `setup_cells` left.
  // Prop class of a tile byte: 2 cut-out, 1 tree, 0 none by its record, -1
  // never a prop. Callers cache it in `prop_kinds`.
  int record_prop_kind(int tile);
  // The cell's height in half steps, -1 none; with `prop` set, whether the
  // cell is a drawn prop.
  int cell_height(int x, int z, uint8_t* prop = nullptr);
  // The height a cut-out prop at the cell stands on, -1 when it has no
  // lower base.
  int prop_base_height(int x, int z);
  // The tile byte's terrain record id (-1 none) and whether the record
  // carries the drawn-prop mark, through the caches.
  int32_t record_id(int tile);
  bool record_marked(int tile);
};

}  // namespace zan_focus_detail

// Two steps reached through a table, once a build: the lamp and window
// light (run from the model pass or the glow pass) and the rest pass (run
// last by `run_passes`). Filled with the real steps; tests put their own in
// place with ScopedCalls (runtime/scoped_calls.h).
struct SceneBuildSteps {
  void (*lamp_and_window_light)(zan_focus_detail::SceneBuild& build);
  void (*rest_pass)(zan_focus_detail::SceneBuild& build);
};
SceneBuildSteps& scene_build_steps();

// Builds the frame's scene unless the same frame (capture serial, codes
// buffer, size, view box offset) was just built. The caller holds the
// thread's capture flag set.
bool build_scene_cached(const uint8_t* codes, int width, int height);
// Builds without the memo.
bool build_scene(const uint8_t* codes, int width, int height);

namespace scene_build_detail {
// The build switches as read once per process.
bool byte_props_switch();
bool roof_cache_check_switch();
bool focus_box_only_switch();
// "On": set, not empty and not beginning with '0'.
bool switch_on(const char* text);
// Tile byte 9 is a drawn-prop byte (ZAN_PERSP_NO_SPIRE_PROPS not on).
bool spire_props_on();
}  // namespace scene_build_detail

inline int zan_focus_detail::SceneBuild::cell_height(int x, int z, uint8_t* prop) {
  if (x < -32 || x > 63 || z < -32 || z > 63) return -1;
  if (x >= 0 && x <= 31 && z >= 0 && z <= 31 && ewram) {
    const uint8_t* cell = ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(z * 32 + x) * 4;
    const int tile = cell[0], stored = cell[1];
    if ((cell[2] & 0x80) || (!g_persp_onmap_only && stored != 0)) {
      if (!prop) return stored;
      std::atomic_ref<int8_t> cached(prop_kinds[tile]);
      int kind = cached.load(std::memory_order_relaxed);
      if (kind == -128) {
        kind = record_prop_kind(tile);
        cached.store(static_cast<int8_t>(kind), std::memory_order_relaxed);
      }
      if (bg1_props) {
        *prop = 0;
      } else if (kind != 0) {
        *prop = kind > 0 ? 1 : 0;
      } else if (tile == 7 || tile == 8 || tile == 10 || (tile == 9 && scene_build_detail::spire_props_on())) {
        *prop = byte_props || record_marked(tile) ? 1 : 0;
      } else {
        *prop = 0;
      }
      return stored;
    }
  }
  if (!extra_heights) return -1;
  const int32_t value = extra_heights[(z + 32) * 96 + (x + 32)];
  if (value < 0) return -1;
  if (prop) *prop = 0;
  return value;
}

}  // namespace zan
