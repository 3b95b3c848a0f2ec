// The shadow casters' fixture: a 240 x 200 frame on flat ground (nothing
// covered) with view offsets C0 = R0 = 0, C1 = 40, R1 = -40, lifted blocks
// whose masks the test draws into a block atlas of its own, prop pixels,
// and scripted doubles (through the casters' calls and the shade knobs) for
// the sun, the knobs, the map number, the window switch and the model's
// shadow plane.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "zan/layers/cutouts.h"
#include "zan/layers/prop_groups.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/lift/lamps.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene.h"
#include "zan/settings/enhancements.h"

namespace shadow_test {

// What the doubles below answer with. They read g_script at each call, so a test changes a field
// and the next cast sees it. SetUp puts these defaults back before each test.
struct Script {
  float strength = 1.0f;
  float dir_x = 1.0f, dir_z = 0.0f;
  float elevation = 45.0f;  // slope 1
  float indoor_dark = 0.5f;
  float ao = 0.5f, glow = 1.0f;
  int map = 10;
  bool window_shadows = true;
  bool plane = false;
  float normal[3] = {1.0f, 0.0f, 0.0f};
  float offset = 0.0f;
};
inline Script g_script;

inline float shadow_strength_double() { return g_script.strength; }
inline void shadow_direction_double(float* x, float* z) {
  *x = g_script.dir_x;
  *z = g_script.dir_z;
}
inline float shadow_elevation_double() { return g_script.elevation; }
// Derived from the elevation instead of being scripted apart, so the two answers cannot disagree:
// 45 degrees gives tan = 1, one unit down per unit along. Close to 90 degrees it grows without
// bound.
inline float shadow_slope_double() { return std::tan(g_script.elevation * 3.1415927f / 180.0f); }
inline float knob_indoor_dark_double() { return g_script.indoor_dark; }
inline float knob_ao_double() { return g_script.ao; }
inline float knob_glow_double() { return g_script.glow; }
inline int32_t scene_map_id_double() { return g_script.map; }
inline bool window_shadows_on_double() { return g_script.window_shadows; }
// On false neither output is written, so a caller has to look at the answer before it reads the
// normal or the offset.
inline bool model_shadow_plane_double(float normal[3], float* offset) {
  if (!g_script.plane) return false;
  for (int i = 0; i < 3; ++i) normal[i] = g_script.normal[i];
  *offset = g_script.offset;
  return true;
}

// The designated initializers have to follow the declaration order of PropShadowCalls. A member
// left out gets its default value, not the entry that stands in the table now.
inline const ScopedCalls<zan::PropShadowCalls> g_caster_doubles{zan::prop_shadow_calls(),
                                                                {.shadow_strength = shadow_strength_double,
                                                                 .shadow_direction = shadow_direction_double,
                                                                 .shadow_elevation = shadow_elevation_double,
                                                                 .shadow_slope = shadow_slope_double,
                                                                 .knob_ao = knob_ao_double,
                                                                 .knob_glow = knob_glow_double,
                                                                 .scene_map_id = scene_map_id_double,
                                                                 .window_shadows_on = window_shadows_on_double,
                                                                 .model_shadow_plane = model_shadow_plane_double}};
// The shade code has its own table of knobs. Both tables get the same occlusion double, so one
// g_script.ao reaches the casters and the shade alike.
inline const ScopedCalls<zan::ShadeKnobs> g_knob_doubles{
    zan::shade_knobs(), {.knob_ao = knob_ao_double, .knob_indoor_dark = knob_indoor_dark_double}};

constexpr int W = 240, H = 200;
// With these offsets the world's origin lands at column 40, row -40, which is above the frame: a
// ground point is on screen only from x + z = 160 on.
constexpr int C0 = 0, R0 = 0, C1 = 40, R1 = -40;
constexpr size_t N = static_cast<size_t>(W) * H;

// Cleared before and after each test. A switch that a test sets has to be listed here, or its
// value stays in the environment for the tests that follow.
inline const char* const kSwitches[] = {
    "ZAN_NO_PROP_SHADOWS",     "ZAN_SHADOW_SOFT",           "ZAN_HIDDEN_UNITS_CAST",   "ZAN_PROP_SHADOW_BY_VIEW",
    "ZAN_PROP_SHADOW_EMPTY_RECAST", "ZAN_PROP_SHADOW_LOG",  "ZAN_PROP_SHADOW_SERIAL",  "ZAN_PROP_SHADOW_SPREAD",
    "ZAN_PROP_SHADOW_SPREAD_LOG", "ZAN_CAST_FACE_BY_MARK",  "ZAN_DOOR_SHADOW_REACH",   "ZAN_DOOR_SHADOW_FADE",
    "ZAN_DOOR_SHADOW_FULL",    "ZAN_CARRIER_SHADOW",        "ZAN_NO_PROP_LAMP_SHADOWS", "ZAN_PROP_LAMP_SHADOW_K",
    "ZAN_WINDOW_SHADOW_SOFT",  "ZAN_NO_COVER_SHADE",        "ZAN_NO_LAMP_SHADOWS",     "ZAN_SCENE_PROPS_KEEP",
    "ZAN_SCENE_PROPS_CHECK",   "ZAN_PROP_GROUP_BY_PLACE"};

// Row-major index without a bounds test; col has to be in 0..W-1, as a column past the edge lands
// in a neighbouring row.
inline size_t at(int col, int row) { return static_cast<size_t>(row) * W + col; }
// The screen column and row of world point (x, y, z).
inline int column_of(float x, float z) { return static_cast<int>((x - z) / 2.0f) + C0 + C1; }
// Ground point (200, 0, 120) gives 320 / 4 - 40 = row 40, and 2 units of height move it one row
// up. The cast cuts toward zero before the offsets are added.
inline int row_of(float x, float y, float z) { return static_cast<int>((x + z) / 4.0f - y / 2.0f) + R0 + R1; }

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    g_script = Script{};
    zan::settings_set_feature_flag(zan::FeatureFlag::unit_shadows, true);
    // The keys set below are the same in each test, so records kept from an earlier test could
    // pass for this one's. They are dropped before anything is cast.
    zan::prop_shadows_detail::forget_sun_records();
    zan::prop_groups_detail::forget_keep();
    zan::g_shadows_on = true;
    zan::g_shadow_map_key = 0x1234;
    zan::g_heights_key = 0x777;
    zan::g_shadow_map_height.clear();
    zan::g_shadow_map_top.clear();
    zan::g_shadow_map_floor.clear();
    for (int32_t& t : zan::g_cell_tops) t = -1;
    zan::g_scene_blocks.clear();
    zan::g_block_places.clear();
    // Four columns of 32 x 32 tiles, two rows high: room for eight blocks, slots 0 to 7.
    zan::g_block_atlas_columns = 4;
    zan::g_block_atlas_width = 128;
    zan::g_block_atlas_height = 64;
    zan::g_block_atlas_used.assign(128 * 64, 0);
    zan::g_block_atlas_pending = false;
    zan::g_lamps.clear();
    zan::g_glow_sources.clear();
    zan::g_fire_points.clear();
    // Layers given N entries exist for the frame; the ones cleared below are absent until a test
    // fills them, as lift_marks does with g_layer_lift.
    zan::g_layer_ao.assign(N, 200);
    zan::g_layer_covered.assign(N, 0);
    zan::g_layer_xz.assign(N, 0);
    zan::g_layer_y.assign(N, 0);
    zan::g_layer_face.assign(N, 0);
    zan::g_layer_prop.assign(N, zan::kLayerNoProp);
    zan::g_layer_surface.assign(N, 1);
    zan::g_layer_prop_id.clear();
    zan::g_layer_bg1_shape.clear();
    zan::g_layer_flame.clear();
    zan::g_model_over_mask.clear();
    zan::g_layer_lift.clear();
    zan::g_layer_ground_mask.clear();
    zan::g_layer_base_xz.clear();
    zan::g_layer_base_y.clear();
    zan::g_hidden_prop_pixels.clear();
    zan::g_sun_cast_mask.clear();
    zan::g_layer_lamp_shadow.clear();
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
  }

 public:
  static void set_switch(const char* name, const char* value = "1") {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  // A unit block standing at world (x, z) on ground level 0: a w x h picture
  // (every pixel set unless `mask` says otherwise, rows top down) whose
  // bottom row is the foot's row and whose foot column is its middle.
  // Answers the block's index.
  static size_t unit(float x, float z, int w, int h, float alpha = 1.0f, const std::vector<std::string>& mask = {}) {
    // The index is taken before the push and serves as atlas slot too. g_scene_blocks and
    // g_block_places grow together here, so one index names the same block in both.
    const size_t i = zan::g_scene_blocks.size();
    const int slot = static_cast<int>(i);
    const int foot_col = static_cast<int>((x - z) / 2.0f) + C1;
    const int foot_row = static_cast<int>((x + z) / 4.0f) + R1;
    zan::SceneBlock block{};
    // For unit(200, 120, 10, 20) the foot is at column 80, row 40, so the block starts at column
    // 75, row 21, and its last row, 21 + 20 - 1, is the foot's.
    block.x = foot_col - w / 2 + C0;
    block.y = foot_row - h + 1 + R0;
    block.w = w;
    block.h = h;
    block.slot = slot;
    zan::g_scene_blocks.push_back(block);
    zan::BlockPlace place{};
    place.casts = 1;
    place.world_x = static_cast<int32_t>(x);
    place.world_z = static_cast<int32_t>(z);
    place.base_y = 0;
    place.foot_x = static_cast<float>(foot_col);
    place.foot_y = static_cast<float>(foot_row);
    place.left = foot_col - w / 2;
    place.top = foot_row - h + 1;
    place.ground_y = 0;
    place.alpha = alpha;
    zan::g_block_places.push_back(place);
    // Slot 5 gets the tile at column 32, row 32. The picture may be at most 32 x 32, or it runs
    // into the next tile, and slots from 8 on would write past the atlas.
    const int ac = (slot % zan::g_block_atlas_columns) * 32, ar = (slot / zan::g_block_atlas_columns) * 32;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        // A mask needs h strings of at least w characters; '.' clears a pixel and any other
        // character sets it.
        const bool on = mask.empty() || mask[static_cast<size_t>(v)][static_cast<size_t>(u)] != '.';
        zan::g_block_atlas_used[static_cast<size_t>(ar + v) * 128 + static_cast<size_t>(ac + u)] = on ? 1 : 0;
      }
    return i;
  }
  // The block's pixels on screen carry its lift mark.
  static void lift_marks(size_t i) {
    // The mark is the block's index plus one, since 0 means no lift. It fills the whole rectangle,
    // whatever the block's mask says, and a later block overwrites an earlier one where they
    // overlap.
    if (zan::g_layer_lift.size() != N) zan::g_layer_lift.assign(N, 0);
    const zan::SceneBlock& b = zan::g_scene_blocks[i];
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, H); ++y)
      for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, W); ++x) zan::g_layer_lift[at(x, y)] = static_cast<uint8_t>(i + 1);
  }
  // A flat prop picture standing on the ground at depth `xz`: a rectangle
  // of prop pixels on side faces, bottom row on the foot's row.
  static void prop_rect(int col0, int col1, int32_t xz, int rows) {
    // xz is x + z in world units: 320 gives foot row 40, and three rows then fill 38 to 40.
    // Nothing is clipped, so the rectangle has to lie inside the frame.
    const int foot = xz / 4 + R0 + R1;
    for (int r = foot - rows + 1; r <= foot; ++r)
      for (int c = col0; c <= col1; ++c) {
        const size_t i = at(c, r);
        zan::g_layer_prop[i] = 0;
        zan::g_layer_surface[i] = 2;
        zan::g_layer_xz[i] = xz;
        // Height 0 on all rows, with one depth: the picture is upright on screen, yet each of its
        // pixels carries the foot's place.
        zan::g_layer_y[i] = 0;
      }
  }
  static void cast_sun() { zan::cast_prop_shadows(W, H, C0, R0, C1, R1); }
};

}  // namespace shadow_test
