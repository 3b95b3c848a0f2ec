// One scene build per captured battle frame. `build_scene_cached` is the
// entry point; `build_scene` makes a `SceneBuild` on its stack and
// `SceneBuild::run_passes` runs the focus camera, then every setup step and
// pass in one fixed order, each timed on the build's stage timer. The passes
// read the capture through the scene getters and write the scene header's
// globals; the build answers whether there is a scene this frame.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "zan/scene/stage_timer.h"

namespace zan {

// The frame's roofs: records, per roof its world rectangle (x0, x1, z0, z1),
// and a cell index over the 96 x 96 grid (9217 prefix offsets into a list
// of roof numbers). The build owns the three vectors.
struct RoofSet {
  std::vector<uint8_t> records;
  int32_t record_count = 0;
  std::vector<float> boxes;
  std::vector<uint32_t> cell_index;
  std::vector<uint16_t> cell_roofs;
};

namespace zan_focus_detail {

struct HeightSampler {
  const void* cache = nullptr;
  int32_t (*sample)(const void* context, float x, float z) = nullptr;
  const void* context = nullptr;
  uint8_t flag = 0;
};

class SceneBuild {
 public:
  // Answers the focus camera's verdict: false ends the frame without a scene.
  bool run_passes();

  // Steps, in the order `run_passes` runs them.
  bool focus_cam();
  void cell_setup();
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

  // Cell queries of the cell setup. record_prop_kind: the prop class of a
  // tile byte (-1 never, 0 none, 1 tree, 2 cut-out); cell_height: the
  // cell's height or -1, and through `prop_flag` (may be null) whether it
  // is a prop cell.
  int record_prop_kind(int tile_byte);
  int cell_height(int cell_x, int cell_z, uint8_t* prop_flag);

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
  int32_t record_ids[256];   // 0x80000000 not looked up yet, -1 none
  int8_t prop_kinds[256];    // -128 not known yet
  int8_t drawn_kinds[256];   // negative: not known yet
  bool byte_props = false;
  bool bg1_props = false;
  int32_t* extra_heights = nullptr;
  int32_t* detail_grids[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t cells_key = 0;
  int32_t cell_bounds[4] = {0, 0, 31, 31};
  int32_t* round_blocks = nullptr;
  HeightSampler height_sampler[2];
  uint8_t glow_on = 0;
  uint8_t window_light_on = 0;
  uint8_t shade_maps_built = 0;
  float ao_strength = 0.0f;
  float shadow_strength = 0.0f;
  uint8_t ao_or_shadow_on = 0;
  RoofSet roofs;
  uint64_t roofs_key = 0;
  uint8_t roofs_flags[2] = {0, 0};
  float shadow_direction[2] = {0.0f, 0.0f};
  float shadow_slope = 0.0f;
  uint8_t dark_map_windows = 0;
  std::vector<std::array<uint8_t, 88>> lamp_list;
  uint8_t lamp_flag = 0;
  uint8_t lamp_light_on = 0;
  int32_t lamp_number = 0;
  float terrain_ao_radius = 0.0f;
  uint32_t terrain_keys[3] = {0, 0, 0};
  bool roof_cache_check = false;
  uint8_t roof_cache_hit = 0;
  uint8_t roof_cache_parallel = 0;
  uint64_t roof_cache_key = 0;
  int64_t pixel_count = 0;
  bool props_lifted = false;
  bool walls_lifted = false;
  bool ground_saved = false;
  bool focus_box_only = false;
  UnitPlace seats[kSceneUnits + 8];
  int32_t seat_extra_count = 0;
};

}  // namespace zan_focus_detail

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
}  // namespace scene_build_detail

}  // namespace zan
