// The terrain fixture: the cell fixture's captured cell table and tile-editor
// doubles, a scene build set up from them with a chosen frame and map
// origin, a synthetic sun shadow map, and a double for whether walls are
// lifted. Include it from one source of a test program only.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../scene/cells_fixture.h"
#include "runtime/env.h"
#include "zan/layers/terrain.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"

namespace terrain_test {
inline bool g_walls_lifted = false;
}  // namespace terrain_test

inline bool walls_lifted_double() { return terrain_test::g_walls_lifted; }
inline const ScopedCalls<zan::LiftSwitchCalls> g_walls_lifted_double{
    zan::lift_switch_calls(), {.props_on = zan::lift_switch_calls().props_on, .walls_on = walls_lifted_double}};

namespace terrain_test {

using zan::SceneBuild;

inline const char* const kSwitches[] = {
    "ZAN_PERSP_AO_R",        "ZAN_PASS_CACHE",       "ZAN_PASS_CACHE_CHECK", "ZAN_CACHE_STORE_TWICE",
    "ZAN_PASS_SHIFT",        "ZAN_PASS_SHIFT_CHECK", "ZAN_PASS_SHIFT_LOG",   "ZAN_PASS_SERIAL",
    "ZAN_PASS_PAR_CHECK",    "ZAN_ROUND_NO_TOP_RING", "ZAN_ROUND_TERMINATOR", "ZAN_ROUND_SHADOW_NEAR",
    "ZAN_SLIT_SHADE",        "ZAN_ROUND_SQUARE_AO",  "ZAN_PASS_AO_KEEP"};

inline void reset_pass_state() {
  zan::TerrainPassCache& c = zan::g_terrain_pass_cache;
  c.frames = c.hits = c.checked = c.mismatched = c.key = 0;
  c.valid = c.last_hit = 0;
  c.parts = 0;
  c.layers.xz.clear();
  for (zan::TerrainCacheEntry& e : c.aside) {
    e.valid = 0;
    e.layers.xz.clear();
  }
  for (uint32_t& k : c.recent) k = 0;
  c.next = 0;
  zan::TerrainShiftKeep& k = zan::g_terrain_shift_keep;
  k.valid = k.world_valid = 0;
  k.key = 0;
  k.parts = 0;
  k.origin_x = k.origin_y = 0;
  k.shifts = k.checked = k.mismatched = 0;
  k.shape_key = 0;
  k.relights = 0;
  zan::g_terrain_occlusion_keep.valid = 0;
  zan::terrain_detail::reset_counters();
}

class TerrainTest : public cells_test::CellsTest {
 protected:
  void SetUp() override {
    CellsTest::SetUp();
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    reset_pass_state();
    g_walls_lifted = false;
    clear_shadow_map();
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    clear_shadow_map();
    zan::g_terrain_scratch.clear();
    CellsTest::TearDown();
  }

 public:
  void cell_at(int x, int z, int level) { cell(x, z, 0, level, true); }
  static void set_switch(const char* name, const char* value) {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  static void clear_shadow_map() {
    zan::g_shadow_map_height.clear();
    zan::g_shadow_map_reach.clear();
    zan::g_shadow_map_top.clear();
    zan::g_shadow_map_floor.clear();
    zan::g_shadow_map_cols = zan::g_shadow_map_rows = 0;
    zan::g_shadow_map_key = 0;
    zan::g_shadows_on = false;
  }

  // Every map cell walkable at `level`.
  void flat(int level) {
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) cell(x, z, 0, level, true);
  }

  // A build of the map's cells for a W x H frame with margins 0 and the map
  // origin (OX, OY); light and world positions off.
  SceneBuild& scene(int map, int W, int H, int OX, int OY) {
    SceneBuild& b = setup(map);
    b.width = W;
    b.height = H;
    b.screen_x = b.screen_y = 0;
    b.origin_x = OX;
    b.origin_y = OY;
    b.ao_strength = b.shadow_strength = 0.0f;
    b.ao_or_shadow_on = 0;
    b.world_xz_sized = false;
    b.lamp_rebuild = b.light_changed = 0;
    return b;
  }
  void light(SceneBuild& b, float ao, float shadow) {
    b.ao_strength = ao;
    b.shadow_strength = shadow;
    b.ao_or_shadow_on = ao > 0.0f || shadow > 0.0f ? 1 : 0;
  }
  void world_positions(SceneBuild& b) {
    b.world_xz_sized = true;
    b.lamp_rebuild = 1;
    zan::g_layer_wx.assign(static_cast<size_t>(b.width) * b.height, 0);
    zan::g_layer_wz.assign(static_cast<size_t>(b.width) * b.height, 0);
  }
  // The behind layers are wanted: walls lifted on a warp frame with its
  // under picture.
  void behind(bool on) {
    g_walls_lifted = on;
    zan::g_frame_capture.warp_hook_on = on ? 1 : 0;
    zan::g_frame_capture.under_valid = on ? 1 : 0;
  }
  // A shadow map over cells -8..39 each way: heights from `height_at`
  // (world x, z of the pixel's corner), reach everywhere `reach`.
  // A map already built under `key` is kept.
  template <class F>
  void shadow_map(SceneBuild& b, F height_at, uint16_t reach, uint32_t key) {
    const int x0 = 8 * -8 + 256, z0 = 8 * -8 + 256, cols = 8 * 48, rows = 8 * 48;
    const bool kept = zan::g_shadow_map_key == key && zan::g_shadow_map_cols == cols &&
                      zan::g_shadow_map_height.size() == static_cast<size_t>(cols) * rows &&
                      zan::g_shadow_map_reach.size() == zan::g_shadow_map_height.size() &&
                      (reach == 0 || zan::g_shadow_map_reach[0] == reach);
    zan::g_shadow_map_cols = cols;
    zan::g_shadow_map_rows = rows;
    zan::g_shadow_map_x0 = x0;
    zan::g_shadow_map_z0 = z0;
    zan::g_shadow_map_key = key;
    zan::g_shadows_on = true;
    if (!kept) {
      zan::g_shadow_map_height.assign(static_cast<size_t>(cols) * rows, -32768);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          zan::g_shadow_map_height[static_cast<size_t>(r) * cols + c] =
              static_cast<int16_t>(height_at(4 * (c + x0) - 1024, 4 * (r + z0) - 1024));
      zan::g_shadow_map_reach.assign(static_cast<size_t>(cols) * rows, reach);
    }
    b.shade_grid.gx0 = x0 - 256;
    b.shade_grid.gz0 = z0 - 256;
    b.shade_grid.columns = cols;
    b.shade_grid.rows = rows;
    b.shade_grid.height = zan::g_shadow_map_height.data();
    b.shade_soft = 0.11f;
    b.shade_reach = reach ? zan::g_shadow_map_reach.data() : nullptr;
    b.shade_soft_zone = nullptr;
  }
  static size_t at(const SceneBuild& b, int column, int row) { return static_cast<size_t>(row) * b.width + column; }
};

}  // namespace terrain_test
